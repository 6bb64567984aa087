// The lumarin client end to end: a real client process, a real host with the plugin, files in
// a temporary copy of a fixture that the test edits while the client watches them.
#include <lumarintestharness.h>

#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qmath.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qtemporarydir.h>
#include <QtNetwork/qtcpserver.h>
#include <QtTest/qtest.h>

#include <cstdio>

namespace {

// Builds the line that the client's text output must hold for a given state of the scene.
// marker(0, 2, 0) gives "app| qml: marker main=m0 js=j2 part=p0". Tests that run with --json or
// read a host's output look for the marker without the "app| " prefix.
QString marker(int main, int js, int part)
{
    return QStringLiteral("app| qml: marker main=m%1 js=j%2 part=p%3").arg(main).arg(js).arg(part);
}

// The Qt this build is not for, and the lumarin of each.
const int s_otherQt = QT_VERSION_MAJOR == 5 ? 6 : 5;
QString clientOf(int qt)
{
    return qt == 5 ? QStringLiteral("lumarin") : QStringLiteral("lumarin-qt%1").arg(qt);
}

// The other Qt's qmlscene where Debian puts it: an app of a Qt this build does not preview.
QString otherQtsQmlscene()
{
    return QStringLiteral("/usr/lib/qt%1/bin/qmlscene").arg(s_otherQt);
}

} // namespace

class tst_LumarinClient : public QObject
{
    Q_OBJECT

public:
    // Three ways a file can change on disk. InPlace truncates and rewrites the same file,
    // WriteAndRename puts a finished new file over the old one in a single step, and
    // DeleteAndRecreate leaves a moment in which the path does not exist.
    enum Save { InPlace, WriteAndRename, DeleteAndRecreate };
    // Makes the type known to the meta-type system, which the Save column of
    // reloadAfterEdit_data() and its QFETCH need.
    Q_ENUM(Save)

private Q_SLOTS:
    void onceOnExample();
    void failures_data();
    void failures();
    void reloadAfterEdit_data();
    void reloadAfterEdit();
    void runEndsWithApp();
    void newFile();
    void onceReportsError();
    void push();
    void folderFilesGoAlong();
    void commands();
    void quitFromAPipe_data();
    void quitFromAPipe();
    void jsonEvents();
    void connectSurvivesRestart();
    void connectNamesAnOlderQtsApp();

private:
    // The fixture in the source tree. It is only ever a source for lumarinCopyTree(); tests write
    // to the copy.
    static QString scene() { return QStringLiteral(LUMARIN_TEST_DATA "/scene"); }
    static bool save(const QString &path, const QByteArray &contents, Save how);
};

// Writes the whole contents to the path in the given way and returns false as soon as a step
// fails. InPlace and WriteAndRename also work for a path that does not exist yet;
// DeleteAndRecreate needs the file to be there, since the removal would fail.
bool tst_LumarinClient::save(const QString &path, const QByteArray &contents, Save how)
{
    QString target = path;
    switch (how) {
    case InPlace:
        break;
    case WriteAndRename:
        // A sibling of the target, so that the rename stays within one file system. It is also one
        // more file that appears and vanishes in the folder the client watches.
        target = path + QStringLiteral(".lumarin-save");
        break;
    case DeleteAndRecreate:
        if (!QFile::remove(path))
            return false;
        break;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(contents) != contents.size())
        return false;
    // Closing flushes QFile's buffer. Renaming before that could put an empty or short file in
    // place.
    file.close();
    // std::rename() replaces an existing target on POSIX systems, while QFile::rename() refuses to
    // overwrite one.
    if (how == WriteAndRename)
        return std::rename(QFile::encodeName(target).constData(),
                           QFile::encodeName(path).constData())
            == 0;
    return true;
}

// Runs the gallery example to its end with --once: the client must leave by itself with status 0,
// after the application's own message and the report of the first frame, and without any error
// line.
void tst_LumarinClient::onceOnExample()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_EXAMPLES_DIR "/gallery"), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"),
                           dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);
    const QString output = client.standardOutput();
    QVERIFY(output.contains(QLatin1String("app| qml: gallery ready: 5 swatches")));
    // The service reports the first frame of the scene, so --once ends there.
    QVERIFY(QRegularExpression(QStringLiteral("rendered the scene in \\d+ ms"))
                .match(output)
                .hasMatch());
    QVERIFY(!output.contains(QLatin1String("ERROR")));
}

void tst_LumarinClient::failures_data()
{
    // Rows for the statuses the process itself must show; the exact messages of the command
    // line, the project file and the served folders are checked in-process
    // (tst_QLumarinCommandLine, tst_QLumarinServingPolicy).
    QTest::addColumn<QStringList>("arguments"); // {dir}: a temporary folder, {busy}: a used port
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::addRow("missing main file") << QStringList { "run", "{dir}/absent.qml" } << 3
                                       << "lumarin: main file not found: {dir}/absent.qml";
    QTest::addRow("a folder without a project file")
        << QStringList { "run", "{dir}" } << 3
        << "lumarin: {dir} is a folder without a lumarin.json: give its main file, such as "
           "{dir}/main.qml";
    QTest::addRow("app that cannot start")
        << QStringList { "run", "{dir}/main.qml", "--", "{dir}/no-such-app" } << 4
        << "lumarin: cannot start {dir}/no-such-app";
    QTest::addRow("app that ends at once")
        << QStringList { "run", "{dir}/main.qml", "--", "/bin/false" } << 4
        << "lumarin: the app ended (status 1) before it accepted the debug connection";
    QTest::addRow("an app of the other Qt")
        << QStringList { "run", "{dir}/main.qml", "--", "{otherqt}" } << 4
        << QStringLiteral("lumarin: {otherqt} is a Qt %1 app, and %2 previews Qt %3 apps: "
                          "preview it with %4")
               .arg(s_otherQt)
               .arg(clientOf(QT_VERSION_MAJOR))
               .arg(QT_VERSION_MAJOR)
               .arg(clientOf(s_otherQt));
    QTest::addRow("port in use") << QStringList { "run", "--port", "{busy}", "{dir}/main.qml" } << 5
                                 << "lumarin: port {busy} is already in use";
    QTest::addRow("no command") << QStringList {} << 2
                                << "lumarin: missing command: run or connect";
}

void tst_LumarinClient::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);

    if (arguments.contains(QLatin1String("{otherqt}")) && !QFile::exists(otherQtsQmlscene()))
        QSKIP("the other Qt's qmlscene is not installed");
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("{dir}"), dir.path())
            .replace(QLatin1String("{busy}"), QString::number(busy.serverPort()))
            .replace(QLatin1String("{otherqt}"), otherQtsQmlscene());
    };
    for (QString &argument : arguments)
        argument = fill(argument);

    QLumarinTestClientProcess client;
    QVERIFY(client.start(arguments));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), status);
    QVERIFY2(client.standardError().contains(fill(message)), qPrintable(client.standardError()));
    // One clear message: the failure is not repeated or buried in other output.
    QCOMPARE(client.standardError().count(QLatin1String("lumarin:")), 1);
}

// Each row pairs a file of the scene with the letter that leads its value in the marker, and with
// a different way of saving. Together the rows cover the main file, a script and an imported
// component.
void tst_LumarinClient::reloadAfterEdit_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Save>("how");

    QTest::addRow("main file in place") << "main.qml"
                                        << "m" << InPlace;
    QTest::addRow("script by write and rename") << "logic.js"
                                                << "j" << WriteAndRename;
    QTest::addRow("component by delete and re-create") << "parts/Label.qml"
                                                       << "p" << DeleteAndRecreate;
}

// Edits one file three times in the same run and waits for the scene to show each new value. The
// count of reload messages at the end must be exactly 3, so a save that the client took for two
// changes, such as a delete followed by a create, would fail the test.
void tst_LumarinClient::reloadAfterEdit()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(Save, how);

    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForOutput(marker(0, 0, 0), LumarinTestTimeout::StartMs));

    const QString path = dir.filePath(file);
    int values[3] = { 0, 0, 0 };
    // The position of the key in "mjp" is the position of its value in marker()'s arguments: "j"
    // gives 1, the js value. The key must be one of these letters, since indexOf() would return -1
    // for another. As a reference, the later ++value also updates the array.
    int &value = values[QStringLiteral("mjp").indexOf(key)];
    for (int round = 1; round <= 3; ++round) {
        QFile current(path);
        QVERIFY(current.open(QIODevice::ReadOnly));
        QByteArray contents = current.readAll();
        current.close();
        // In round 2 of the logic.js row this is "j1", which becomes "j2", and the expected marker
        // is m0, j2, p0. The check below catches a fixture that no longer holds the text;
        // otherwise the file would be saved unchanged and the wait would run into its timeout.
        const QByteArray from = key.toLatin1() + QByteArray::number(value);
        QVERIFY(contents.contains(from));
        contents.replace(from, key.toLatin1() + QByteArray::number(++value));
        QVERIFY(save(path, contents, how));
        // The number grows with each round, so a marker printed in an earlier round cannot satisfy
        // this wait.
        QVERIFY2(client.waitForOutput(marker(values[0], values[1], values[2]),
                                      LumarinTestTimeout::EventMs),
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
    // One save, one reload.
    QCOMPARE(client.standardOutput().count(QLatin1String("lumarin: reloading")), 3);

    client.writeLine("q");
    QVERIFY(client.waitForFinished());
    QCOMPARE(client.exitCode(), 0);
}

// Without --once the client stays until the app ends. The host quits after its first frame, by
// which time it has been served, so this counts as a normal end with status 0, unlike the app in
// failures() that ends before the connection.
void tst_LumarinClient::runEndsWithApp()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestClientProcess client;
    // What follows "--" is the command line of the app to start: the test host and its own option.
    QVERIFY(client.start({ QStringLiteral("run"), dir.filePath(QStringLiteral("main.qml")),
                           QStringLiteral("--"), QStringLiteral(LUMARIN_HOST),
                           QStringLiteral("--quit-after-first-frame") }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(client.standardOutput().contains(marker(0, 0, 0)));
    QVERIFY(client.standardOutput().contains(QLatin1String("lumarin: the app ended")));
}

void tst_LumarinClient::newFile()
{
    // A file that did not exist when the app looked for it is handed over once it appears.
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QFile main(dir.filePath(QStringLiteral("main.qml")));
    QVERIFY(main.open(QIODevice::ReadWrite));
    QByteArray contents = main.readAll();
    // Gives the scene a Loader for a file that is not there yet. The text to replace must match
    // the fixture's line exactly, with its four spaces; if it did not, Extra.qml would never be
    // loaded and the wait for "extra ready" would fail.
    contents.replace("    Label {", "    Loader { source: \"Extra.qml\" }\n    Label {");
    // readAll() left the position at the end of the file. Shrinking the file to 0 also moves the
    // position back to the start, so the new text is written from there.
    QVERIFY(main.resize(0) && main.write(contents) == contents.size());
    main.close();

    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), main.fileName() }));
    // Extra.qml is written only after this wait, so the scene has started without it.
    QVERIFY(client.waitForOutput(QStringLiteral("marker main=m0"), LumarinTestTimeout::StartMs));
    QVERIFY(
        save(dir.filePath(QStringLiteral("Extra.qml")),
             "import QtQuick 2.12\nItem { Component.onCompleted: console.log(\"extra ready\") }\n",
             InPlace));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: extra ready"), LumarinTestTimeout::EventMs));
    const QString extra = dir.filePath(QStringLiteral("Extra.qml"));
    // Matching the path alone is not enough: a refusal is also a "served" event, with the kind
    // "error". The kind "file" selects the event that carried the contents.
    const QJsonObject served
        = client.waitForEvent(QStringLiteral("served"), [&](const QJsonObject &event) {
              return event.value(QLatin1String("path")).toString() == extra
                  && event.value(QLatin1String("kind")).toString() == QLatin1String("file");
          });
    // JSON numbers are doubles, so the size is converted for the comparison. The "pushed" flag
    // below shows that the client sent the new file without being asked for it.
    QCOMPARE(served.value(QLatin1String("bytes")).toDouble(), double(QFileInfo(extra).size()));
    QVERIFY(served.value(QLatin1String("pushed")).toBool());
}

void tst_LumarinClient::onceReportsError()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QVERIFY(
        save(dir.filePath(QStringLiteral("broken.qml")), "import QtQuick 2.12\nItem {\n", InPlace));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"),
                           dir.filePath(QStringLiteral("broken.qml")) }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 1);
    // The app's report of a file that does not parse, placed as a broken save is.
    QVERIFY2(client.standardOutput().contains(QStringLiteral("SYNTAX ERROR ")
                                              + dir.filePath(QStringLiteral("broken.qml"))
                                              + QStringLiteral(":3:1: ")),
             qPrintable(client.standardOutput()));
}

// The paths of every "served" event of a --json run that was pushed rather than requested.
static QSet<QString> pushedPaths(const QLumarinTestClientProcess &client)
{
    // A set, so the order of the events and a path served twice make no difference to the
    // comparisons.
    QSet<QString> pushed;
    for (const QJsonObject &event : client.events()) {
        // The app's own folders are refused ahead too: only what is served counts here.
        if (event.value(QLatin1String("event")).toString() == QLatin1String("served")
            && event.value(QLatin1String("pushed")).toBool()
            && event.value(QLatin1String("kind")).toString() != QLatin1String("error"))
            pushed.insert(event.value(QLatin1String("path")).toString());
    }
    return pushed;
}

void tst_LumarinClient::push()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(
        client.start({ QStringLiteral("run"), QStringLiteral("--json"), QStringLiteral("--push"),
                       QStringLiteral("--once"), dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);

    const QSet<QString> pushed = pushedPaths(client);
    QSet<QString> expected { QFileInfo(dir.path()).canonicalFilePath() };
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Everything but what no scene loads: the translation's source stays behind.
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).canonicalFilePath();
        if (!path.endsWith(QLatin1String(".ts")))
            expected.insert(path);
    }
    QVERIFY(expected.contains(dir.filePath(QStringLiteral("i18n/qml_de.qm"))));
    QCOMPARE(pushed, expected);
}

void tst_LumarinClient::folderFilesGoAlong()
{
    // Without --push, a folder the main file imports goes to the app right after the Load, with
    // its files, before the app can ask for it.
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"),
                           QStringLiteral("--once"), dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);
    const QSet<QString> pushed = pushedPaths(client);
    const QString parts = QFileInfo(dir.filePath(QStringLiteral("parts"))).canonicalFilePath();
    QVERIFY2(pushed.contains(parts + QStringLiteral("/Label.qml"))
                 && pushed.contains(parts + QStringLiteral("/qmldir")),
             qPrintable(client.standardOutput()));
    QVERIFY(pushed.contains(parts));
    // The app had it before it asked: it never did.
    for (const QJsonObject &event : client.events()) {
        QVERIFY(event.value(QLatin1String("event")).toString() != QLatin1String("served")
                || event.value(QLatin1String("path")).toString() != parts
                || event.value(QLatin1String("pushed")).toBool());
    }
}

void tst_LumarinClient::commands()
{
    // Without a terminal, commands are lines on standard input.
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForOutput(marker(0, 0, 0), LumarinTestTimeout::StartMs));
    client.writeLine("r");
    // The marker reads the same after each command, so the waits ask for a growing number of
    // occurrences: the first came with the start, the second follows "r" and the third "R".
    QVERIFY(client.waitForOutput(marker(0, 0, 0), LumarinTestTimeout::EventMs, 2));
    client.writeLine("R");
    QVERIFY(client.waitForOutput(marker(0, 0, 0), LumarinTestTimeout::EventMs, 3));
    client.writeLine("+");
    client.writeLine("0");
    // The language is set before the "r" that follows, and lines on standard input arrive in the
    // order they were written.
    client.writeLine("l de_DE");
    client.writeLine("r");
    QVERIFY(client.waitForOutput(marker(0, 0, 0), LumarinTestTimeout::EventMs, 4));
    QVERIFY(client.standardOutput().contains(QLatin1String("lumarin: language: de_DE")));
    // The translation comes from i18n/ beside the main file, served like every other file.
    QVERIFY(client.waitForOutput(QStringLiteral("app| qml: greeting hallo"),
                                 LumarinTestTimeout::EventMs));
    QVERIFY2(!client.standardOutput().contains(QLatin1String("ERROR")),
             qPrintable(client.standardOutput()));
    client.writeLine("q");
    QVERIFY(client.waitForFinished());
    QCOMPARE(client.exitCode(), 0);
}

void tst_LumarinClient::quitFromAPipe_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<int>("runs");
    QTest::newRow("once the scene is shown") << false << 1;
    // While the app is still starting; the moment varies, so a few times.
    QTest::newRow("while the app starts") << true << 5;
}

// Standard input is a pipe here: q ends the client, and its app, at once (the bound is loose;
// the benchmark has the figure).
void tst_LumarinClient::quitFromAPipe()
{
    QFETCH(bool, atOnce);
    QFETCH(int, runs);
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    for (int run = 0; run < runs; ++run) {
        QLumarinTestClientProcess client;
        QVERIFY(client.start({ QStringLiteral("run"), dir.filePath(QStringLiteral("main.qml")) }));
        if (atOnce)
            QVERIFY(client.waitForOutput(QStringLiteral("lumarin: starting "),
                                         LumarinTestTimeout::StartMs));
        else
            QVERIFY(client.waitForOutput(marker(0, 0, 0), LumarinTestTimeout::StartMs));
        QElapsedTimer clock;
        clock.start();
        client.writeLine("q");
        QVERIFY(client.waitForFinished(LumarinTestTimeout::EventMs));
        qInfo("q ended the client in %lld ms", clock.elapsed());
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(clock.elapsed() < 2500);
    }
}

void tst_LumarinClient::jsonEvents()
{
    // The scene asks for files the client must refuse: outside the root, a link leading
    // outside, and a missing one. The app then falls back to its own files.
    QTemporaryDir dir;
    // The scene goes into a subfolder, so that the temporary folder itself has room for a file
    // that lies outside the served root.
    QVERIFY(lumarinCopyTree(scene(), dir.filePath(QStringLiteral("scene"))));
    QVERIFY(QFile::copy(QStringLiteral(LUMARIN_EXAMPLES_DIR "/gallery/images/lumarin.png"),
                        dir.filePath(QStringLiteral("outside.png"))));
    // The link's name lies inside the root and only its target lies outside, so comparing the
    // requested path with the root is not enough to refuse it.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.png")),
                        dir.filePath(QStringLiteral("scene/escape.png"))));
    QFile refusals(dir.filePath(QStringLiteral("scene/refusals.qml")));
    QVERIFY(refusals.open(QIODevice::WriteOnly));
    refusals.write("import QtQuick 2.12\n"
                   "Item {\n"
                   "    width: 60; height: 60\n"
                   "    Image { source: \"missing.png\" }\n"
                   "    Image { source: \"../outside.png\" }\n"
                   "    Image { source: \"escape.png\" }\n"
                   "}\n");
    refusals.close();

    // The app reports an image it cannot open as an error: run until the frames come.
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), refusals.fileName() }));
    const auto withFrames
        = [](const QJsonObject &event) { return event.value(QLatin1String("fps")).toInt() > 0; };
    QVERIFY(!client.waitForEvent(QStringLiteral("fps"), withFrames, LumarinTestTimeout::StartMs)
                 .isEmpty());
    client.writeLine("q");
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);

    QVERIFY2(client.otherLines().isEmpty(),
             qPrintable(client.otherLines().join(QLatin1Char('\n'))));
    // A later event for the same path replaces the earlier one, while fps and reloaded below keep
    // the first event of their kind.
    QHash<QString, QJsonObject> served; // by path
    QHash<QString, int> events;
    QJsonObject fps;
    QJsonObject reloaded;
    for (const QJsonObject &event : client.events()) {
        // QJsonObject keeps its keys sorted, so writing the parsed event out again gives the one
        // accepted form. Finding those bytes in the raw output proves that the client wrote the
        // same.
        const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
        // Written compact with the keys in alphabetical order: editors' patterns rely on it.
        QVERIFY2(client.standardOutputBytes().contains(line + '\n'), line.constData());
        const QString name = event.value(QLatin1String("event")).toString();
        QVERIFY2(!name.isEmpty() && event.value(QLatin1String("time")).isString(),
                 line.constData());
        ++events[name];
        if (name == QLatin1String("served"))
            served.insert(event.value(QLatin1String("path")).toString(), event);
        if (name == QLatin1String("fps") && fps.isEmpty())
            fps = event;
        if (name == QLatin1String("reloaded") && reloaded.isEmpty())
            reloaded = event;
        if (name == QLatin1String("connected"))
            QVERIFY(event.value(QLatin1String("app"))
                        .toString()
                        .startsWith(QLatin1String("127.0.0.1:")));
    }
    // The client has ended by now, so the counts are final, and quitting with "q" must have
    // produced the "disconnected" event too.
    QCOMPARE(events.value(QStringLiteral("connected")), 1);
    QCOMPARE(events.value(QStringLiteral("disconnected")), 1);
    // The missing image; the app reads the other two from its own disk.
    QCOMPARE(events.value(QStringLiteral("error")), 1);

    const QJsonObject main = served.value(refusals.fileName());
    QCOMPARE(main.value(QLatin1String("kind")).toString(), QStringLiteral("file"));
    QCOMPARE(main.value(QLatin1String("bytes")).toInt(), int(refusals.size()));
    // The folder's listing already tells the app that missing.png is not there.
    QVERIFY(!served.contains(dir.filePath(QStringLiteral("scene/missing.png"))));
    for (const QString &refused :
         { QStringLiteral("outside.png"), QStringLiteral("scene/escape.png") }) {
        // value() returns an empty object for a path without an event, so the next check names the
        // file that was never refused.
        const QJsonObject event = served.value(dir.filePath(refused));
        QVERIFY2(!event.isEmpty(), qPrintable(refused));
        QCOMPARE(event.value(QLatin1String("kind")).toString(), QStringLiteral("error"));
        QVERIFY(!event.value(QLatin1String("reason")).toString().isEmpty());
    }

    QVERIFY(fps.value(QLatin1String("fps")).toInt() > 0);
    // A field that is absent gives an undefined value, for which isDouble() is false, so this
    // checks presence and type at once.
    for (const char *field :
         { "syncCount", "syncShortestMs", "syncLongestMs", "syncSumMs", "renderCount",
           "renderShortestMs", "renderLongestMs", "renderSumMs" })
        QVERIFY2(fps.value(QLatin1String(field)).isDouble(), field);
    QCOMPARE(fps.value(QLatin1String("renderCount")), fps.value(QLatin1String("fps")));

    // The app reports the scene's first frame, with the time it took.
    QVERIFY(reloaded.value(QLatin1String("ok")).toBool());
    // The event names the scene by its URL, whereas the "served" events carry plain paths.
    QCOMPARE(reloaded.value(QLatin1String("scene")).toString(),
             QUrl::fromLocalFile(refusals.fileName()).toString());
    QVERIFY(reloaded.value(QLatin1String("appMs")).toDouble() > 0);
    // The client's time must cover the time the app measured. Rounding down allows for a fraction
    // missing from "ms": with an appMs of 41.7, an ms of 41 still passes.
    QVERIFY(reloaded.value(QLatin1String("ms")).toDouble()
            >= qFloor(reloaded.value(QLatin1String("appMs")).toDouble()));
}

// Here the test starts the app and the client only connects to it. When the app is killed the
// client must stay, find the next app on the same port and serve it from the start, including
// reloads.
void tst_LumarinClient::connectSurvivesRestart()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QScopedPointer<QLumarinTestHost> host(new QLumarinTestHost);
    QVERIFY(host->start());
    // Kept for the second host, which must listen on the same port: the client knows no other
    // address.
    const quint16 port = host->port();

    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("connect"), QStringLiteral("--json"),
                           QStringLiteral("127.0.0.1:%1").arg(port), main }));
    QVERIFY(!client.waitForEvent(QStringLiteral("connected"), nullptr, LumarinTestTimeout::StartMs)
                 .isEmpty());
    QVERIFY(host->waitForOutput(QStringLiteral("marker main=m0 js=j0 part=p0"),
                                LumarinTestTimeout::StartMs));

    host->kill();
    QVERIFY(!client.waitForEvent(QStringLiteral("disconnected")).isEmpty());
    // In contrast to a client started with run, which ends with its app, as runEndsWithApp()
    // checks.
    QVERIFY(client.isRunning());

    // The first host object is destroyed here, before the second one starts on its port.
    host.reset(new QLumarinTestHost);
    QLumarinTestHost::Options options;
    options.port = port;
    QVERIFY(host->start(options));
    QVERIFY(!client.waitForEvent(QStringLiteral("connected"), nullptr, LumarinTestTimeout::StartMs)
                 .isEmpty());
    // Read from the new host object, so the first app's marker cannot satisfy this wait.
    QVERIFY(host->waitForOutput(QStringLiteral("marker main=m0 js=j0 part=p0"),
                                LumarinTestTimeout::StartMs));

    // The new app is served and reloaded like the first.
    QFile file(main);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray contents = file.readAll();
    file.close();
    // replace() changes contents and returns it, so save() gets the edited text. The marker then
    // shows m1, while the script and the component keep their values.
    QVERIFY(save(main, contents.replace("m0", "m1"), InPlace));
    QVERIFY(host->waitForOutput(QStringLiteral("marker main=m1 js=j0 part=p0"),
                                LumarinTestTimeout::EventMs));
}

// An app of an older Qt without the service: its debug connection speaks that Qt's older data
// stream version, which names it. (A Qt 5 lumarin cannot tell a newer Qt that way; its `run`
// reads the program instead, above.)
void tst_LumarinClient::connectNamesAnOlderQtsApp()
{
    if (QT_VERSION_MAJOR == 5)
        QSKIP("only a newer Qt's lumarin can tell an older Qt's app by its connection");
    if (!QFile::exists(otherQtsQmlscene()))
        QSKIP("the other Qt's qmlscene is not installed");
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = otherQtsQmlscene();
    options.arguments = QStringList { scene() + QStringLiteral("/main.qml") };
    // Nothing of this build for the other Qt's app to find.
    options.environment = QStringList { QStringLiteral("QT_PLUGIN_PATH=") };
    QVERIFY(host.start(options));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("connect"), QStringLiteral("--once"),
                           QStringLiteral("127.0.0.1:%1").arg(host.port()),
                           scene() + QStringLiteral("/main.qml") }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 7);
    QVERIFY2(
        client.standardError().contains(
            QStringLiteral("is a Qt 5 app, and %1 previews Qt %2 apps: preview it with lumarin")
                .arg(clientOf(QT_VERSION_MAJOR))
                .arg(QT_VERSION_MAJOR)),
        qPrintable(client.standardError()));
}

// A QCoreApplication is enough, since this process shows no scene itself: the client and the hosts
// run as processes of their own.
QTEST_GUILESS_MAIN(tst_LumarinClient)
#include "tst_lumarinclient.moc"
