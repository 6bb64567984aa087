// Faults at the app's end, end to end: a real host with the plugin and real clients (the
// harness's client, the lumarin client process, and the harness's fake app in front of the
// client). A deep scene, a port already taken, and odd values on the wire.
#include "lumarintestharness.h"

#include <QtCore/qdatastream.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtCore/qtemporarydir.h>
#include <QtNetwork/qtcpserver.h>
#include <QtTest/qtest.h>

#include <signal.h>

namespace {

QUrl virtualUrl(const QString &name)
{
    return QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QLatin1Char('/') + name);
}

// The lumarin client serving the fake app a project of one main file.
bool startOnFakeApp(QLumarinTestApp *app, QLumarinTestClientProcess *client, const QString &main)
{
    return lumarinWriteFile(main, "import QtQuick 2.0\nItem {}\n") && app->listen()
        && client->start({ QStringLiteral("connect"), QStringLiteral("--json"),
                           QStringLiteral("127.0.0.1:%1").arg(app->port()), main })
        && app->waitForClient();
}

// A chain of `depth` items, each the only child of the one before. (Made at run time: Qt's
// compiler recurses once a level of a file's nesting.)
QByteArray chainScene(int depth)
{
    return "import QtQuick 2.0\n"
           "Item {\n"
           "    id: root\n"
           "    Component { id: link; Item {} }\n"
           "    Component.onCompleted: {\n"
           "        var parent = root\n"
           "        for (var i = 0; i < "
        + QByteArray::number(depth)
        + "; ++i)\n"
          "            parent = link.createObject(parent)\n"
          "        console.log(\"chain: deepest\")\n"
          "    }\n"
          "}\n";
}

// The host's peak memory after a chain of items is shown and shown again, kept or not.
qint64 peakAfterReload(const QString &dir, bool keeping)
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    if (!lumarinStartConnected(host, client))
        return -1;
    quint32 flags = QLumarinProtocol::SceneShownReports;
    if (keeping)
        flags |= QLumarinProtocol::KeepState;
    client.sendRaw(
        QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(client.dataStreamVersion(), flags));
    client.serve(QLumarinTestClient::virtualRoot(), dir);
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    if (!client.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::StartMs)
        || !host.output().contains(QLatin1String("chain: deepest"))) {
        qWarning().noquote() << host.output().right(2000);
        return -1;
    }
    client.sendRerun();
    if (!client.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::StartMs))
        return -1;
    return lumarinPeakMemory(host.processId());
}

// A scene that logs all the time, and whose text the user "typed" after it started.
const QByteArray s_typingScene
    = "import QtQuick 2.0\n"
      "Item {\n"
      "    width: 100; height: 100\n"
      "    TextInput { id: input; text: \"made\" }\n"
      "    Timer {\n"
      "        interval: 1; running: true\n"
      "        onTriggered: { input.text = \"typed\"; console.log(\"typed\") }\n"
      "    }\n"
      "    Timer { interval: 20; running: true; repeat: true; onTriggered: "
      "console.log(\"tick\") }\n"
      "}\n";

void subscribe(QLumarinTestClient &client, quint32 flags)
{
    client.sendRaw(
        QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(client.dataStreamVersion(), flags));
}

// A first client subscribed to everything shows the typing scene, written into dir, until the
// user typed, and leaves without a word (its connection closes); then the next one connects
// and serves the same.
bool showTypedAndLeave(QLumarinTestHost &host, const QString &dir, QLumarinTestClient *next)
{
    if (!lumarinWriteFile(dir + QStringLiteral("/main.qml"), s_typingScene))
        return false;
    {
        QLumarinTestClient first;
        if (!lumarinStartConnected(host, first))
            return false;
        subscribe(first,
                  QLumarinProtocol::ConsoleMessages | QLumarinProtocol::SceneShownReports
                      | QLumarinProtocol::KeepState);
        first.serve(QLumarinTestClient::virtualRoot(), dir);
        first.sendLoad(virtualUrl(QStringLiteral("main.qml")));
        if (!first.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::StartMs)
            || !host.waitForOutput(QStringLiteral("typed")))
            return false;
    }
    if (!next->connectToHost(host.port()))
        return false;
    next->serve(QLumarinTestClient::virtualRoot(), dir);
    return true;
}

} // namespace

class tst_LumarinAppFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nextConnectionGetsOnlyBaseKinds();
    void nextConnectionStartsWithoutKeptState();
    void refusedSecondClientLeavesTheFirstSubscribed();
    void secondClientIsToldTheAppHasOne();
    void stoppedClientCostsTheAppLittle();
    void deepTreeKeptInLinearMemory();
    void hostPortTaken();
    void zoomBoundsAsTheWireHasThem_data();
    void zoomBoundsAsTheWireHasThem();
    void pathWithANulIsRefused();
    void jsonLinesAreUtf8();
};

// A client that leaves without a word takes its subscription along: the next connection, which
// never subscribes, gets only what the base protocol has, while the scene goes on logging and
// is shown anew.
void tst_LumarinAppFaults::nextConnectionGetsOnlyBaseKinds()
{
    QTemporaryDir dir;
    QLumarinTestHost host;
    QLumarinTestClient next;
    QVERIFY(showTypedAndLeave(host, dir.path(), &next));
    next.sendRerun();
    QVERIFY(next.waitForPacket(QLumarinProtocol::Fps, nullptr, LumarinTestTimeout::StartMs));
    QVERIFY(next.waitForPacket(QLumarinProtocol::Fps));
    QByteArray kinds;
    for (const QLumarinTestClient::Packet &packet : next.received()) {
        if (packet.kind != QLumarinProtocol::Fps && packet.kind != QLumarinProtocol::Request
            && !kinds.contains(char('0' + packet.kind)))
            kinds += char('0' + packet.kind);
    }
    QVERIFY2(kinds.isEmpty(), kinds.constData());
}

// Nor does the next connection's first scene get what the user did in the one before, even when
// it keeps the state too.
void tst_LumarinAppFaults::nextConnectionStartsWithoutKeptState()
{
    QTemporaryDir dir;
    QLumarinTestHost host;
    QLumarinTestClient next;
    QVERIFY(showTypedAndLeave(host, dir.path(), &next));
    subscribe(next, QLumarinProtocol::SceneShownReports | QLumarinProtocol::KeepState);
    next.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(next.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::StartMs));
    for (const QLumarinTestClient::Packet &packet : next.received(QLumarinProtocol::StateKept)) {
        QDataStream in(packet.raw);
        in.setVersion(next.dataStreamVersion());
        qint8 kind = 0;
        quint32 kept = 0;
        in >> kind >> kept;
        QCOMPARE(kept, quint32(0));
    }
    // The same client's reload does keep what the user did meanwhile.
    next.sendRerun();
    QVERIFY(next.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::StartMs));
    QVERIFY(!next.received(QLumarinProtocol::StateKept).isEmpty());
}

// The client stopped (SIGSTOP) while the scene logs as fast as the app forwards messages: what
// waits for the client in the app stays small, since messages are dropped once the connection
// backs up; resumed, the client gets their count and messages again.
// Each message names its file, in a folder deep enough that a message costs the connection
// kilobytes and the host's output a few bytes.
void tst_LumarinAppFaults::stoppedClientCostsTheAppLittle()
{
    QTemporaryDir dir;
    QString deep = QFileInfo(dir.path()).canonicalFilePath();
    for (int i = 0; i < 14; ++i)
        deep += QLatin1Char('/') + QString(250, QLatin1Char('a' + i));
    const QString main = deep + QStringLiteral("/main.qml");
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(lumarinWriteFile(
        main,
        "import QtQuick 2.0\n"
        "Item {\n"
        "    property int round: 0\n"
        "    Timer { interval: 1; running: true; repeat: true\n"
        "            onTriggered: { for (var i = 0; i < 10; ++i) console.log(\"f\") } }\n"
        "    Timer { interval: 1000; running: true; repeat: true\n"
        "            onTriggered: { round += 1; console.warn(\"round \" + round) } }\n"
        "}\n"));
    QLumarinTestHost host;
    QVERIFY(host.start());
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("connect"), QStringLiteral("--json"),
                           QStringLiteral("127.0.0.1:%1").arg(host.port()), main }));
    QVERIFY(host.waitForOutput(QStringLiteral("round 2"), LumarinTestTimeout::StartMs));
    QVERIFY(!client.waitForEvent(QStringLiteral("output")).isEmpty());

    QCOMPARE(::kill(pid_t(client.processId()), SIGSTOP), 0);
    // The system's buffers take the first megabytes: measure once they are full.
    const bool filled = host.waitForOutput(QStringLiteral("round 5"));
    const qint64 before = lumarinPeakMemory(host.processId());
    const bool waited = host.waitForOutput(QStringLiteral("round 13"), LumarinTestTimeout::StartMs);
    const qint64 after = lumarinPeakMemory(host.processId());
    QCOMPARE(::kill(pid_t(client.processId()), SIGCONT), 0);
    QVERIFY(filled && waited);
    qInfo("the app's peak grew by %lld MB in 8 s", (after - before) / 1000000);
    QVERIFY2(after - before < 16 * 1000 * 1000, qPrintable(QString::number(after - before)));
    // Resumed: the messages of the stall arrive as one count (some 5,000 a second), and more
    // messages follow.
    const QJsonObject count = client.waitForEvent(
        QStringLiteral("warning"),
        [&](const QJsonObject &event) {
            const QString text = event.value(QLatin1String("message")).toString();
            return text.endsWith(QLatin1String(" messages dropped"))
                && text.section(QLatin1Char(' '), 0, 0).toInt() >= 10000;
        },
        LumarinTestTimeout::StartMs);
    QVERIFY(!count.isEmpty());
    QVERIFY(!client.waitForEvent(QStringLiteral("output")).isEmpty());
}

// Qt's server turns a second client away while one is connected: the first one's subscription
// goes on.
void tst_LumarinAppFaults::refusedSecondClientLeavesTheFirstSubscribed()
{
    QTemporaryDir dir;
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("main.qml")), s_typingScene));
    QLumarinTestHost host;
    QLumarinTestClient first;
    QVERIFY(lumarinStartConnected(host, first));
    subscribe(first, QLumarinProtocol::ConsoleMessages);
    first.serve(QLumarinTestClient::virtualRoot(), dir.path());
    first.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(first.waitForPacket(QLumarinProtocol::ConsoleMessage, nullptr,
                                LumarinTestTimeout::StartMs));
    QLumarinTestClient second;
    QVERIFY(!second.connectToHost(host.port(), 2000));
    QVERIFY(host.output().contains(QLatin1String("Another client is already connected")));
    const int before = first.received(QLumarinProtocol::ConsoleMessage).size();
    QVERIFY(lumarinWaitFor(
        [&] { return first.received(QLumarinProtocol::ConsoleMessage).size() > before + 10; },
        LumarinTestTimeout::EventMs));
}

// A lumarin connect to an app that already has a client says so instead of telling the user to
// start the app, and keeps trying: once the first client leaves, it is the app's client.
void tst_LumarinAppFaults::secondClientIsToldTheAppHasOne()
{
    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QVERIFY(lumarinWriteFile(main, "import QtQuick 2.0\nItem {}\n"));
    QLumarinTestHost host;
    QScopedPointer<QLumarinTestClient> first(new QLumarinTestClient);
    QVERIFY(lumarinStartConnected(host, *first));
    QLumarinTestClientProcess second;
    QVERIFY(second.start(
        { QStringLiteral("connect"), QStringLiteral("127.0.0.1:%1").arg(host.port()), main }));
    const QString told = QStringLiteral("the app at 127.0.0.1:%1 already has a client: stop that "
                                        "one first")
                             .arg(host.port());
    QVERIFY2(second.waitForOutput(told), qPrintable(second.standardOutput()));
    QVERIFY(host.output().contains(QLatin1String("Another client is already connected")));
    QVERIFY(!second.standardOutput().contains(QLatin1String("start it with")));
    QVERIFY(second.isRunning());
    first.reset();
    QVERIFY2(second.waitForOutput(QStringLiteral("connected to")),
             qPrintable(second.standardOutput()));
}

// Keeping the state of a chain of 10,000 nested items costs the app a few MB, not the square of
// the depth (over 2 GB before).
void tst_LumarinAppFaults::deepTreeKeptInLinearMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's quarantine and padding swamp the footprint this compares");
#endif
    QTemporaryDir dir;
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("main.qml")), chainScene(10000)));
    const qint64 plain = peakAfterReload(dir.path(), false);
    QVERIFY(plain > 0);
    const qint64 kept = peakAfterReload(dir.path(), true);
    QVERIFY(kept > 0);
    qInfo("peak without keeping %lld MB, with %lld MB", plain / 1000000, kept / 1000000);
    QVERIFY2(
        kept < plain + 32 * 1000 * 1000,
        qPrintable(QStringLiteral("%1 MB against %2 MB").arg(kept / 1000000).arg(plain / 1000000)));
}

// lumarin-host --port P with P taken ends at once with a word and a status, instead of waiting
// for ever for a client that cannot come.
void tst_LumarinAppFaults::hostPortTaken()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QTemporaryDir home;
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    host.setProcessEnvironment(env);
    host.start(QLumarinTestHost::defaultProgram(),
               { QStringLiteral("--port"), QString::number(taken.serverPort()) });
    QVERIFY(host.waitForStarted());
    QVERIFY2(lumarinWaitFor([&] { return host.state() == QProcess::NotRunning; },
                            LumarinTestTimeout::EventMs),
             "the host waits for a client on a port it could not take");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 5);
    const QString output = QString::fromLocal8Bit(host.readAllStandardError());
    QVERIFY2(
        output.contains(QStringLiteral("lumarin-host: cannot listen for the client on port %1: "
                                       "it is already in use")
                            .arg(taken.serverPort())),
        qPrintable(output));
}

// The service reads the factor as a float: a bound is compared as the float the client sent, so
// 0.01 and 100 themselves are applied.
void tst_LumarinAppFaults::zoomBoundsAsTheWireHasThem_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("applied");
    QTest::newRow("0.01") << 0.01 << true;
    QTest::newRow("100") << 100.0 << true;
    QTest::newRow("0.009") << 0.009 << false;
    QTest::newRow("101") << 101.0 << false;
}

void tst_LumarinAppFaults::zoomBoundsAsTheWireHasThem()
{
    QFETCH(double, factor);
    QFETCH(bool, applied);
    QTemporaryDir dir;
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("main.qml")),
                             "import QtQuick 2.0\nRectangle { width: 40; height: 30 }\n"));
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client));
    client.serve(QLumarinTestClient::virtualRoot(), dir.path());
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(client.waitForRenderedFrames(nullptr, LumarinTestTimeout::StartMs));
    client.sendZoom(factor);
    // Each zoom uses the factor stored when it runs: the next second's statistics come after
    // it. A zero factor is always refused: its Error follows the one for the factor tried.
    QVERIFY(client.waitForPacket(QLumarinProtocol::Fps));
    client.sendZoom(0);
    QLumarinTestClient::Packet error;
    QVERIFY(client.waitForPacket(QLumarinProtocol::Error, &error));
    QVERIFY2(error.text.startsWith(QLatin1String("Zooming with factor: 0 ")) == applied,
             qPrintable(error.text));
}

// A Request for a path with a NUL inside is refused: the system would open the name cut at the
// NUL, which the app did not ask for.
void tst_LumarinAppFaults::pathWithANulIsRefused()
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString main = root + QStringLiteral("/main.qml");
    QLumarinTestApp app;
    QLumarinTestClientProcess client;
    QVERIFY(startOnFakeApp(&app, &client, main));
    const QString cut = main + QChar(0) + QStringLiteral(".secret");
    app.sendRequest(cut);
    QVERIFY(lumarinWaitFor([&] { return app.answerIndex(cut) >= 0; }, LumarinTestTimeout::EventMs));
    QCOMPARE(app.received().at(app.answerIndex(cut)).kind, qint8(QLumarinProtocol::Error));
}

// Every --json line is valid UTF-8: half of a surrogate pair in a path the app asks for comes
// out as U+FFFD, not as an escape that no reader can decode.
void tst_LumarinAppFaults::jsonLinesAreUtf8()
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString main = root + QStringLiteral("/main.qml");
    QLumarinTestApp app;
    QLumarinTestClientProcess client;
    QVERIFY(startOnFakeApp(&app, &client, main));
    const QString lone = root + QStringLiteral("/half") + QChar(0xd800) + QStringLiteral(".qml");
    app.sendRequest(lone);
    const QString shown = root + QStringLiteral("/half") + QChar(QChar::ReplacementCharacter)
        + QStringLiteral(".qml");
    QVERIFY(!client
                 .waitForEvent(QStringLiteral("served"),
                               [&](const QJsonObject &event) {
                                   return event.value(QLatin1String("path")).toString() == shown;
                               })
                 .isEmpty());
    const QByteArray output = client.standardOutputBytes();
    QCOMPARE(QString::fromUtf8(output).toUtf8(), output);
    QVERIFY2(!output.toLower().contains("\\ud8"), output.constData());
}

QTEST_GUILESS_MAIN(tst_LumarinAppFaults)
#include "tst_lumarinappfaults.moc"
