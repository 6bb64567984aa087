#include <lumarintestharness.h>

#include <QtCore/qjsondocument.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

// Keeping the scene's state across reloads, end to end: the real `lumarin` with a real host and
// a Controls 2 scene that prints its state (app/main.qml), and the client against a fake app
// for what it asks for and how it shows the app's counts.
class tst_LumarinKeepState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsWhatTheUserDid();
    void startsAfresh_data();
    void startsAfresh();
    void subscribes_data();
    void subscribes();
    void showsTheCounts();
};

namespace {

// The states app/main.qml prints (JSON.stringify keeps the order of its keys).
const char s_fresh[] = R"({"tab":0,"list":{"index":0,"y":0},"depth":1,"title":"first page",)"
                       R"("text":null,"checked":null})";
// What drive.js makes of a load: the third tab, item 40 chosen and the list scrolled away from
// it, three pages, text typed and the box checked.
const char s_driven[] = R"({"tab":2,"list":{"index":40,"y":600},"depth":3,"title":"third page",)"
                        R"("text":"typed by the user","checked":true})";

QString fixture()
{
    return QStringLiteral(LUMARIN_TEST_DATA "/app");
}

const QString s_statePrefix = QStringLiteral("qml: state ");

// A reload as the --json client reported it, with the state the scene printed last before it:
// everything the scene printed on its way to the screen comes before the report.
struct Reload
{
    QJsonObject event;
    QString state;
};

QList<Reload> reloadsOf(const QLumarinTestClientProcess &client)
{
    QList<Reload> reloads;
    QString state;
    for (const QJsonObject &event : client.events()) {
        const QString name = event.value(QLatin1String("event")).toString();
        const QString text = event.value(QLatin1String("text")).toString();
        if (name == QLatin1String("output") && text.startsWith(s_statePrefix))
            state = text.mid(s_statePrefix.size());
        else if (name == QLatin1String("reloaded"))
            reloads.append({ event, state });
    }
    return reloads;
}

// The state the scene printed last.
QString lastState(const QLumarinTestClientProcess &client)
{
    const QList<QJsonObject> events = client.events();
    for (auto event = events.crbegin(); event != events.crend(); ++event) {
        const QString text = event->value(QLatin1String("text")).toString();
        if (event->value(QLatin1String("event")).toString() == QLatin1String("output")
            && text.startsWith(s_statePrefix))
            return text.mid(s_statePrefix.size());
    }
    return QString();
}

// Waits for the app's n-th report of a scene on screen (the first is the first load's) and
// returns it; an empty event when it did not come.
Reload waitForReload(const QLumarinTestClientProcess &client, int n,
                     int timeoutMs = LumarinTestTimeout::EventMs)
{
    QList<Reload> reloads;
    if (!lumarinWaitFor(
            [&] {
                reloads = reloadsOf(client);
                return reloads.size() >= n;
            },
            timeoutMs)) {
        qWarning("reload %d did not come; %d did", n, int(reloads.size()));
        return Reload();
    }
    return reloads.at(n - 1);
}

// Waits for the first load, and for the scene to drive itself into the user's state after it.
bool waitForDriven(const QLumarinTestClientProcess &client)
{
    const bool driven = lumarinWaitFor(
        [&] {
            return reloadsOf(client).size() == 1 && lastState(client) == QLatin1String(s_driven);
        },
        LumarinTestTimeout::StartMs);
    if (!driven) {
        qWarning("%d reloads, the last state %s", int(reloadsOf(client).size()),
                 qPrintable(lastState(client)));
    }
    return driven;
}

int eventCount(const QLumarinTestClientProcess &client, const QString &name)
{
    int count = 0;
    for (const QJsonObject &event : client.events())
        count += event.value(QLatin1String("event")).toString() == name;
    return count;
}

// Rewrites a file of the copy; false when the text to replace is not in it.
bool edit(const QString &path, const QByteArray &before, const QByteArray &after)
{
    QByteArray contents = lumarinReadFile(path);
    if (!contents.contains(before))
        return false;
    return lumarinWriteFile(path, contents.replace(before, after));
}

bool stopDriving(const QTemporaryDir &dir)
{
    return edit(dir.filePath(QStringLiteral("drive.js")), "var drive = true;",
                "var drive = false;");
}

QString state(QByteArray json, const QByteArray &before, const QByteArray &after)
{
    return QString::fromUtf8(json.replace(before, after));
}

} // namespace

void tst_LumarinKeepState::keepsWhatTheUserDid()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(fixture(), dir.path()));
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), main }));
    QVERIFY(waitForDriven(client));

    // From here on only keeping the state can bring it back.
    QVERIFY(stopDriving(dir));
    Reload reload = waitForReload(client, 2);
    QCOMPARE(reload.state, QLatin1String(s_driven));
    QVERIFY2(reload.event.value(QLatin1String("kept")).toInt() > 0,
             QJsonDocument(reload.event).toJson());
    QCOMPARE(reload.event.value(QLatin1String("skipped")).toInt(-1), 0);

    // An edit of the page on top shows, on top of everything as it was.
    const QString page = dir.filePath(QStringLiteral("PageThree.qml"));
    QVERIFY(edit(page, "title: \"third page\"", "title: \"third page, edited\""));
    reload = waitForReload(client, 3);
    const QString edited = state(s_driven, "third page", "third page, edited");
    QCOMPARE(reload.state, edited);
    QVERIFY(reload.event.value(QLatin1String("kept")).toInt() > 0);

    // A value the save changes in the file wins over the one the user left.
    QVERIFY(edit(page, "text: \"\"", "text: \"from the file\""));
    reload = waitForReload(client, 4);
    const QString fromFile = state(edited.toUtf8(), "typed by the user", "from the file");
    QCOMPARE(reload.state, fromFile);

    // A save that takes the list out: what it had is skipped, the rest is kept.
    QByteArray scene = lumarinReadFile(main);
    const int list = scene.indexOf("    ListView {");
    QVERIFY(list > 0);
    scene.remove(list, scene.indexOf("\n    }\n", list) + 7 - list);
    QVERIFY(lumarinWriteFile(main, scene));
    reload = waitForReload(client, 5);
    QCOMPARE(reload.state, state(fromFile.toUtf8(), R"({"index":40,"y":600})", "null"));
    QVERIFY2(reload.event.value(QLatin1String("skipped")).toInt() > 0,
             QJsonDocument(reload.event).toJson());
    QVERIFY(reload.event.value(QLatin1String("ok")).toBool());

    QCOMPARE(eventCount(client, QStringLiteral("error")), 0);
    QCOMPARE(eventCount(client, QStringLiteral("warning")), 0);
    client.writeLine("q");
    QVERIFY(client.waitForFinished());
}

void tst_LumarinKeepState::startsAfresh_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("R") << QStringLiteral("R");
    QTest::newRow("--no-keep-state") << QStringLiteral("option");
    QTest::newRow("keepState false in lumarin.json") << QStringLiteral("project");
    QTest::newRow("k") << QStringLiteral("key");
    QTest::newRow("a new connection") << QStringLiteral("connection");
}

void tst_LumarinKeepState::startsAfresh()
{
    QFETCH(QString, how);

    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(fixture(), dir.path()));
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QStringList arguments { QStringLiteral("run"), QStringLiteral("--json"), main };
    if (how == QLatin1String("option"))
        arguments << QStringLiteral("--no-keep-state");
    if (how == QLatin1String("project")) {
        QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("lumarin.json")),
                                 R"({ "main": "main.qml", "keepState": false })"));
    }
    // An app that outlives its client: the next client's scene must not get the old state.
    QLumarinTestHost host;
    if (how == QLatin1String("connection")) {
        QVERIFY(host.start());
        arguments = QStringList { QStringLiteral("connect"), QStringLiteral("--json"),
                                  QStringLiteral("127.0.0.1:%1").arg(host.port()), main };
    }
    QScopedPointer<QLumarinTestClientProcess> client(new QLumarinTestClientProcess);
    QVERIFY(client->start(arguments));
    QVERIFY(waitForDriven(*client));
    int reloads = 1;

    if (how == QLatin1String("R")) {
        // Kept until R.
        QVERIFY(stopDriving(dir));
        QCOMPARE(waitForReload(*client, ++reloads).state, QLatin1String(s_driven));
        client->writeLine("R");
    } else if (how == QLatin1String("key")) {
        // The key is read before the save: the watcher waits for the editor to finish first.
        client->writeLine("k");
        QVERIFY(stopDriving(dir));
    } else if (how == QLatin1String("connection")) {
        client->writeLine("q");
        QVERIFY(client->waitForFinished());
        QVERIFY(stopDriving(dir));
        client.reset(new QLumarinTestClientProcess);
        QVERIFY(client->start(arguments));
        reloads = 0;
    } else {
        QVERIFY(stopDriving(dir));
    }
    const Reload reload = waitForReload(*client, ++reloads, LumarinTestTimeout::StartMs);
    QCOMPARE(reload.state, QLatin1String(s_fresh));
    QCOMPARE(reload.event.value(QLatin1String("kept")).toInt(), 0);
    QCOMPARE(eventCount(*client, QStringLiteral("error")), 0);
}

void tst_LumarinKeepState::subscribes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("project"); // a lumarin.json beside the main file, or none
    QTest::addColumn<bool>("on"); // at the start

    QTest::newRow("on by default") << QStringList() << QByteArray() << true;
    QTest::newRow("--no-keep-state")
        << QStringList { QStringLiteral("--no-keep-state") } << QByteArray() << false;
    QTest::newRow("keepState false in lumarin.json")
        << QStringList() << QByteArray(R"({ "keepState": false })") << false;
    QTest::newRow("keepState true in lumarin.json")
        << QStringList() << QByteArray(R"({ "keepState": true })") << true;
}

void tst_LumarinKeepState::subscribes()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, project);
    QFETCH(bool, on);

    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QVERIFY(lumarinWriteFile(main, "import QtQuick 2.0\nItem {}\n"));
    if (!project.isEmpty())
        QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("lumarin.json")), project));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    QLumarinTestClientProcess client;
    QVERIFY(client.start(QStringList { QStringLiteral("connect"),
                                       QStringLiteral("127.0.0.1:%1").arg(app.port()), main }
                         + options));
    QVERIFY(app.waitForClient());

    // The app's output, scene reports and their generations, reloading only what changed and
    // complete listings always; the state while keeping it is on. Each k sends the flags again,
    // and says so.
    const quint32 always = QLumarinProtocol::ConsoleMessages | QLumarinProtocol::SceneShownReports
        | QLumarinProtocol::ReloadChanges | QLumarinProtocol::CompleteListings
        | QLumarinProtocol::SceneGenerations;
    QList<quint32> expected;
    const auto subscribed = [&] {
        QList<quint32> flags;
        for (const QLumarinTestApp::Packet &packet : app.received()) {
            if (packet.kind == QLumarinProtocol::Subscribe)
                flags.append(packet.flags);
        }
        return flags;
    };
    for (int press = 0; press < 3; ++press) {
        if (press > 0) {
            client.writeLine("k");
            QVERIFY(client.waitForOutput(
                QStringLiteral("lumarin: keeping the scene's state across reloads: %1")
                    .arg(on ? QStringLiteral("on") : QStringLiteral("off"))));
        }
        expected.append(on ? always | QLumarinProtocol::KeepState : always);
        QVERIFY(
            lumarinWaitFor([&] { return subscribed() == expected; }, LumarinTestTimeout::EventMs));
        on = !on;
    }
    // The Subscribe comes before the scene is loaded, so that the load is covered.
    QCOMPARE(app.received().first().kind, qint8(QLumarinProtocol::Subscribe));
}

void tst_LumarinKeepState::showsTheCounts()
{
    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QVERIFY(lumarinWriteFile(main, "import QtQuick 2.0\nItem {}\n"));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    QLumarinTestClientProcess client;
    QVERIFY(client.start(
        { QStringLiteral("connect"), QStringLiteral("127.0.0.1:%1").arg(app.port()), main }));
    QVERIFY(app.waitForClient());
    const auto loads = [&] {
        int count = 0;
        for (const QLumarinTestApp::Packet &packet : app.received())
            count += packet.kind == QLumarinProtocol::Load;
        return count;
    };
    QVERIFY(lumarinWaitFor([&] { return loads() == 1; }, LumarinTestTimeout::EventMs));
    // Asked for, the file is watched: a save reloads.
    app.sendRequest(main);
    QVERIFY(
        lumarinWaitFor([&] { return app.answerIndex(main) >= 0; }, LumarinTestTimeout::EventMs));

    // Each reload's report, as an app that keeps the state sends it; the status line (printed
    // into a pipe with the first frames after a report) says what was kept.
    const int version = app.dataStreamVersion();
    const QUrl url = QUrl::fromLocalFile(main);
    const struct
    {
        quint32 kept, skipped;
        bool reported;
        const char *says;
    } reloads[] = { { 4, 2, true, ", kept 4 values (skipped 2)\n" },
                    { 1, 0, true, ", kept 1 value\n" },
                    { 0, 0, true, " ms\n" },
                    { 3, 0, false, " ms\n" } };
    QByteArray contents = "import QtQuick 2.0\nItem {}\n";
    int reload = 1;
    for (const auto &step : reloads) {
        contents += "// another save\n";
        QVERIFY(lumarinWriteFile(main, contents));
        QVERIFY(lumarinWaitFor([&] { return loads() == reload + 1; }, LumarinTestTimeout::EventMs));
        if (step.reported) {
            app.sendMessage(QLumarinProtocol::encode<QLumarinProtocol::StateKept>(
                version, step.kept, step.skipped));
        }
        app.sendMessage(QLumarinProtocol::encode<QLumarinProtocol::SceneShown>(
            version, url, true, quint64(80000), qint8(QLumarinProtocol::Load)));
        app.sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Fps>(
            version, FpsInfo { 30, 1, 2, 40, 30, 1, 2, 40 }));
        QVERIFY(client.waitForOutput(QStringLiteral(" files | reloaded "),
                                     LumarinTestTimeout::EventMs, reload));
        const QString output = client.standardOutput();
        const QString line = output.mid(output.lastIndexOf(QLatin1String("lumarin: ")));
        QVERIFY2(line.endsWith(QLatin1String(step.says)), qPrintable(line));
        ++reload;
    }
    QVERIFY(!client.standardOutput().contains(QLatin1String("does not understand")));
}

QTEST_GUILESS_MAIN(tst_LumarinKeepState)

#include "tst_lumarinkeepstate.moc"
