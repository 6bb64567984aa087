// What forwarding the app's messages costs the app, each figure beside its baseline:
//   - in process, one qDebug with a subscribed client, forwarded (within the burst) and dropped
//     (in a flood), against the same call with only the handler before ours (a no-op, so that
//     printing does not hide our part), and how many messages a second the forwarder's thread
//     gets out, against the rate the service allows;
//   - end to end, a loop of 100,000 console.log in a real lumarin-host with a subscribed client,
//     against the same loop with a connected client that did not subscribe (Qt's own handler
//     printing to a pipe in both).
// One row a figure (lumarinbenchtable.h); values are medians of rounds.
#include "lumarinbenchtable.h"
#include "lumarintestharness.h"
#include "service/qlumarinconsoleforwarder.h"
#include "service/qlumarinserviceimpl.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qthread.h>
#include <QtGui/qguiapplication.h>
#include <private/qqmldebugconnector_p.h>
#include <qlumarinprotocol.h>

#include <atomic>
#include <functional>

QT_BEGIN_NAMESPACE

namespace {

const int s_rounds = 7;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// Median nanoseconds per message of `messages` qDebug calls, before each round `prepare`.
double nsPerMessage(int messages, const std::function<void()> &prepare)
{
    QList<double> times;
    for (int round = 0; round < s_rounds; ++round) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < messages; ++i)
            qDebug("message %d of a benchmark", i);
        times.append(double(timer.nsecsElapsed()) / messages);
    }
    return LumarinBench::median(times);
}

void inProcess()
{
    const QtMessageHandler before = qInstallMessageHandler(quiet);
    const int burst = QLumarinConsoleForwarder::s_burst;
    const double baseline = nsPerMessage(burst, [] {});

    QLumarinServiceImpl service;
    std::atomic<int> sent { 0 };
    QObject::connect(
        &service, &QQmlDebugService::messageToClient, &service,
        [&sent](const QString &, const QByteArray &) { ++sent; }, Qt::DirectConnection);
    service.messageReceived(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
        QQmlDebugConnector::dataStreamVersion(), quint32(QLumarinProtocol::ConsoleMessages)));
    // Each round within the burst: wait until the rate has made room for all of it again.
    const auto refill = [] {
        QThread::msleep(2 * 1000 * QLumarinConsoleForwarder::s_burst
                        / QLumarinConsoleForwarder::s_ratePerSecond);
    };
    const double forwarded = nsPerMessage(burst, refill);
    // How fast the forwarder's thread encodes and hands the queued messages to the connector:
    // the head room above the rate the service allows.
    QList<double> throughput;
    for (int round = 0; round < s_rounds; ++round) {
        refill();
        const int before = sent;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < burst; ++i)
            qDebug("message %d of a benchmark", i);
        while (sent < before + burst && timer.elapsed() < 10000)
            QThread::yieldCurrentThread();
        throughput.append(burst * 1e9 / double(timer.nsecsElapsed()));
    }
    const int flood = 100000;
    const double inFlood = nsPerMessage(flood, refill);
    service.messageReceived(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
        QQmlDebugConnector::dataStreamVersion(), quint32(0)));
    qInstallMessageHandler(before);

    LumarinBench::print({ QStringLiteral("qDebug, subscribed client, forwarded"), forwarded,
                          QStringLiteral("ns"), QStringLiteral("qDebug, no-op handler only"),
                          baseline, 0, 0,
                          QStringLiteral("copy into the queue; the forwarder's thread encodes "
                                         "and sends (%1 rounds of %2)")
                              .arg(s_rounds)
                              .arg(burst) });
    LumarinBench::print({ QStringLiteral("forwarded messages per second, one thread"),
                          LumarinBench::median(throughput), QStringLiteral("/s"),
                          QStringLiteral("the rate the service allows"),
                          double(QLumarinConsoleForwarder::s_ratePerSecond), 0, 0,
                          QStringLiteral("a burst raised, encoded and handed to the connector") });
    LumarinBench::print({ QStringLiteral("qDebug, subscribed client, flood of %1").arg(flood),
                          inFlood, QStringLiteral("ns"),
                          QStringLiteral("qDebug, no-op handler only"), baseline, 0, 0,
                          QStringLiteral("past the burst messages are only counted") });
}

// Milliseconds of the host's loop, as the scene prints it; -1 when the run failed.
double hostLoop(const QString &folder, bool subscribed)
{
    QLumarinTestHost host;
    if (!host.start())
        return -1;
    QLumarinTestClient client;
    if (!client.connectToHost(host.port()))
        return -1;
    if (subscribed) {
        client.sendRaw(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
            client.dataStreamVersion(), quint32(QLumarinProtocol::ConsoleMessages)));
    }
    client.serve(QLumarinTestClient::virtualRoot(), folder);
    client.sendLoad(
        QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QStringLiteral("/flood.qml")));
    const QString marker = QStringLiteral("console loop took ");
    if (!host.waitForOutput(QStringLiteral(" ms."), 120000))
        return -1;
    const QString output = host.output();
    const int at = output.indexOf(marker);
    if (at < 0)
        return -1;
    const int from = at + marker.size();
    return output.mid(from, output.indexOf(QLatin1Char(' '), from) - from).toDouble();
}

void endToEnd()
{
    QTemporaryDir folder;
    const int messages = 100000;
    lumarinWriteFile(
        folder.filePath(QStringLiteral("flood.qml")),
        QStringLiteral("import QtQuick 2.12\n"
                       "Item {\n"
                       "    Component.onCompleted: {\n"
                       "        var start = Date.now();\n"
                       "        for (var i = 0; i < %1; ++i)\n"
                       "            console.log(\"flood \" + i);\n"
                       "        var took = Date.now() - start;\n"
                       "        console.warn(\"console loop took \" + took + \" ms.\");\n"
                       "    }\n"
                       "}\n")
            .arg(messages)
            .toUtf8());
    QList<double> plain;
    QList<double> subscribed;
    for (int round = 0; round < 5; ++round) {
        plain.append(hostLoop(folder.path(), false));
        subscribed.append(hostLoop(folder.path(), true));
    }
    if (plain.contains(-1) || subscribed.contains(-1)) {
        std::fprintf(stderr, "bench_lumarinconsole: a host run failed\n");
        return;
    }
    LumarinBench::print(
        { QStringLiteral("%1 console.log in lumarin-host, subscribed client").arg(messages),
          LumarinBench::median(subscribed), QStringLiteral("ms"),
          QStringLiteral("the same, client not subscribed"), LumarinBench::median(plain), 1.5, 0,
          QStringLiteral("the app prints each message either way; most of the "
                         "flood is only counted") });
}

} // namespace

QT_END_NAMESPACE

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    // Window positions go to a test folder, not the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    inProcess();
    endToEnd();
    return 0;
}
