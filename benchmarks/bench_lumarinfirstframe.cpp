// Time to first frame of generated scenes, local against remote, and reload latency: real
// lumarin-host processes with --quit-after-first-frame, driven through the shared harness.
//
// Every run starts a fresh host (own HOME, empty QML disk cache) that blocks until a debug
// client connects; the clock starts once the connection stands and stops when the host's
// output shows the scene's first-frame marker:
//   local       the host loads the scene from its disk (no plugin: only Qt's debug server);
//   on request  the plugin asks the client for every file as the app opens it;
//   push        the client sends Load and then every folder and file of the scene unasked.
#include "lumarinbenchtable.h"
#include "lumarintestharness.h"
#include "qlumarinbenchscene.h"

#include <QtCore/qcommandlineparser.h>
#include <QtCore/qdir.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qeventloop.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qtimer.h>
#include <QtGui/qguiapplication.h>
#include <private/qqmldebugconnection_p.h>

#include <functional>

QT_BEGIN_NAMESPACE

namespace {

const int s_timeoutMs = 60000;

struct Sample
{
    bool ok = false;
    double ms = 0;
    int requests = 0;
    qint64 bytes = 0;
};

// Runs the event loop until done() holds (checked whenever the host writes output or the client
// receives a packet) or the time is up. No polling: the stop is seen as soon as it arrives.
bool waitUntil(QLumarinTestHost *host, QLumarinTestClient *client,
               const std::function<bool()> &done, int timeoutMs = s_timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done() || !host->isRunning())
            loop.quit();
    };
    QObject::connect(host, &QLumarinTestHost::outputReceived, &loop, check, Qt::DirectConnection);
    if (client) {
        QObject::connect(client, &QLumarinTestClient::packetReceived, &loop, check,
                         Qt::DirectConnection);
    }
    QTimer liveness; // a host that dies writes nothing more
    QObject::connect(&liveness, &QTimer::timeout, &loop, check, Qt::DirectConnection);
    liveness.start(200);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

class QLumarinBenchRun
{
public:
    QLumarinBenchRun(const QLumarinBenchScene &scene) : m_scene(scene) { }

    QString virtualPath(const QString &localPath) const
    {
        return QLumarinTestClient::virtualRoot() + localPath.mid(m_scene.root().size());
    }
    QUrl virtualMain() const { return QUrl::fromLocalFile(virtualPath(m_scene.mainFile())); }

    // What the client sent for a path: file contents, or the listing's names as UTF-16.
    qint64 answerBytes(const QString &virtualPath) const
    {
        const QString root = QLumarinTestClient::virtualRoot();
        if (virtualPath != root && !virtualPath.startsWith(root + QLatin1Char('/')))
            return 0;
        const QFileInfo info(m_scene.root() + virtualPath.mid(root.size()));
        if (info.isDir()) {
            qint64 bytes = 0;
            for (const QString &name :
                 QDir(info.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                bytes += 4 + 2 * name.size();
            return bytes;
        }
        return info.size();
    }

    Sample local()
    {
        Sample sample;
        QLumarinTestHost host;
        QLumarinTestHost::Options options;
        // Our plugin folder off the search path: only Qt's debug server runs, nothing is
        // intercepted. The host still blocks until a client connects, as in the remote runs.
        options.environment = QStringList { QStringLiteral("QT_PLUGIN_PATH=") };
        options.arguments
            = QStringList { QStringLiteral("--quit-after-first-frame"), m_scene.mainFile() };
        if (!host.start(options))
            return sample;
        QQmlDebugConnection connection;
        QElapsedTimer clock;
        QObject::connect(
            &connection, &QQmlDebugConnection::connected, &connection, [&] { clock.start(); },
            Qt::DirectConnection);
        connection.connectToHost(QStringLiteral("127.0.0.1"), host.port());
        const QString marker = QLumarinBenchScene::marker(0);
        qint64 elapsed = -1;
        sample.ok = waitUntil(&host, nullptr, [&] {
            if (elapsed < 0 && clock.isValid() && host.output().contains(marker))
                elapsed = clock.nsecsElapsed();
            return elapsed >= 0;
        });
        sample.ms = elapsed / 1e6;
        if (!sample.ok)
            qWarning().noquote() << "local run failed:" << host.output().right(2000);
        return sample;
    }

    Sample remote(bool push)
    {
        Sample sample;
        QLumarinTestHost host;
        QLumarinTestHost::Options options;
        options.arguments = QStringList { QStringLiteral("--quit-after-first-frame") };
        if (!host.start(options))
            return sample;
        QLumarinTestClient client;
        if (!client.connectToHost(host.port()))
            return sample;
        QElapsedTimer clock;
        clock.start();
        client.serve(QLumarinTestClient::virtualRoot(), m_scene.root());
        client.sendLoad(virtualMain());
        if (push) {
            for (const QString &path : m_scene.paths()) {
                const QFileInfo info(path);
                if (info.isDir()) {
                    client.sendDirectory(
                        virtualPath(path),
                        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name));
                } else {
                    QFile file(path);
                    if (!file.open(QIODevice::ReadOnly))
                        return sample;
                    client.sendFile(virtualPath(path), file.readAll());
                }
                sample.bytes += answerBytes(virtualPath(path));
            }
        }
        const QString marker = QLumarinBenchScene::marker(0);
        qint64 elapsed = -1;
        sample.ok = waitUntil(&host, &client, [&] {
            if (elapsed < 0 && host.output().contains(marker))
                elapsed = clock.nsecsElapsed();
            return elapsed >= 0;
        });
        sample.ms = elapsed / 1e6;
        const QStringList requested = client.requestedPaths();
        sample.requests = requested.size();
        for (const QString &path : requested)
            sample.bytes += answerBytes(path);
        if (!sample.ok)
            qWarning().noquote() << "remote run failed:" << host.output().right(2000);
        return sample;
    }

    // One host; the scene is loaded once, then each save of the edited component is answered
    // as a watching client would: the new contents, then a Load with an empty URL. The clock
    // runs from the save to the frame that shows the new generation. Rerun (no edit, no cache
    // clearing) on the same host is the baseline: what re-creating the scene alone costs.
    bool reload(int runs, QList<double> *reloads, QList<double> *reruns)
    {
        QLumarinTestHost host;
        if (!host.start())
            return false;
        QLumarinTestClient client;
        if (!client.connectToHost(host.port()))
            return false;
        client.serve(QLumarinTestClient::virtualRoot(), m_scene.root());
        client.sendLoad(virtualMain());
        int shown = 0;
        const auto frames = [&](int generation) {
            return host.output().count(QLumarinBenchScene::marker(generation));
        };
        if (!waitUntil(&host, &client, [&] { return frames(0) > shown; }))
            return false;
        shown = frames(0);
        for (int run = 1; run <= runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            if (!m_scene.setGeneration(run))
                return false;
            QFile file(m_scene.editedFile());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            client.sendFile(virtualPath(m_scene.editedFile()), file.readAll());
            client.sendLoad(QUrl());
            if (!waitUntil(&host, &client, [&] { return frames(run) > 0; }))
                return false;
            reloads->append(clock.nsecsElapsed() / 1e6);

            const int before = frames(run);
            clock.start();
            client.sendRerun();
            if (!waitUntil(&host, &client, [&] { return frames(run) > before; }))
                return false;
            reruns->append(clock.nsecsElapsed() / 1e6);
        }
        m_scene.setGeneration(0);
        return true;
    }

private:
    const QLumarinBenchScene &m_scene;
};

QList<int> parseSizes(const QString &text)
{
    QList<int> sizes;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.append(part.toInt());
    return sizes;
}

} // namespace

QT_END_NAMESPACE

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // QImage for the scene's images
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Time to first frame and reload latency of generated scenes, local against remote."));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"),
                                         QStringLiteral("Component counts (default 10,100,1000)."),
                                         QStringLiteral("list"), QStringLiteral("10,100,1000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Runs of each mode (default 5)."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption reloadSizesOption(
        QStringLiteral("reload-sizes"), QStringLiteral("Scenes for reloads (default 10,1000)."),
        QStringLiteral("list"), QStringLiteral("10,1000"));
    const QCommandLineOption reloadRunsOption(QStringLiteral("reload-runs"),
                                              QStringLiteral("Saves per scene (default 9)."),
                                              QStringLiteral("n"), QStringLiteral("9"));
    parser.addOptions({ sizesOption, runsOption, reloadSizesOption, reloadRunsOption });
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());

    QTemporaryDir scratch;
    bool allOk = true;
    for (int size : parseSizes(parser.value(sizesOption))) {
        QLumarinBenchScene scene(scratch.filePath(QStringLiteral("scene%1").arg(size)), size);
        if (!scene.generate()) {
            qWarning("cannot write the scene");
            return 1;
        }
        QLumarinBenchRun bench(scene);
        QList<double> local, request, push;
        Sample lastRequest, lastPush;
        // Modes take turns, so a slow phase of the machine hits all of them alike.
        for (int run = 0; run < runs; ++run) {
            const Sample l = bench.local();
            const Sample r = bench.remote(false);
            const Sample p = bench.remote(true);
            if (!l.ok || !r.ok || !p.ok) {
                allOk = false;
                continue;
            }
            local.append(l.ms);
            request.append(r.ms);
            push.append(p.ms);
            lastRequest = r;
            lastPush = p;
        }
        const double localMs = LumarinBench::median(local);
        const double requestMs = LumarinBench::median(request);
        const double pushMs = LumarinBench::median(push);
        const QString files = QStringLiteral("N=%1").arg(size);
        const double perRequest = lastRequest.requests > lastPush.requests
            ? (requestMs - pushMs) / (lastRequest.requests - lastPush.requests)
            : 0;
        LumarinBench::print({ QStringLiteral("first frame, remote on request, ") + files, requestMs,
                              QStringLiteral("ms"), QStringLiteral("local"), localMs,
                              size == 100 ? 1.5 : 0, 0,
                              QStringLiteral("%1 Requests (round trips), %2 KiB; %3 ms a round "
                                             "trip over push")
                                  .arg(lastRequest.requests)
                                  .arg(lastRequest.bytes / 1024.0, 0, 'f', 1)
                                  .arg(perRequest, 0, 'f', 3) });
        LumarinBench::print({ QStringLiteral("first frame, remote with push, ") + files, pushMs,
                              QStringLiteral("ms"), QStringLiteral("local"), localMs,
                              size >= 100 ? 1.2 : 0, 0,
                              QStringLiteral("%1 Requests left, %2 KiB sent")
                                  .arg(lastPush.requests)
                                  .arg(lastPush.bytes / 1024.0, 0, 'f', 1) });
    }

    for (int size : parseSizes(parser.value(reloadSizesOption))) {
        QLumarinBenchScene scene(scratch.filePath(QStringLiteral("reload%1").arg(size)), size);
        if (!scene.generate())
            return 1;
        QList<double> reloads, reruns;
        if (!QLumarinBenchRun(scene).reload(qMax(1, parser.value(reloadRunsOption).toInt()),
                                            &reloads, &reruns)) {
            allOk = false;
            continue;
        }
        LumarinBench::print({ QStringLiteral("reload, save to new frame, N=%1").arg(size),
                              LumarinBench::median(reloads), QStringLiteral("ms"),
                              QStringLiteral("rerun"), LumarinBench::median(reruns), 0,
                              size >= 1000 ? 100.0 : 0,
                              QStringLiteral("client answers at once (no watcher delay)") });
    }
    return allOk ? 0 : 1;
}
