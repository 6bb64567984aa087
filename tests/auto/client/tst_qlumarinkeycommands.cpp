// What the user's commands tell and keep: the zoom's bounds, the keep-state switch in the
// Subscribe, the reloads they start, and the warning for a language without a translation.
#include "qlumarinkeycommands.h"
#include "qlumarinrecordingconsole.h"
#include "qlumarinservingpolicy.h"
#include "qlumarinsession.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

// A command as a line without a terminal gives it: "r", "R", "+", "-", "0", "l de_DE", "k", "q".
QLumarinKeyboard::Command commandOf(const QString &line)
{
    // Looks at the first character alone, so the line must not be empty. A character not listed
    // here quits, which is how "q" gets its command.
    switch (line.at(0).toLatin1()) {
    case 'r':
        return QLumarinKeyboard::Rerun;
    case 'R':
        return QLumarinKeyboard::Reload;
    case '+':
        return QLumarinKeyboard::ZoomIn;
    case '-':
        return QLumarinKeyboard::ZoomOut;
    case '0':
        return QLumarinKeyboard::ZoomReset;
    case 'l':
        return QLumarinKeyboard::Language;
    case 'k':
        return QLumarinKeyboard::ToggleKeepState;
    default:
        return QLumarinKeyboard::Quit;
    }
}

} // namespace

// One folder and policy serve the whole class, while each row of commands gets its own console and
// its own key commands, so a zoom or switch from one row does not reach the next.
class tst_QLumarinKeyCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commands_data();
    void commands();
    void translationFiles_data();
    void translationFiles();

private:
    QTemporaryDir m_root;
    QLumarinServingPolicy m_policy;
};

void tst_QLumarinKeyCommands::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("i18n")));
    // Empty files are enough, as the names are what counts. German is the one translation present,
    // without a country, so de_AT has to fall back on qml_de.qm and fr_FR finds nothing.
    for (const char *name : { "main.qml", "i18n/qml_de.qm" }) {
        QFile file(m_root.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QLumarinOptions options;
    options.mainFile = m_root.filePath(QStringLiteral("main.qml"));
    QString error;
    QVERIFY2(m_policy.setUp(options, &error), qPrintable(error));
}

void tst_QLumarinKeyCommands::commands_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events"); // the console's, "reload" and "quit"
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("keepState");

    const auto times = [](int count, const QString &line) {
        QStringList lines;
        while (lines.size() < count)
            lines.append(line);
        return lines;
    };
    // More presses than it takes to reach the bound. events() compares the last message alone
    // here, so the row does not fix at which press the bound is reached.
    QTest::newRow("zoom in stops at 8")
        << times(11, "+") << QStringList { "info zoom 8" } << 8.0 << true;
    QTest::newRow("zoom out stops at 1/8")
        << times(11, "-") << QStringList { "info zoom 0.125" } << 0.125 << true;
    // Shows the first step, from 1 to 1.25, and that "0" returns to exactly 1 from there.
    QTest::newRow("zoom in, then back to 1")
        << QStringList { "+", "0" } << QStringList { "info zoom 1.25", "info zoom 1" } << 1.0
        << true;
    QTest::newRow("k switches keeping the state off and on")
        << QStringList { "k" }
        << QStringList { "info keeping the scene's state across reloads: off" } << 1.0 << false;
    // The order matters: first what is being done, then the console's note of the reload, and last
    // the signal that has it carried out.
    QTest::newRow("r reruns") << QStringList { "r" }
                              << QStringList { "info rerun", "reloading", "reload" } << 1.0 << true;
    QTest::newRow("R clears the caches")
        << QStringList { "R" }
        << QStringList { "info clearing the app's caches and reloading", "reloading", "reload" }
        << 1.0 << true;
    QTest::newRow("a language with a translation")
        << QStringList { "l de_AT" } << QStringList { "info language: de_AT" } << 1.0 << true;
    // Without a name after the "l" the locale is empty, which stands for the app's own choice and
    // brings no warning.
    QTest::newRow("the app's default language")
        << QStringList { "l" } << QStringList { "info language: the app's default" } << 1.0 << true;
    // The names in braces are filled in by events(): the folder is known only at run time, and the
    // order of the files depends on the Qt version.
    QTest::newRow("a language without a translation")
        << QStringList { "l fr_FR" }
        << QStringList { "info language: fr_FR",
                         "warning no translation for fr_FR: neither {files} in {i18n}" }
        << 1.0 << true;
    QTest::newRow("q asks to quit") << QStringList { "q" } << QStringList { "quit" } << 1.0 << true;
}

void tst_QLumarinKeyCommands::commands()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, events);
    QFETCH(double, zoom);
    QFETCH(bool, keepState);

    QLumarinRecordingConsole console;
    // The last argument is the keep-state switch at the start: on, which is why a single "k" ends
    // with it off.
    QLumarinKeyCommands commands(&console, &m_policy, true);
    // Both signals are noted in the console's own list, and directly as they are emitted, so one
    // list shows their order among the messages.
    connect(
        &commands, &QLumarinKeyCommands::reloading, this,
        [&] { console.events.append(QStringLiteral("reload")); }, Qt::DirectConnection);
    connect(
        &commands, &QLumarinKeyCommands::quitRequested, this,
        [&] { console.events.append(QStringLiteral("quit")); }, Qt::DirectConnection);
    // An app that is not connected is sent nothing.
    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    // The argument starts after the letter and a space: "l de_AT" gives "de_AT", and a line of one
    // character gives an empty string.
    for (const QString &line : qAsConst(lines))
        commands.carryOut(commandOf(line), line.mid(2), { &app });
    events.replaceInStrings(QStringLiteral("{i18n}"), m_root.filePath(QStringLiteral("i18n")));
    events.replaceInStrings(QStringLiteral("{files}"),
                            QLumarinKeyCommands::translationFiles(QStringLiteral("fr_FR"))
                                .join(QLatin1String(" nor ")));
    // Compares as many events as the row names, counted from the end; earlier ones, such as the
    // first messages of eleven zoom presses, are passed over.
    QCOMPARE(console.events.mid(console.events.size() - events.size()), events);
    QCOMPARE(commands.zoom(), zoom);
    QCOMPARE(bool(commands.subscription() & QLumarinProtocol::KeepState), keepState);
    // Whatever the command was, these two subscriptions stay: "k" may change the keep-state bit
    // but not its neighbours.
    QVERIFY(commands.subscription() & QLumarinProtocol::ConsoleMessages);
    QVERIFY(commands.subscription() & QLumarinProtocol::SceneShownReports);
}

void tst_QLumarinKeyCommands::translationFiles_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("among"); // in an order that differs between Qt 5 and 6

    QTest::newRow("language and country") << "de_AT" << QStringList { "qml_de_AT.qm", "qml_de.qm" };
    QTest::newRow("language alone") << "fr" << QStringList { "qml_fr.qm" };
}

// Checks that the names are among the result, not where they stand or that there are no others, so
// the test holds in both Qt versions.
void tst_QLumarinKeyCommands::translationFiles()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, among);

    const QStringList files = QLumarinKeyCommands::translationFiles(locale);
    for (const QString &file : qAsConst(among))
        QVERIFY2(files.contains(file), qPrintable(files.join(QLatin1Char(' '))));
    // A set drops repeated names, so equal sizes mean that none was listed twice.
    QCOMPARE(QSet<QString>(files.cbegin(), files.cend()).size(), files.size()); // each once
}

QTEST_GUILESS_MAIN(tst_QLumarinKeyCommands)
#include "tst_qlumarinkeycommands.moc"
