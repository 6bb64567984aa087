// Time to first frame of generated scenes, local against remote, and reload latency: real
// lumarin-host processes with --quit-after-first-frame, driven through the shared harness.
//
// Every run starts a fresh host (own HOME, empty QML disk cache) that blocks until a debug
// client connects; the clock starts once the connection stands and stops when the host's
// output shows the scene's first-frame marker:
//   local       the host loads the scene from its disk (no plugin: only Qt's debug server);
//   on request  the plugin asks the client for every file as the app opens it;
//   push        the client sends Load and then every folder and file of the scene unasked.
// The remote modes run twice: with the harness's client, which answers at once and shows the
// plugin's own cost, and with the real `lumarin run` (when built), which is what a user sees;
// for the latter the clock runs from its "connected" line to the marker it relays.
#include "lumarinbenchtable.h"
#include "lumarintestharness.h"
#include "qlumarinbenchscene.h"
#include "qlumarintestclientprocess.h"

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
const char s_connectedLine[] = "lumarin: connected to ";

struct Sample
{
    bool ok = false;
    double ms = 0;
    int requests = 0;
    qint64 bytes = 0;
};

// Finds a needle in output that only grows, looking at each byte about once: a client's --json
// output of a large scene is long, and it is looked at whenever more arrives.
class QLumarinBenchScan
{
public:
    QLumarinBenchScan(const QByteArray &output, const QString &needle)
        : m_output(output), m_needle(needle.toUtf8())
    { }
    bool found()
    {
        if (m_found)
            return true;
        m_found = m_output.indexOf(m_needle, m_from) >= 0;
        m_from = qMax(0, m_output.size() - m_needle.size() + 1);
        return m_found;
    }

private:
    const QByteArray &m_output;
    QByteArray m_needle;
    int m_from = 0;
    bool m_found = false;
};

// Something that signals when there may be news: connects a check to one signal.
using Notifier = std::function<void(QObject *context, const std::function<void()> &check)>;

template<typename Sender, typename Signal> Notifier on(Sender *sender, Signal signal)
{
    return [sender, signal](QObject *context, const std::function<void()> &check) {
        QObject::connect(
            sender, signal, context, [check] { check(); }, Qt::DirectConnection);
    };
}

// Runs the event loop until done() holds, checked whenever a notifier fires (and every 200 ms,
// for processes that end without a word), or the time is up. No polling for the stop itself:
// it is seen as soon as it arrives.
bool waitUntil(const std::function<bool()> &done, const QList<Notifier> &notifiers,
               int timeoutMs = s_timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    const std::function<void()> check = [&] {
        if (done())
            loop.quit();
    };
    for (const Notifier &notifier : notifiers)
        notifier(&loop, check);
    QTimer liveness;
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

    // With a cache folder, the QML disk cache of earlier runs there is used, as in a user's
    // repeated local runs; without one, the host starts with an empty cache like every remote run.
    Sample local(const QString &cacheFolder = QString())
    {
        Sample sample;
        QLumarinTestHost host;
        QLumarinTestHost::Options options;
        // Our plugin folder off the search path: only Qt's debug server runs, nothing is
        // intercepted. The host still blocks until a client connects, as in the remote runs.
        options.environment = QStringList { QStringLiteral("QT_PLUGIN_PATH=") };
        if (!cacheFolder.isEmpty())
            options.environment << QStringLiteral("XDG_CACHE_HOME=") + cacheFolder;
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
        sample.ok = waitUntil(
                        [&] {
                            if (elapsed < 0 && clock.isValid() && host.output().contains(marker))
                                elapsed = clock.nsecsElapsed();
                            return elapsed >= 0 || !host.isRunning();
                        },
                        { on(&host, &QLumarinTestHost::outputReceived) })
            && elapsed >= 0;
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
        QLumarinTestClient client;
        if (!lumarinStartConnected(host, client, options))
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
        sample.ok = waitUntil(
                        [&] {
                            if (elapsed < 0 && host.output().contains(marker))
                                elapsed = clock.nsecsElapsed();
                            return elapsed >= 0 || !host.isRunning();
                        },
                        { on(&host, &QLumarinTestHost::outputReceived),
                          on(&client, &QLumarinTestClient::packetReceived) })
            && elapsed >= 0;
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
        QLumarinTestClient client;
        if (!lumarinStartConnected(host, client))
            return false;
        client.serve(QLumarinTestClient::virtualRoot(), m_scene.root());
        client.sendLoad(virtualMain());
        int shown = 0;
        const auto frames = [&](int generation) {
            return host.output().count(QLumarinBenchScene::marker(generation));
        };
        const QList<Notifier> news = { on(&host, &QLumarinTestHost::outputReceived),
                                       on(&client, &QLumarinTestClient::packetReceived) };
        if (!waitUntil([&] { return frames(0) > shown; }, news))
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
            if (!waitUntil([&] { return frames(run) > 0; }, news))
                return false;
            reloads->append(clock.nsecsElapsed() / 1e6);

            const int before = frames(run);
            clock.start();
            client.sendRerun();
            if (!waitUntil([&] { return frames(run) > before; }, news))
                return false;
            reruns->append(clock.nsecsElapsed() / 1e6);
        }
        m_scene.setGeneration(0);
        return true;
    }

    // `lumarin run [--push] main.qml -- lumarin-host --quit-after-first-frame`, from the
    // client's "connected" line to the marker it relays from the app.
    // Timed runs use the plain console, as users do; with json, the run also counts the
    // Requests and bytes from the "served" events.
    Sample client(bool push, bool json)
    {
        Sample sample;
        QLumarinTestClientProcess client;
        QStringList arguments = { QStringLiteral("run") };
        if (json)
            arguments << QStringLiteral("--json");
        if (push)
            arguments << QStringLiteral("--push");
        arguments << m_scene.mainFile() << QStringLiteral("--")
                  << QLumarinTestHost::defaultProgram()
                  << QStringLiteral("--quit-after-first-frame");
        QElapsedTimer clock;
        qint64 elapsed = -1;
        QLumarinBenchScan connected(client.standardOutputBytes(),
                                    json ? QStringLiteral("\"event\":\"connected\"")
                                         : QLatin1String(s_connectedLine));
        QLumarinBenchScan marker(client.standardOutputBytes(), QLumarinBenchScene::marker(0));
        const auto done = [&] {
            if (!clock.isValid() && connected.found())
                clock.start();
            if (clock.isValid() && elapsed < 0 && marker.found())
                elapsed = clock.nsecsElapsed();
            return elapsed >= 0 || !client.isRunning();
        };
        if (!client.start(arguments))
            return sample;
        sample.ok = waitUntil(done, { on(&client, &QLumarinTestClientProcess::outputReceived) })
            && elapsed >= 0;
        sample.ms = elapsed / 1e6;
        // One "served" event a Request answered or a file pushed.
        for (const QJsonObject &event : client.events()) {
            if (event.value(QLatin1String("event")).toString() != QLatin1String("served"))
                continue;
            if (!event.value(QLatin1String("pushed")).toBool())
                ++sample.requests;
            sample.bytes += qint64(event.value(QLatin1String("bytes")).toDouble());
        }
        if (!sample.ok)
            qWarning().noquote() << "client run failed:" << client.standardOutput().right(2000)
                                 << client.standardError().right(2000);
        return sample;
    }

    // `lumarin run main.qml -- lumarin-host`: each save of the edited component (written to a
    // new file and renamed over the old one, as editors do) until the relayed marker shows the
    // new generation; the client's watcher, its debounce and its syntax check included.
    bool clientReload(int runs, QList<double> *reloads)
    {
        QLumarinTestClientProcess client;
        if (!client.start({ QStringLiteral("run"), m_scene.mainFile(), QStringLiteral("--"),
                            QLumarinTestHost::defaultProgram() }))
            return false;
        const QList<Notifier> news = { on(&client, &QLumarinTestClientProcess::outputReceived) };
        QLumarinBenchScan first(client.standardOutputBytes(), QLumarinBenchScene::marker(0));
        if (!waitUntil([&] { return first.found() || !client.isRunning(); }, news)
            || !client.isRunning())
            return false;
        for (int run = 1; run <= runs; ++run) {
            // The watcher must see this save apart from the one before.
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
            QElapsedTimer clock;
            clock.start();
            QLumarinBenchScan shown(client.standardOutputBytes(), QLumarinBenchScene::marker(run));
            if (!m_scene.setGeneration(run))
                return false;
            if (!waitUntil([&] { return shown.found() || !client.isRunning(); }, news)
                || !client.isRunning()) {
                qWarning().noquote()
                    << "client reload failed:" << client.standardOutput().right(2000);
                return false;
            }
            reloads->append(clock.nsecsElapsed() / 1e6);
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
                                        QStringLiteral("Runs of each mode (default 7)."),
                                        QStringLiteral("n"), QStringLiteral("7"));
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
        enum Mode { Local, LocalWarm, Request, Push, ClientRequest, ClientPush, Modes };
        QList<double> times[Modes];
        Sample last[Modes];
        const QString cache = scratch.filePath(QStringLiteral("qmlcache%1").arg(size));
        bench.local(cache); // fills the disk cache
        // Modes take turns, so a slow phase of the machine hits all of them alike.
        for (int run = 0; run < runs; ++run) {
            for (int mode = 0; mode < Modes; ++mode) {
                Sample sample;
                switch (mode) {
                case Local:
                    sample = bench.local();
                    break;
                case LocalWarm:
                    sample = bench.local(cache);
                    break;
                case Request:
                case Push:
                    sample = bench.remote(mode == Push);
                    break;
                default:
                    sample = bench.client(mode == ClientPush, false);
                    break;
                }
                if (!sample.ok) {
                    allOk = false;
                    continue;
                }
                times[mode].append(sample.ms);
                last[mode] = sample;
            }
        }
        // One more run of each client mode, untimed, for its Requests and bytes.
        for (Mode mode : { ClientRequest, ClientPush })
            last[mode] = bench.client(mode == ClientPush, true);
        const double local = LumarinBench::median(times[Local]);
        const QString files = QStringLiteral(", N=%1").arg(size);
        const auto row
            = [&](Mode mode, const QString &name, double maxRatio, const QString &detail) {
                  if (times[mode].isEmpty())
                      return;
                  LumarinBench::print({ QStringLiteral("first frame, ") + name + files,
                                        LumarinBench::median(times[mode]), QStringLiteral("ms"),
                                        QStringLiteral("local"), local, maxRatio, 0, detail });
              };
        row(LocalWarm, QStringLiteral("local, warm QML disk cache"), 0,
            QStringLiteral("no remote run can use the disk cache: the file engine gives the time "
                           "of asking as every client file's modification time"));
        const Sample &request = last[Request];
        const Sample &push = last[Push];
        const double roundTrip = request.requests > push.requests
            ? (LumarinBench::median(times[Request]) - LumarinBench::median(times[Push]))
                / (request.requests - push.requests)
            : 0;
        row(Request, QStringLiteral("on request (harness client)"), size == 100 ? 1.5 : 0,
            QStringLiteral("%1 Requests, each a round trip; %2 KiB; %3 ms a Request more than "
                           "push")
                .arg(request.requests)
                .arg(request.bytes / 1024.0, 0, 'f', 1)
                .arg(roundTrip, 0, 'f', 2));
        row(Push, QStringLiteral("push (harness client)"), size >= 100 ? 1.2 : 0,
            QStringLiteral("%1 Requests left (names the client lacks, races), %2 KiB")
                .arg(push.requests)
                .arg(push.bytes / 1024.0, 0, 'f', 1));
        const auto clientDetail = [](const Sample &sample, const QString &what) {
            return QStringLiteral("the real client, %1: %2 Requests, %3 KiB of files")
                .arg(what)
                .arg(sample.requests)
                .arg(sample.bytes / 1024.0, 0, 'f', 1);
        };
        row(ClientRequest, QStringLiteral("lumarin run"), size == 100 ? 1.5 : 0,
            clientDetail(last[ClientRequest],
                         QStringLiteral("each listed folder's files sent along")));
        row(ClientPush, QStringLiteral("lumarin run --push"), size >= 100 ? 1.2 : 0,
            clientDetail(last[ClientPush], QStringLiteral("every file pushed after Load")));
    }

    for (int size : parseSizes(parser.value(reloadSizesOption))) {
        QLumarinBenchScene scene(scratch.filePath(QStringLiteral("reload%1").arg(size)), size);
        if (!scene.generate())
            return 1;
        const int saves = qMax(1, parser.value(reloadRunsOption).toInt());
        QList<double> reloads, reruns;
        if (!QLumarinBenchRun(scene).reload(saves, &reloads, &reruns)) {
            allOk = false;
            continue;
        }
        const double reload = LumarinBench::median(reloads);
        LumarinBench::print(
            { QStringLiteral("reload, save to new frame (harness client), N=%1").arg(size), reload,
              QStringLiteral("ms"), QStringLiteral("rerun"), LumarinBench::median(reruns), 0, 0,
              QStringLiteral("new contents and Load sent at the save; rerun: "
                             "the same scene re-created, nothing recompiled") });
        QList<double> clientReloads;
        if (!QLumarinBenchRun(scene).clientReload(saves, &clientReloads)) {
            allOk = false;
            continue;
        }
        LumarinBench::print(
            { QStringLiteral("reload, save to new frame (lumarin run), N=%1").arg(size),
              LumarinBench::median(clientReloads), QStringLiteral("ms"),
              QStringLiteral("harness client"), reload, 0, size >= 1000 ? 100.0 : 0,
              QStringLiteral("the real client: watcher, debounce, syntax check") });
    }
    return allOk ? 0 : 1;
}
