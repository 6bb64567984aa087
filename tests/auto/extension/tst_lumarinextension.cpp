#include "service/qlumarinconsoleforwarder.h"
#include <lumarintestfiles.h>
#include <lumarintestharness.h>

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

// The protocol's opt-in extension end to end: a real host with the plugin, the harness's client
// or the real `lumarin` client, and the plugin built without the extension for the fallback.
class tst_LumarinExtension : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void consoleMessagesFromEveryThread();
    void sceneReports();
    void stateKeptOnlyWhenAsked();
    void floodIsBounded();
    void baseProtocolClientSeesTheSameStream();
    void clientWithTheExtension();
    void clientFallsBack_data();
    void clientFallsBack();
    void commandsAreNotAvailable();
};

namespace {

// A loop of 100,000 console.log takes a fraction of a second, and half a minute under the
// sanitizers.
const int s_floodTimeoutMs = 240000;

QString scene()
{
    return QStringLiteral(LUMARIN_TEST_DATA "/scene");
}

QUrl virtualUrl(const QString &file)
{
    return QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QLatin1Char('/') + file);
}

void subscribe(QLumarinTestClient &client, quint32 flags)
{
    client.sendSubscribe(flags);
}

struct Console
{
    quint8 type = 0;
    QString category, text, file;
    qint32 line = 0, column = 0;
    quint32 dropped = 0;
};

struct Shown
{
    QUrl url;
    bool ok = false;
    quint64 microseconds = 0;
    qint8 cause = 0;
};

Console consoleMessage(const QLumarinTestClient &client, const QByteArray &raw)
{
    const auto fields = QLumarinProtocol::decode<QLumarinProtocol::ConsoleMessage>(
        client.dataStreamVersion(), raw);
    if (!fields)
        return Console {};
    return std::apply([](auto... field) { return Console { field... }; }, *fields);
}

QList<Console> consoleMessages(const QLumarinTestClient &client)
{
    QList<Console> messages;
    for (const QLumarinTestClient::Packet &packet :
         client.received(QLumarinProtocol::ConsoleMessage)) {
        messages.append(consoleMessage(client, packet.raw));
    }
    return messages;
}

QList<Shown> reportsOf(const QLumarinTestClient &client)
{
    QList<Shown> reports;
    for (const QLumarinTestClient::Packet &packet : client.received(QLumarinProtocol::SceneShown)) {
        const auto fields = QLumarinProtocol::decode<QLumarinProtocol::SceneShown>(
            client.dataStreamVersion(), packet.raw);
        reports.append(fields
                           ? std::apply([](auto... field) { return Shown { field... }; }, *fields)
                           : Shown {});
    }
    return reports;
}

const Console *findMessage(const QList<Console> &messages, const QString &needle)
{
    for (const Console &m : messages) {
        if (m.text.contains(needle))
            return &m;
    }
    return nullptr;
}

QList<QJsonObject> eventsNamed(const QList<QJsonObject> &events, const QString &name)
{
    QList<QJsonObject> named;
    for (const QJsonObject &event : events) {
        if (event.value(QLatin1String("event")).toString() == name)
            named.append(event);
    }
    return named;
}

int outputCount(const QList<QJsonObject> &events, const QString &text)
{
    int count = 0;
    for (const QJsonObject &event : eventsNamed(events, QStringLiteral("output")))
        count += event.value(QLatin1String("text")).toString() == text;
    return count;
}

} // namespace

void tst_LumarinExtension::consoleMessagesFromEveryThread()
{
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.environment << QStringLiteral("QML_IMPORT_TRACE=1");
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    subscribe(client, QLumarinProtocol::ConsoleMessages | QLumarinProtocol::SceneShownReports);
    client.serve(QLumarinTestClient::virtualRoot(), scene());
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));

    QList<Console> messages;
    const QString later = virtualUrl(QStringLiteral("Later.qml")).toString();
    QVERIFY(lumarinWaitFor(
        [&] {
            messages = consoleMessages(client);
            return findMessage(messages, QStringLiteral("from the gui thread"))
                && findMessage(messages, QStringLiteral("from a worker thread"))
                && findMessage(messages, QStringLiteral("the asynchronous loader is done"))
                // The loader thread's import trace names the file: "QQmlImports(URL)::step"
                // from Qt 5, "step: URL ..." from Qt 6.
                && (findMessage(messages, QStringLiteral("QQmlImports(%1)").arg(later))
                    || findMessage(messages, QStringLiteral(": %1 ").arg(later)));
        },
        LumarinTestTimeout::StartMs));

    const Console *gui = findMessage(messages, QStringLiteral("from the gui thread"));
    QCOMPARE(gui->type, quint8(QLumarinProtocol::DebugMessage));
    QCOMPARE(gui->category, QStringLiteral("qml"));
    QCOMPARE(gui->text, QStringLiteral("from the gui thread"));
    QCOMPARE(gui->file, virtualUrl(QStringLiteral("main.qml")).toString());
    QCOMPARE(gui->line, 9);
    const Console *worker = findMessage(messages, QStringLiteral("from a worker thread"));
    QCOMPARE(worker->type, quint8(QLumarinProtocol::WarningMessage));
    QCOMPARE(worker->category, QStringLiteral("js"));
    QCOMPARE(worker->file, virtualUrl(QStringLiteral("worker.js")).toString());
    QCOMPARE(worker->line, 2);
    QCOMPARE(findMessage(messages, QStringLiteral("the asynchronous loader is done"))->type,
             quint8(QLumarinProtocol::InfoMessage));
    // Nothing was dropped, and the app still printed everything itself.
    for (const Console &m : messages)
        QCOMPARE(m.dropped, 0u);
    QVERIFY(host.waitForOutput(QStringLiteral("js: from a worker thread")));
    QVERIFY(host.output().contains(QLatin1String("qml: from the gui thread")));
}

void tst_LumarinExtension::sceneReports()
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client));
    subscribe(client, QLumarinProtocol::SceneShownReports);
    client.serve(QLumarinTestClient::virtualRoot(), scene());

    client.sendLoad(virtualUrl(QStringLiteral("broken.qml")));
    QVERIFY(
        client.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::StartMs));
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(
        client.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::StartMs));
    client.sendRerun();
    QVERIFY(
        client.waitForPacket(QLumarinProtocol::SceneShown, nullptr, LumarinTestTimeout::EventMs));

    const QList<Shown> reports = reportsOf(client);
    QCOMPARE(reports.size(), 3);
    QCOMPARE(reports.at(0).url, virtualUrl(QStringLiteral("broken.qml")));
    QVERIFY(!reports.at(0).ok);
    QCOMPARE(reports.at(0).cause, qint8(QLumarinProtocol::Load));
    // A failure is reported after the Error that says why.
    QVERIFY(client.received(QLumarinProtocol::Error)
                .first()
                .text.contains(QLatin1String("NoSuchType is not a type")));
    QCOMPARE(reports.at(1).url, virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(reports.at(1).ok);
    QCOMPARE(reports.at(1).cause, qint8(QLumarinProtocol::Load));
    // The load fetched its files from this client before the first frame.
    QVERIFY(reports.at(1).microseconds > 0);
    QCOMPARE(reports.at(2).url, virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(reports.at(2).ok);
    QCOMPARE(reports.at(2).cause, qint8(QLumarinProtocol::Rerun));
    qInfo("first frame after the load: %.1f ms, after the rerun: %.1f ms",
          reports.at(1).microseconds / 1000.0, reports.at(2).microseconds / 1000.0);

    // Unsubscribed, a rerun goes unreported.
    subscribe(client, 0);
    client.sendRerun();
    QVERIFY(client.waitForPacket(QLumarinProtocol::Fps, nullptr, LumarinTestTimeout::EventMs));
    QVERIFY(client.waitForPacket(QLumarinProtocol::Fps, nullptr, LumarinTestTimeout::EventMs));
    QCOMPARE(reportsOf(client).size(), 3);
}

// StateKept goes only to a client that subscribed with KeepState, once a reload, before the
// reload's SceneShown; other subscriptions see none.
void tst_LumarinExtension::stateKeptOnlyWhenAsked()
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client));
    client.serve(QLumarinTestClient::virtualRoot(), scene());
    const auto kinds = [&client]() {
        QByteArray kinds;
        for (const QLumarinTestClient::Packet &packet : client.received()) {
            if (packet.kind == QLumarinProtocol::SceneShown
                || packet.kind == QLumarinProtocol::StateKept)
                kinds.append(char('0' + packet.kind - QLumarinProtocol::SceneShown));
        }
        return kinds; // '0' a scene report, '1' a state report
    };
    const auto reload = [&client](bool load) {
        const int reports = client.received(QLumarinProtocol::SceneShown).size();
        if (load)
            client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
        else
            client.sendRerun();
        QTRY_VERIFY_WITH_TIMEOUT(client.received(QLumarinProtocol::SceneShown).size() > reports,
                                 LumarinTestTimeout::StartMs);
    };

    subscribe(client, QLumarinProtocol::SceneShownReports | QLumarinProtocol::ConsoleMessages);
    reload(true);
    reload(false);
    client.sendClearCache();
    reload(true);
    QCOMPARE(kinds(), QByteArray("000"));

    // With the console too, both reports queue behind the messages, in order.
    subscribe(client,
              QLumarinProtocol::SceneShownReports | QLumarinProtocol::KeepState
                  | QLumarinProtocol::ConsoleMessages);
    reload(false);
    reload(true);
    QCOMPARE(kinds(),
             QByteArray("000"
                        "10"
                        "10"));
    const QByteArray last = client.received(QLumarinProtocol::StateKept).constLast().raw;
    const auto report
        = QLumarinProtocol::decode<QLumarinProtocol::StateKept>(client.dataStreamVersion(), last);
    QVERIFY(report);
    QCOMPARE(last.size(), 9); // nothing after the two counts
    QCOMPARE(std::get<0>(*report), 0u); // nothing was changed in the scene
    QCOMPARE(std::get<1>(*report), 0u);

    subscribe(client, QLumarinProtocol::SceneShownReports);
    reload(false);
    QCOMPARE(kinds(),
             QByteArray("000"
                        "10"
                        "10"
                        "0"));
}

void tst_LumarinExtension::floodIsBounded()
{
    struct Run
    {
        qint64 loopMs = 0;
        qint64 peakKiB = 0;
        quint64 sent = 0;
        quint64 dropped = 0;
    };
    const auto flood = [](bool subscribed, Run *run) {
        QLumarinTestHost host;
        QLumarinTestClient client;
        QVERIFY(lumarinStartConnected(host, client));
        if (subscribed)
            subscribe(client, QLumarinProtocol::ConsoleMessages);
        client.serve(QLumarinTestClient::virtualRoot(), scene());
        client.sendLoad(virtualUrl(QStringLiteral("flood.qml")));
        QVERIFY(host.waitForOutput(QStringLiteral("flood done in "), s_floodTimeoutMs));
        const QString output = host.output();
        const int at = output.indexOf(QLatin1String("flood done in ")) + 14;
        run->loopMs = output.mid(at, output.indexOf(QLatin1Char(' '), at) - at).toLongLong();
        run->peakKiB = lumarinPeakMemory(host.processId()) / 1024;
        if (!subscribed)
            return;
        // Every message of the loop is either sent or counted. Read each packet once: a
        // sanitizer build sends them all.
        int read = 0;
        bool reported = false;
        QVERIFY(lumarinWaitFor(
            [&] {
                const QList<QLumarinTestClient::Packet> packets = client.received();
                for (; read < packets.size(); ++read) {
                    if (packets.at(read).kind != QLumarinProtocol::ConsoleMessage)
                        continue;
                    const Console m = consoleMessage(client, packets.at(read).raw);
                    run->dropped += m.dropped;
                    // The report half a second later goes out again.
                    if (m.text.startsWith(QLatin1String("flood done in ")))
                        reported = true;
                    else if (m.text.startsWith(QLatin1String("flood ")))
                        ++run->sent;
                }
                return reported && run->sent + run->dropped == 100000;
            },
            LumarinTestTimeout::EventMs));
    };
    Run plain;
    Run subscribed;
    flood(false, &plain);
    if (QTest::currentTestFailed())
        return;
    flood(true, &subscribed);
    if (QTest::currentTestFailed())
        return;
    qInfo("flood of 100000 console.log: loop %lld ms with a subscribed client, %lld ms without; "
          "peak memory %lld KiB with, %lld KiB without; %llu sent, %llu dropped",
          subscribed.loopMs, plain.loopMs, subscribed.peakKiB, plain.peakKiB, subscribed.sent,
          subscribed.dropped);
    // At most the burst and what the rate lets through while the loop runs goes out; the rest
    // is counted, and the app holds no more than a few queued messages' worth of memory.
    // The report comes half a second after the loop; the rate refills meanwhile.
    const qint64 allowed = QLumarinConsoleForwarder::s_burst
        + QLumarinConsoleForwarder::s_ratePerSecond * (subscribed.loopMs + 1000) / 1000;
    QVERIFY2(qint64(subscribed.sent) <= allowed, qPrintable(QString::number(subscribed.sent)));
    // A loop faster than the rate (any but a sanitizer build) has messages dropped.
    if (allowed < 100000)
        QVERIFY(subscribed.dropped > 0);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds on to freed memory for a while, so only a plain build shows what
    // the app keeps.
    if (plain.peakKiB > 0)
        QVERIFY2(subscribed.peakKiB < plain.peakKiB + 32 * 1024,
                 qPrintable(QStringLiteral("%1 KiB").arg(subscribed.peakKiB - plain.peakKiB)));
#endif
}

void tst_LumarinExtension::baseProtocolClientSeesTheSameStream()
{
    // The same session against the plugin and against one built without the extension: a
    // client that never subscribes gets the same packets from both, though the scene prints.
    // (One thread asks for files here, so the order of the Requests is the same too.)
    const auto session = [](bool extension, QByteArrayList *packets) {
        QLumarinTestHost host;
        QLumarinTestHost::Options options;
        if (!extension) {
            options.environment << QStringLiteral("QT_PLUGIN_PATH=")
                    + QStringLiteral(LUMARIN_PLUGINS_WITHOUT_EXTENSION);
        }
        QLumarinTestClient client;
        QVERIFY(lumarinStartConnected(host, client, options));
        client.serve(QLumarinTestClient::virtualRoot(), scene());
        client.sendLoad(virtualUrl(QStringLiteral("broken.qml")));
        QVERIFY(
            client.waitForPacket(QLumarinProtocol::Error, nullptr, LumarinTestTimeout::StartMs));
        client.sendLoad(virtualUrl(QStringLiteral("printing.qml")));
        QVERIFY(host.waitForOutput(QStringLiteral("qml: warning"), LumarinTestTimeout::StartMs));
        client.sendRerun();
        // Once the rerun's scene renders, nothing else is asked for.
        QVERIFY(client.waitForPacket(QLumarinProtocol::Fps, nullptr, LumarinTestTimeout::EventMs));
        QVERIFY(client.waitForPacket(QLumarinProtocol::Fps, nullptr, LumarinTestTimeout::EventMs));
        client.sendRaw(QByteArray(1, char(QLumarinProtocol::ConsoleMessage)));
        QVERIFY(client.waitForPacket(QLumarinProtocol::Error));
        const QString pluginRoot = extension ? QStringLiteral(LUMARIN_PLUGIN_ROOT)
                                             : QStringLiteral(LUMARIN_PLUGINS_WITHOUT_EXTENSION);
        for (const QLumarinTestClient::Packet &packet : client.received()) {
            // Statistics carry times: only their form can be the same.
            if (packet.kind == QLumarinProtocol::Fps) {
                QCOMPARE(packet.raw.size(), 17);
            } else if (packet.kind == QLumarinProtocol::Request
                       && packet.text.startsWith(pluginRoot)) {
                // The two plugins live in folders of their own, which the host looks into.
                packets->append(QLumarinProtocol::encode<QLumarinProtocol::Request>(
                    client.dataStreamVersion(),
                    QStringLiteral("<plugins>") + packet.text.mid(pluginRoot.size())));
            } else {
                packets->append(packet.raw);
            }
        }
    };
    QByteArrayList base;
    QByteArrayList extended;
    session(false, &base);
    if (QTest::currentTestFailed())
        return;
    session(true, &extended);
    QCOMPARE(extended, base);
    QVERIFY(base.size() >= 4); // Requests, the two Errors
}

void tst_LumarinExtension::clientWithTheExtension()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"),
                           dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForOutput(QStringLiteral("\"event\":\"reloaded\""),
                                 LumarinTestTimeout::StartMs));
    QVERIFY(client.waitForOutput(QStringLiteral("js: from a worker thread")));

    // A save: its reload is measured from the save to the first frame.
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("Later.qml")),
                             "import QtQuick 2.12\nItem {\n    Component.onCompleted: "
                             "console.info(\"the asynchronous loader is done\")\n}\n"));
    QVERIFY(client.waitForOutput(QStringLiteral("\"event\":\"reloaded\""),
                                 LumarinTestTimeout::EventMs, 2));
    // The asynchronous Loader finishes after the first frame, unless a rerun comes first.
    QVERIFY(client.waitForOutput(QStringLiteral("the asynchronous loader is done"),
                                 LumarinTestTimeout::EventMs, 2));
    // r is a reload of its own.
    client.writeLine("r");
    QVERIFY(client.waitForOutput(QStringLiteral("\"event\":\"reloaded\""),
                                 LumarinTestTimeout::EventMs, 3));
    QVERIFY(client.waitForOutput(QStringLiteral("the asynchronous loader is done"),
                                 LumarinTestTimeout::EventMs, 3));
    client.writeLine("q");
    QVERIFY(client.waitForFinished(LumarinTestTimeout::EventMs));

    const QList<QJsonObject> events = client.events();
    const QList<QJsonObject> reloads = eventsNamed(events, QStringLiteral("reload"));
    QCOMPARE(reloads.size(), 2);
    QCOMPARE(reloads.at(0).value(QLatin1String("files")).toArray().size(), 1);
    QCOMPARE(reloads.at(1).value(QLatin1String("cause")).toString(), QStringLiteral("rerun"));
    const QList<QJsonObject> reloaded = eventsNamed(events, QStringLiteral("reloaded"));
    for (const QJsonObject &event : reloaded) {
        QVERIFY(event.value(QLatin1String("ok")).toBool());
        QVERIFY(event.value(QLatin1String("appMs")).toDouble() > 0);
        // The client's part comes on top of the app's.
        QVERIFY(event.value(QLatin1String("ms")).toDouble() + 1
                > event.value(QLatin1String("appMs")).toDouble());
    }

    // Each message once, though the app printed it on its standard error too, and what the
    // app printed before the client subscribed still shows.
    QCOMPARE(outputCount(events, QStringLiteral("qml: from the gui thread")), 3);
    QCOMPARE(outputCount(events, QStringLiteral("qml: the asynchronous loader is done")), 3);
    QCOMPARE(outputCount(events,
                         QStringLiteral("QML debugging is enabled. Only use this in a safe "
                                        "environment.")),
             1);
    QVERIFY(!client.standardOutput().contains(QLatin1String("Invalid command")));
}

void tst_LumarinExtension::clientFallsBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("scene") << QStringLiteral("main.qml") << 0 << QStringLiteral("rendered ");
    QTest::newRow("broken scene") << QStringLiteral("broken.qml") << 1
                                  << QStringLiteral("NoSuchType is not a type");
}

void tst_LumarinExtension::clientFallsBack()
{
    QFETCH(QString, file);
    QFETCH(int, status);
    QFETCH(QString, expected);

    // `run` with an app whose service answers the Subscribe with "Invalid command: 11": the
    // app's output comes from its standard error, --once ends as the statistics say.
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start(
        { QStringLiteral("run"), QStringLiteral("--once"), dir.filePath(file), QStringLiteral("--"),
          QStringLiteral(LUMARIN_TEST_DATA "/withoutextension.sh") },
        { QStringLiteral("LUMARIN_PLUGINS_WITHOUT_EXTENSION=" LUMARIN_PLUGINS_WITHOUT_EXTENSION),
          QStringLiteral("LUMARIN_WRAPPED_HOST=") + QLumarinTestHost::defaultProgram() }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    const QString output = client.standardOutput();
    QVERIFY2(output.contains(expected), qPrintable(output));
    QCOMPARE(client.exitCode(), status);
    QVERIFY(!output.contains(QLatin1String("Invalid command")));
    QVERIFY(!output.contains(QLatin1String("rendered the scene")));
    if (status == 0) {
        QRegularExpression frames(QStringLiteral("rendered \\d+ frames"));
        QVERIFY(frames.match(output).hasMatch());
        QCOMPARE(output.count(QLatin1String("app| qml: from the gui thread")), 1);
    }

    // `connect` to such an app says where the app's output is.
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.environment << QStringLiteral("QT_PLUGIN_PATH=" LUMARIN_PLUGINS_WITHOUT_EXTENSION);
    QVERIFY(host.start(options));
    QLumarinTestClientProcess connecting;
    QVERIFY(
        connecting.start({ QStringLiteral("connect"), QStringLiteral("--once"),
                           QStringLiteral("127.0.0.1:%1").arg(host.port()), dir.filePath(file) }));
    QVERIFY(connecting.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(connecting.exitCode(), status);
    QVERIFY(
        connecting.standardOutput().contains(QLatin1String("does not forward the app's output")));
}

// A script's commands to such an app each get an error saying so; the preview goes on.
void tst_LumarinExtension::commandsAreNotAvailable()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(scene(), dir.path()));
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.environment << QStringLiteral("QT_PLUGIN_PATH=" LUMARIN_PLUGINS_WITHOUT_EXTENSION);
    QVERIFY(host.start(options));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("connect"), QStringLiteral("--json"),
                           QStringLiteral("127.0.0.1:%1").arg(host.port()),
                           dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(!client.waitForEvent(QStringLiteral("fps"), nullptr, LumarinTestTimeout::StartMs)
                 .isEmpty());
    for (const QByteArray &command :
         { QByteArray(R"({"command":"screenshot","file":"/tmp/never.png"})"),
           QByteArray(R"({"command":"inspect"})"),
           QByteArray(R"({"command":"key","key":"Tab"})") }) {
        client.writeLine(command);
        const QJsonObject error = client.waitForEvent(QStringLiteral("error"));
        QCOMPARE(error.value(QLatin1String("source")).toString(), QStringLiteral("command"));
        QCOMPARE(error.value(QLatin1String("message")).toString(),
                 QStringLiteral("the command is not available: the app's service is older"));
    }
    QVERIFY(!client.standardOutput().contains(QLatin1String("Invalid command")));
}

QTEST_GUILESS_MAIN(tst_LumarinExtension)

#include "tst_lumarinextension.moc"
