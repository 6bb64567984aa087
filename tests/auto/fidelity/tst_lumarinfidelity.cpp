// After a save the app shows what is on disk, or the client says clearly why not: deleted
// files, broken files the scene does not use, the app's own errors at their cause, files
// outside what is served, and the host's settings. A real client process with its app, on a
// temporary copy of a small scene that the test edits while the client watches it.
#include <lumarintestharness.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

// The master copy in the source tree, which the tests leave untouched: they edit a copy made with
// lumarinCopyTree() and take the original from here when a file has to come back with its first
// contents.
QString scene()
{
    return QStringLiteral(LUMARIN_TEST_DATA "/scene");
}

// The first event from the `from`-th on that has the name and whose message (or files) holds
// the text.
QJsonObject findEvent(const QLumarinTestClientProcess &client, const QString &name,
                      const QString &text = QString(), int from = 0)
{
    // `from` is an index into the list of events. A caller notes events().size() just before it
    // changes something on disk, so that events of the start with the same name are passed over.
    for (const QJsonObject &event : client.events().mid(from)) {
        if (event.value(QLatin1String("event")).toString() != name)
            continue;
        // The text is looked for in the event's whole JSON, so a path is found under whatever key
        // holds it. JSON escapes quotes, backslashes and line breaks, so a text with one of these
        // would not match as it stands. An empty text accepts the first event of that name.
        if (text.isEmpty() || QJsonDocument(event).toJson().contains(text.toUtf8()))
            return event;
    }
    // An empty object stands for "no such event". Values read from it come out as an empty string
    // or 0, so a comparison that follows fails with a plain message.
    return QJsonObject();
}

// Polls findEvent() and returns only whether something was found. To look into the event, callers
// ask findEvent() again with the same arguments: the first match wins there, so later events don't
// change which one they get.
bool waitForEventAfter(const QLumarinTestClientProcess &client, const QString &name,
                       const QString &text = QString(), int from = 0)
{
    return lumarinWaitFor([&] { return !findEvent(client, name, text, from).isEmpty(); },
                          LumarinTestTimeout::EventMs);
}

// A folder needs removeRecursively(), since QFile::remove() takes files only. A path that does not
// exist goes to QFile::remove(), which returns false, so a misspelt row fails the caller's check
// rather than passing as deleted.
bool removeTree(const QString &path)
{
    return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
}

// The pattern the README gives VS Code for the client's --json errors.
QRegularExpression readmeProblemPattern()
{
    // Reads the pattern out of the README itself, so the test fails when the documented pattern
    // and the client's output drift apart. The capture takes in the quotes around the value, and
    // the first such line in the README counts.
    const QString readme = QString::fromUtf8(lumarinReadFile(QStringLiteral(LUMARIN_README)));
    const QRegularExpressionMatch line
        = QRegularExpression(QStringLiteral("\"regexp\": (\".*\"),\n")).match(readme);
    // A default QRegularExpression is valid and matches any text, so callers have to test for an
    // empty pattern as well as for isValid().
    if (!line.hasMatch())
        return QRegularExpression();
    // The captured value is a JSON string, put in brackets to make it a document that
    // QJsonDocument parses. Parsing undoes the JSON escapes: a doubled backslash in the README
    // becomes the single one the expression needs.
    const QJsonDocument value = QJsonDocument::fromJson("[" + line.captured(1).toUtf8() + "]");
    return QRegularExpression(value.array().first().toString());
}

} // namespace

// The tests share no fields: each makes its own temporary folder and its own client processes as
// locals. The folder is declared ahead of the clients, so it is destroyed after them and is still
// there while a client shuts down.
class tst_LumarinFidelity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deletedFileIsGone_data();
    void deletedFileIsGone();
    void brokenFileHoldsOnlyWhenUsed_data();
    void brokenFileHoldsOnlyWhenUsed();
    void appErrors_data();
    void appErrors();
    void folderOutsideTheRoots_data();
    void folderOutsideTheRoots();
    void hostSettings();
    void languageWithoutTranslation();
    void runExampleBuildsWhatItRuns();
    void itemKeepsItsSizeInAView_data();
    void itemKeepsItsSizeInAView();
};

// In all three rows it is Badge.qml that goes missing. In the last one its folder is what gets
// removed, so the warning has to name the folder while the reload still names the file.
void tst_LumarinFidelity::deletedFileIsGone_data()
{
    QTest::addColumn<QString>("removed"); // below the scene's copy
    QTest::addColumn<bool>("moveAway"); // renamed out of the served folder, else deleted

    QTest::addRow("component deleted") << "parts/Badge.qml" << false;
    QTest::addRow("component moved away") << "parts/Badge.qml" << true;
    QTest::addRow("folder deleted") << "parts" << false;
}

// Runs the scene, takes the badge away, checks what the client reports and that the scene did not
// come up again, then puts the badge back and waits for the scene to return.
void tst_LumarinFidelity::deletedFileIsGone()
{
    QFETCH(QString, removed);
    QFETCH(bool, moveAway);

    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    QVERIFY(lumarinCopyTree(scene(), project));
    // Both canonical paths have to be taken while the files exist: canonicalFilePath() returns an
    // empty string for a missing file, and findEvent() would then accept an event about any file.
    const QString badge
        = QFileInfo(project + QStringLiteral("/parts/Badge.qml")).canonicalFilePath();
    const QString gone = QFileInfo(project + QLatin1Char('/') + removed).canonicalFilePath();
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"),
                           project + QStringLiteral("/main.qml") }));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker main=m0 badge=b0"),
                                 LumarinTestTimeout::StartMs));

    // Taken before the removal. Counted afterwards, it could already include the events the test
    // is about to wait for.
    const int before = client.events().size();
    const QString path = project + QLatin1Char('/') + removed;
    // The new place is beside the project folder, not in it, so for the client the file is gone
    // although it still exists on disk.
    if (moveAway)
        QVERIFY(QFile::rename(path, dir.filePath(QStringLiteral("Badge.qml.away"))));
    else
        QVERIFY(removeTree(path));

    // The reload names the file, the client says the app no longer gets it, and the app no
    // longer has the type: its copy is not used.
    QVERIFY(waitForEventAfter(client, QStringLiteral("reload"), badge, before));
    const QJsonObject reload = findEvent(client, QStringLiteral("reload"), badge, before);
    QVERIFY2(reload.value(QLatin1String("deleted")).toArray().contains(badge),
             qPrintable(QJsonDocument(reload).toJson()));
    // Looked up without waiting: the warning must already be there once the reload event has been
    // seen.
    QVERIFY(
        !findEvent(client, QStringLiteral("warning"), gone + QStringLiteral(" was deleted"), before)
             .isEmpty());
    // No text is given, so any error after the removal will do. Waiting for it first gives the
    // count below its meaning: by then the app has tried the scene without the badge, and the only
    // marker is still the one from the start.
    QVERIFY(waitForEventAfter(client, QStringLiteral("error"), QString(), before));
    QCOMPARE(client.standardOutput().count(QLatin1String("qml: marker")), 1);

    // Back the moment it is re-created, with the very same contents.
    QVERIFY(QDir().mkpath(project + QStringLiteral("/parts")));
    // The folder is made anew for the row that deleted it; for the others mkpath() finds it there
    // and succeeds. QFile::copy() does not overwrite, which is no hindrance here as the badge is
    // gone in all rows.
    QVERIFY(QFile::copy(scene() + QStringLiteral("/parts/Badge.qml"),
                        project + QStringLiteral("/parts/Badge.qml")));
    // The marker of the start is still in the output and reads the same, hence the 2: one showing
    // is old, the second is the restored scene.
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker main=m0 badge=b0"),
                                 LumarinTestTimeout::EventMs, 2));
}

// `holds` tells whether the broken file keeps the app from getting a new version of the scene. It
// decides between an error and a warning, and which half of the test runs.
void tst_LumarinFidelity::brokenFileHoldsOnlyWhenUsed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("holds");

    // Both went along with their folder's listing; only the badge is used by the scene.
    QTest::addRow("a file the scene does not load") << "Scratch.qml" << false;
    QTest::addRow("a component the scene uses") << "parts/Badge.qml" << true;
}

// Breaks one file, then edits main.qml from m0 to m1. The m1 marker shows when the app took the
// edit: at once if the scene does not use the broken file, only after the repair if it does.
void tst_LumarinFidelity::brokenFileHoldsOnlyWhenUsed()
{
    QFETCH(QString, file);
    QFETCH(bool, holds);

    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    const QString broken = QFileInfo(dir.filePath(file)).canonicalFilePath();
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), main }));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker main=m0 badge=b0"),
                                 LumarinTestTimeout::StartMs));

    const int before = client.events().size();
    QVERIFY(lumarinWriteFile(broken, "import QtQuick 2.12\nItem {\n"));
    QVERIFY(waitForEventAfter(client, holds ? QStringLiteral("error") : QStringLiteral("warning"),
                              broken, before));
    // Only after the broken file has been reported, so that the edit of main.qml meets a client
    // that already knows about it.
    QVERIFY(lumarinWriteFile(main, lumarinReadFile(main).replace("m0", "m1")));
    if (holds) {
        // Shows that the client has dealt with the new main.qml while the badge is still broken.
        // Without this wait the repair could come first and the test would prove nothing about
        // holding back.
        QVERIFY(waitForEventAfter(client, QStringLiteral("served"), main, before));
        // Marks how long the output was before the repair, for the comparison of positions at the
        // end of this branch.
        const int fixed = client.standardOutput().size();
        // QFile::copy() fails if the target exists, so the broken file has to go first.
        QVERIFY(QFile::remove(broken));
        QVERIFY(QFile::copy(scene() + QLatin1Char('/') + file, broken));
        QVERIFY(client.waitForOutput(QStringLiteral("qml: marker main=m1"),
                                     LumarinTestTimeout::EventMs));
        // indexOf() finds the first m1 marker. Had the app shown the new scene while the badge was
        // broken, that marker would lie before the mark and fail the test, even if another one
        // followed the repair.
        QVERIFY(client.standardOutput().indexOf(QLatin1String("qml: marker main=m1")) > fixed);
    } else {
        // The file is still broken at this point: nothing repairs it in this branch, and the
        // edited scene has to come up all the same.
        QVERIFY(client.waitForOutput(QStringLiteral("qml: marker main=m1 badge=b0"),
                                     LumarinTestTimeout::EventMs));
        const QJsonObject warning = findEvent(client, QStringLiteral("warning"), broken, before);
        QVERIFY2(warning.value(QLatin1String("message"))
                     .toString()
                     .startsWith(broken + QStringLiteral(":3:1: ")),
                 qPrintable(QJsonDocument(warning).toJson()));
        // Checked last, once the new scene has been shown, and with no text: an error about any
        // file since the break would fail the row.
        QVERIFY(findEvent(client, QStringLiteral("error"), QString(), before).isEmpty());
    }
}

void tst_LumarinFidelity::appErrors_data()
{
    QTest::addColumn<QString>("folder"); // the project's folder in the temporary one
    QTest::addColumn<QString>("file"); // written into the project
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("cause"); // the file the error names
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column"); // 0: not known
    QTest::addColumn<QString>("message"); // the start of the message

    QTest::addRow("ReferenceError")
        << "p"
        << "main.qml"
        << QByteArray("import QtQuick 2.12\nItem {\n    width: 40; height: 40\n"
                      "    Component.onCompleted: missingThing.x = 1\n}\n")
        << "main.qml" << 4 << 0 << "ReferenceError: missingThing is not defined";
    QTest::addRow("TypeError") << "p"
                               << "main.qml"
                               << QByteArray("import QtQuick 2.12\nItem {\n    width: 40; height: "
                                             "40\n    property var t\n"
                                             "    Component.onCompleted: t.x = 1\n}\n")
                               << "main.qml" << 5 << 0 << "TypeError: ";
    QTest::addRow("missing property where a Loader makes a page")
        << "p"
        << "Page.qml" << QByteArray("import QtQuick 2.12\nItem {\n    colr: \"red\"\n}\n")
        << "Page.qml" << 3 << 5 << "Cannot assign to non-existent property \"colr\"";
    QTest::addRow("unknown type where a Loader makes a page")
        << "p"
        << "Page.qml" << QByteArray("import QtQuick 2.12\nItem {\n    Nope {}\n}\n") << "Page.qml"
        << 3 << 5 << "Nope is not a type";
    QTest::addRow("the cause inside a component")
        << "p"
        << "parts/Badge.qml" << QByteArray("import QtQuick 2.12\n\nText {\n    colr: \"red\"\n}\n")
        << "parts/Badge.qml" << 4 << 0 << "Cannot assign to non-existent property \"colr\"\n";
    // A percent sign starts an escape in a URL, and a space and the u with dots are themselves
    // escaped there. The path in the error must come back as it is on disk, not in its URL form.
    QTest::addRow("a folder with a space, non-ASCII and a percent sign")
        << QString::fromUtf8("sp ace/\xc3\xbc 100%") << "main.qml"
        << QByteArray("import QtQuick 2.12\nItem {\n    width: 40; height: 40\n"
                      "    Component.onCompleted: missingThing.x = 1\n}\n")
        << "main.qml" << 4 << 0 << "ReferenceError: missingThing is not defined";
}

// Runs the same faulty project twice with --once, first with --json and then in plain form, and
// expects both to end with exit code 1 and to name the same place.
void tst_LumarinFidelity::appErrors()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, cause);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString project = dir.filePath(folder);
    QVERIFY(lumarinCopyTree(scene(), project));
    // The scene as it stands does not load Page.qml, so these rows get a main.qml that does. The
    // other rows write main.qml itself or the badge that the scene already uses.
    if (file == QLatin1String("Page.qml")) {
        QVERIFY(lumarinWriteFile(project + QStringLiteral("/main.qml"),
                                 "import QtQuick 2.12\nItem {\n    width: 40; height: 40\n"
                                 "    Loader { source: \"Page.qml\" }\n}\n"));
    }
    QVERIFY(lumarinWriteFile(project + QLatin1Char('/') + file, contents));
    const QString main = project + QStringLiteral("/main.qml");
    // After the file is written, as Page.qml may not exist before that and would have no canonical
    // path.
    const QString causePath = QFileInfo(project + QLatin1Char('/') + cause).canonicalFilePath();

    // For editors: the cause's place as keys, the README's pattern finds it.
    QLumarinTestClientProcess json;
    QVERIFY(json.start(
        { QStringLiteral("run"), QStringLiteral("--json"), QStringLiteral("--once"), main }));
    QVERIFY(json.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(json.exitCode(), 1);
    const QJsonObject error = findEvent(json, QStringLiteral("error"));
    const QString shown = QString::fromUtf8(QJsonDocument(error).toJson(QJsonDocument::Compact));
    QCOMPARE(error.value(QLatin1String("source")).toString(), QStringLiteral("app"));
    QCOMPARE(error.value(QLatin1String("file")).toString(), causePath);
    QCOMPARE(error.value(QLatin1String("line")).toInt(), line);
    QCOMPARE(error.value(QLatin1String("column")).toInt(), column);
    QVERIFY2(error.value(QLatin1String("message")).toString().startsWith(message),
             qPrintable(shown));
    const QRegularExpression pattern = readmeProblemPattern();
    // Both halves are needed: when the README has no such line the pattern comes back empty, and
    // an empty pattern is valid.
    QVERIFY2(pattern.isValid() && !pattern.pattern().isEmpty(), qPrintable(pattern.errorString()));
    QRegularExpressionMatch match;
    // The pattern is tried on the raw line, as an editor would see it, not on the parsed event.
    // Only the first error line counts. If there is none, `match` stays as constructed, without a
    // match, and the check after the loop fails.
    for (const QString &output : json.standardOutput().split(QLatin1Char('\n'))) {
        if (output.contains(QLatin1String("\"event\":\"error\""))) {
            match = pattern.match(output);
            break;
        }
    }
    QVERIFY2(match.hasMatch(), qPrintable(shown));
    // The README's pattern has to keep its groups in this order: 1 is the column, 2 the file, 3
    // the line.
    QCOMPARE(match.captured(2), causePath);
    QCOMPARE(match.captured(3).toInt(), line);
    QCOMPARE(match.captured(1).toInt(), column);

    // For people and terminals: "ERROR path:line:column: message".
    QLumarinTestClientProcess terminal;
    QVERIFY(terminal.start({ QStringLiteral("run"), QStringLiteral("--once"), main }));
    QVERIFY(terminal.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(terminal.exitCode(), 1);
    QString place = causePath + QLatin1Char(':') + QString::number(line);
    if (column > 0)
        place += QLatin1Char(':') + QString::number(column);
    // The line break in front demands that ERROR starts a line of its own. Only the first line of
    // the expected message is compared, which drops the break that ends the text of the badge row.
    QVERIFY2(terminal.standardOutput().contains(QStringLiteral("\nERROR ") + place
                                                + QStringLiteral(": ")
                                                + message.section(QLatin1Char('\n'), 0, 0)),
             qPrintable(terminal.standardOutput()));
}

// Both rows take two things from the shared folder, so a hint given per file would show up twice.
// Both also print "shared" and "more" joined, which lets the test expect one marker.
void tst_LumarinFidelity::folderOutsideTheRoots_data()
{
    QTest::addColumn<QByteArray>("imports");
    QTest::addColumn<QByteArray>("items"); // the scene's items that use them
    QTest::addColumn<QByteArray>("names"); // what the marker prints of them

    QTest::addRow("scripts") << QByteArray("import \"../shared/Util.js\" as Util\n"
                                           "import \"../shared/More.js\" as More\n")
                             << QByteArray() << QByteArray("Util.name() + More.name()");
    QTest::addRow("the folder") << QByteArray("import \"../shared\"\n")
                                << QByteArray("    Shared { id: shared }\n    More { id: more }\n")
                                << QByteArray("shared.label + more.label");
}

void tst_LumarinFidelity::folderOutsideTheRoots()
{
    // A scene that uses a folder beside it, not served: said once, with the --root to add.
    QFETCH(QByteArray, imports);
    QFETCH(QByteArray, items);
    QFETCH(QByteArray, names);

    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("project"));
    QVERIFY(lumarinCopyTree(scene(), project));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(lumarinWriteFile(shared + QStringLiteral("/Util.js"),
                             ".pragma library\nfunction name() { return \"shared\"; }\n"));
    QVERIFY(lumarinWriteFile(shared + QStringLiteral("/More.js"),
                             ".pragma library\nfunction name() { return \"more\"; }\n"));
    QVERIFY(lumarinWriteFile(shared + QStringLiteral("/Shared.qml"),
                             "import QtQuick 2.12\nItem { property string label: \"shared\" }\n"));
    QVERIFY(lumarinWriteFile(shared + QStringLiteral("/More.qml"),
                             "import QtQuick 2.12\nItem { property string label: \"more\" }\n"));
    const QString main = project + QStringLiteral("/main.qml");
    // main.qml is put together from the row. `imports` and `items` bring their own line ends, so
    // an empty `items` leaves no trace in the file.
    QVERIFY(lumarinWriteFile(main,
                             "import QtQuick 2.12\n" + imports + "Item {\n" + items
                                 + "    Component.onCompleted: console.log(\"marker \" + " + names
                                 + ")\n}\n"));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"), main }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);
    // The folder outside still works for the app: the scene runs and the exit code is 0. The hint
    // is about serving and watching, not about a failure.
    QVERIFY(client.standardOutput().contains(QLatin1String("qml: marker sharedmore")));
    const QString canonicalShared = QFileInfo(shared).canonicalFilePath();
    const QString hint
        = QStringLiteral("is not served or watched: add --root %1").arg(canonicalShared);
    QVERIFY2(client.standardOutput().count(hint) == 1, qPrintable(client.standardOutput()));
}

void tst_LumarinFidelity::hostSettings()
{
    // Qt.labs.settings needs an organisation, as qmlscene has one; each project's settings
    // are its own, apart from another project's (two folders of one name too) and from where
    // the service keeps its window positions.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));
    const QDir store(config + QStringLiteral("/Lumarin"));
    // Collects the stored values from all files in the folder, whatever their names, so the test
    // does not depend on how the settings files are called. "sceneKey=" is 9 characters long, so
    // mid(9) leaves the value. A folder that does not exist yet gives an empty list.
    const auto storedKeys = [&] {
        QStringList keys;
        for (const QString &file : store.entryList(QDir::Files, QDir::Name)) {
            for (const QByteArray &line : lumarinReadFile(store.filePath(file)).split('\n')) {
                if (line.startsWith("sceneKey="))
                    keys.append(QString::fromUtf8(line.mid(9)));
            }
        }
        return keys;
    };
    const QStringList projects { QStringLiteral("a/app"), QStringLiteral("b/app"),
                                 QStringLiteral("other") };
    // The first project again at the end: it finds its own value.
    for (int run = 0; run <= projects.size(); ++run) {
        // With three projects the runs 0, 1, 2, 3 use projects 0, 1, 2, 0. The number of stored
        // values to wait for is then 1, 2, 3 and 3 again, since the last run writes to a key that
        // is already there.
        const int i = run % projects.size();
        const QString main = dir.filePath(projects.at(i) + QStringLiteral("/main.qml"));
        QVERIFY(QDir().mkpath(QFileInfo(main).path()));
        // The scene prints the value it finds before it stores its own. The other way round it
        // would always report its own project's name.
        QVERIFY(
            lumarinWriteFile(main,
                             "import QtQuick 2.12\nimport Qt.labs.settings 1.0\nItem {\n"
                             "    width: 40; height: 40\n"
                             "    Settings { id: settings; property string sceneKey: \"\" }\n"
                             "    Component.onCompleted: {\n"
                             "        console.log(\"marker found '\" + settings.sceneKey + \"'\")\n"
                             "        settings.sceneKey = \""
                                 + projects.at(i).toUtf8() + "\"\n    }\n}\n"));
        QLumarinTestClientProcess client;
        // QSettings keeps its files below XDG_CONFIG_HOME, so the runs start from an empty store,
        // share it with one another and leave the settings of whoever runs the tests alone.
        QVERIFY(client.start({ QStringLiteral("run"), main },
                             { QStringLiteral("XDG_CONFIG_HOME=") + config }));
        // What an earlier project stored is not this one's.
        const QString found = run < projects.size() ? QString() : projects.at(i);
        // Runs 0 to 2 expect "marker found ''", run 3 expects "marker found 'a/app'".
        QVERIFY2(client.waitForOutput(QStringLiteral("qml: marker found '%1'").arg(found),
                                      LumarinTestTimeout::StartMs),
                 qPrintable(client.standardOutput()));
        // Settings writes a change a moment after it is made, while the scene runs.
        QVERIFY2(lumarinWaitFor([&] { return storedKeys().size() == qMin(run + 1, 3); },
                                LumarinTestTimeout::StartMs),
                 qPrintable(storedKeys().join(QLatin1Char(' '))));
        // Quits only once the value is on disk: the next run reads the same store, and the last
        // one relies on what the first left there.
        client.writeLine("q");
        QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
        QCOMPARE(client.exitCode(), 0);
        QVERIFY2(!client.standardOutput().contains(QLatin1String("QSettings")),
                 qPrintable(client.standardOutput()));
    }
    QStringList sorted = storedKeys();
    // The values come in the order of the file names, so they are sorted. `projects` is written in
    // sorted order and has to stay so for the comparison. Equal lists also mean that a/app and
    // b/app did not share a value and that the last run added no second one.
    sorted.sort();
    QCOMPARE(sorted, projects);
    QVERIFY(!store.exists(QStringLiteral("lumarin-host.conf")));
    QVERIFY(
        !lumarinReadFile(config + QStringLiteral("/Kestrova/QtLumarin.conf")).contains("sceneKey"));
}

void tst_LumarinFidelity::languageWithoutTranslation()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("i18n")));
    // Only the name of this file matters here: it is what de_AT falls back to, and what fr_FR
    // finds no counterpart of.
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("i18n/qml_de.qm")), "not checked"));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(
        client.waitForOutput(QStringLiteral("qml: marker main=m0"), LumarinTestTimeout::StartMs));
    const QString i18n = QFileInfo(dir.filePath(QStringLiteral("i18n"))).canonicalFilePath();
    client.writeLine("l fr_FR");
    // Every file QTranslator would try for the locale, in its order.
    QVERIFY(
        client.waitForOutput(QStringLiteral("lumarin: no translation for fr_FR: neither qml_")));
    // Cuts out the rest of that one line: what follows "no translation for fr_FR", up to the line
    // break. This keeps later output from satisfying the checks below.
    const QString said = client.standardOutput()
                             .section(QStringLiteral("no translation for fr_FR"), 1)
                             .section(QLatin1Char('\n'), 0, 0);
    // The spaces around the names make them whole words: without them, another candidate that
    // merely contains the name could pass for it.
    QVERIFY2(said.contains(QLatin1String(" qml_fr_FR.qm "))
                 && said.contains(QLatin1String(" qml_fr.qm "))
                 && said.endsWith(QStringLiteral(" in ") + i18n),
             qPrintable(said));
    // A language that falls back to a file of its own says nothing of the kind.
    client.writeLine("l de_AT");
    QVERIFY(client.waitForOutput(QStringLiteral("language: de_AT")));
    client.writeLine("q");
    QVERIFY(client.waitForFinished());
    // Looked at after the client has ended, so a message that came late would be in the output
    // too.
    QVERIFY2(!client.standardOutput().contains(QLatin1String("no translation for de_AT")),
             qPrintable(client.standardOutput()));
}

void tst_LumarinFidelity::runExampleBuildsWhatItRuns()
{
    // The build tree is there already: a cmake that only notes what it is asked shows what the
    // script would build before the preview starts.
    QTemporaryDir tools;
    const QString log = tools.filePath(QStringLiteral("cmake.log"));
    // Stands in for cmake: it adds its arguments as one line to the log and builds nothing, so one
    // line in the log is one call.
    QVERIFY(lumarinWriteFile(tools.filePath(QStringLiteral("cmake")),
                             "#!/bin/sh\necho \"$@\" >> \"$LUMARIN_CMAKE_LOG\"\n"));
    // Without the right to execute it the shell would pass over this file and find the real cmake
    // further along PATH.
    QVERIFY(QFile::setPermissions(tools.filePath(QStringLiteral("cmake")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QLumarinTestClientProcess example;
    example.setProgram(QStringLiteral(LUMARIN_RUN_EXAMPLE));
    QVERIFY(example.start(
        { QStringLiteral("--once") },
        { QStringLiteral("PATH=") + tools.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"),
          QStringLiteral("LUMARIN_CMAKE_LOG=") + log,
          QStringLiteral("LUMARIN_BUILD_DIR=" LUMARIN_BUILD_DIR),
          QStringLiteral("LUMARIN_QT_MAJOR=" LUMARIN_QT_MAJOR),
          // Under the sanitizers the shell and the tools it runs get the runtime preloaded as
          // well; what they leak is not ours.
          QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS")
              + QStringLiteral(":detect_leaks=0") }));
    QVERIFY(example.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(example.exitCode(), 0);
    QVERIFY(example.standardOutput().contains(QLatin1String("qml: gallery ready")));
    const QStringList builds
        = QString::fromUtf8(lumarinReadFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One call for all targets. This check also has to come before first() below, which needs an
    // entry.
    QCOMPARE(builds.size(), 1);
    // Takes all that follows " --target " as names of targets, in their order. An option that the
    // script put behind them would be counted as a target and fail the comparison.
    const QStringList targets
        = builds.first().section(QStringLiteral(" --target "), 1).split(QLatin1Char(' '));
    QCOMPARE(targets,
             (QStringList { QStringLiteral("lumarin"), QStringLiteral("lumarin-host"),
                            QStringLiteral("qmldbg_lumarin"), QStringLiteral("lumarinpreload") }));
}

// The two ways a QQuickView can settle sizes: by default the item is made to fit the view, with
// --resize-to-root the view follows the item. The expected size is the same for both rows.
void tst_LumarinFidelity::itemKeepsItsSizeInAView_data()
{
    QTest::addColumn<QStringList>("viewOptions");
    QTest::newRow("root object sized to the view") << QStringList();
    QTest::newRow("view sized to the root object")
        << QStringList(QStringLiteral("--resize-to-root"));
}

// qmlscene shows its own 64x64 item in a QQuickView; the scene lumarin serves brings its own
// size along.
void tst_LumarinFidelity::itemKeepsItsSizeInAView()
{
    QFETCH(QStringList, viewOptions);
    const QString sizes = QStringLiteral(LUMARIN_TEST_DATA "/../scene/data/sizes");
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(sizes, dir.path()));
    QLumarinTestClientProcess client;
    // What follows "--" is the app's own command line: qmlscene, its options and small.qml from
    // the source tree. The scene to serve, tall.qml, comes before it and from the copy.
    QVERIFY(
        client.start(QStringList { QStringLiteral("run"), dir.filePath(QStringLiteral("tall.qml")),
                                   QStringLiteral("--"), QStringLiteral(QT_QMLSCENE) }
                     + viewOptions + QStringList { sizes + QStringLiteral("/small.qml") }));
    // Item and window both have to be 320x480. Had the view kept to its first item, 64x64 would
    // show up in one of them.
    QVERIFY2(client.waitForOutput(QStringLiteral("lumarin-size: tall item 320x480 window 320x480"),
                                  LumarinTestTimeout::StartMs),
             qPrintable(client.standardOutput()));
}

// The test process needs no display connection of its own, as the scenes run in the processes it
// starts. The moc file is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_LumarinFidelity)
#include "tst_lumarinfidelity.moc"
