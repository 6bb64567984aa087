// The app's errors about files that do not parse, in-process: what the client reports for
// them, step by step, with files in a temporary folder.
#include "qlumarinappsyntaxerrors.h"

#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

// Plays each row's steps against one QLumarinAppSyntaxErrors object. The order of the steps is
// what is tested, as an answer depends on what was reported since the last reset.
class tst_QLumarinAppSyntaxErrors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void steps_data();
    void steps();
};

void tst_QLumarinAppSyntaxErrors::steps_data()
{
    // Each step: "error FILE" (the app names FILE in an error), "saved FILE" (the client's own
    // check reported FILE's problems), "reset"; each result: "not syntax", "report LINE:COLUMN"
    // (the first problem), "reported", or for saved "new" / "repeated".
    QTest::addColumn<QStringList>("steps");
    // One entry for each step, at the same index, so both lists need the same length. A "reset"
    // has no answer and takes an empty string.
    QTest::addColumn<QStringList>("results");

    QTest::addRow("a script that does not parse: its first problem, once")
        << QStringList { "error broken.js", "error broken.js" }
        << QStringList { "report 2:12", "reported" };
    QTest::addRow("reported again after a reload")
        << QStringList { "error broken.js", "reset", "error broken.js" }
        << QStringList { "report 2:12", "", "report 2:12" };
    QTest::addRow("a file that parses: the app's own error")
        << QStringList { "error good.qml", "error good.qml" }
        << QStringList { "not syntax", "not syntax" };
    // image.png does exist in the folder, so its answer does not come from a missing file. The
    // last step has an empty file name.
    QTest::addRow("not a file the client can read")
        << QStringList { "error :/qml/broken.js", "error image.png", "error " }
        << QStringList { "not syntax", "not syntax", "not syntax" };
    QTest::addRow("a broken save the app reported already: not repeated")
        << QStringList { "error broken.js", "saved broken.js" }
        << QStringList { "report 2:12", "repeated" };
    // Both sources share one memory: the save is new, the app's error about it is then already
    // reported, and a second save is repeated. After the reset the same problems count as new.
    QTest::addRow("a broken save, then the app's errors about it: nothing added")
        << QStringList { "saved broken.js", "error broken.js", "saved broken.js", "reset",
                         "saved broken.js" }
        << QStringList { "new", "reported", "repeated", "", "new" };
}

void tst_QLumarinAppSyntaxErrors::steps()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, results);

    QTemporaryDir dir;
    const auto write = [&](const char *name, const QByteArray &contents) {
        QFile file(dir.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    };
    QVERIFY(write("broken.js", "var a = 1;\nvar b = a +;\nvar c = ;\n"));
    QVERIFY(write("good.qml", "import QtQuick 2.12\nItem {}\n"));
    QVERIFY(write("image.png", "\x89PNG"));

    QLumarinAppSyntaxErrors errors;
    for (int i = 0; i < steps.size(); ++i) {
        const QString verb = steps.at(i).section(QLatin1Char(' '), 0, 0);
        // Gives an empty name for "reset" and for "error ". Empty names and those starting with a
        // colon stay as they are; with the folder put in front, they would name something on disk.
        QString file = steps.at(i).section(QLatin1Char(' '), 1);
        if (!file.isEmpty() && !file.startsWith(QLatin1Char(':')))
            file = dir.filePath(file);
        QString result;
        if (verb == QLatin1String("error")) {
            QLumarinAppMessage error;
            error.isError = true;
            error.place.file = file;
            // Differs on purpose from the expected 2:12, so the row passes only if the place comes
            // from parsing the file and not from the app's message.
            error.place.line = 3;
            error.place.text = QStringLiteral("Expected token");
            QList<QLumarinSyntaxCheck::Problem> problems;
            switch (errors.take(error, &problems)) {
            case QLumarinAppSyntaxErrors::Verdict::NotSyntax:
                result = QStringLiteral("not syntax");
                break;
            case QLumarinAppSyntaxErrors::Verdict::Report:
                // value(0) gives a default problem for an empty list where at(0) would assert, so
                // a report without problems ends in a failed comparison.
                result = QStringLiteral("report %1:%2")
                             .arg(problems.value(0).line)
                             .arg(problems.value(0).column);
                break;
            case QLumarinAppSyntaxErrors::Verdict::Reported:
                result = QStringLiteral("reported");
                break;
            }
        } else if (verb == QLatin1String("saved")) {
            QFile source(file);
            QVERIFY(source.open(QIODevice::ReadOnly));
            result = errors.noteReported(QLumarinSyntaxCheck::check(file, source.readAll()))
                ? QStringLiteral("new")
                : QStringLiteral("repeated");
        } else {
            errors.reset();
        }
        // After "reset" the result is still a null string, which compares equal to the empty one
        // in the table.
        QCOMPARE(result, results.at(i));
    }
}

QTEST_APPLESS_MAIN(tst_QLumarinAppSyntaxErrors)
#include "tst_qlumarinappsyntaxerrors.moc"
