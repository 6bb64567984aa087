// Time to first frame of generated scenes, local against remote, and reload latency: real
// lumarin-host processes with --quit-after-first-frame, driven through the shared harness.
//
// Every run starts a fresh host (own HOME, empty QML disk cache unless a mode keeps one) that
// blocks until a debug client connects; the clock starts once the connection stands and stops
// when the host's output shows the scene's first-frame marker:
//   local       the host loads the scene from its disk (no plugin: only Qt's debug server),
//               with an empty disk cache, and with the one an earlier run left;
//   on request  the plugin asks the client for every file as the app opens it;
//   push        the client sends Load and then every folder and file of the scene unasked.
// The remote modes run with the harness's client, which answers at once and shows the
// plugin's own cost, and with the real `lumarin run` (when built), which is what a user sees:
// a first run, a second run with the app's disk cache from an earlier one, and --push; for
// those the clock runs from its "connected" line to the marker it relays. The first run is
// also timed from the client's start, beside qmlscene from its start.
//
// Reloads: one app, one component saved again and again, as an editor saves it; the harness's
// client (the app's side alone) and `lumarin run` with a rename save and with an in-place
// write, and the compiled units the app writes to its disk cache for each reload.
#include "lumarinbenchtable.h"
#include "lumarintestharness.h"
#include "qlumarinbenchscene.h"
#include "qlumarintestclientprocess.h"

#include <QtCore/qcommandlineparser.h>
#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qeventloop.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qtimer.h>
#include <QtGui/qguiapplication.h>
#include <private/qqmldebugconnection_p.h>
#include <qlumarinprotocol.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

QT_BEGIN_NAMESPACE

namespace {

const int s_timeoutMs = 60000;
const char s_connectedLine[] = "lumarin: connected to ";
const char s_listeningLine[] = "QML Debugger: Waiting for connection on port";

struct Sample
{
    bool ok = false;
    double ms = 0;
    int requests = 0;
    qint64 bytes = 0;
    // From the start of the program: to the marker, to the app's word that it listens, and to
    // the client's connection (-1: not seen).
    double fromStartMs = 0;
    double listeningMs = -1;
    double connectedMs = -1;
};

// Every compiled unit in the QML disk caches below the folder, by inode and modification time;
// returns how many are new or rewritten since the last call.
int writtenUnits(const QString &cacheFolder, QHash<QString, QPair<quint64, qint64>> *known)
{
    int written = 0;
    QDirIterator units(cacheFolder, { QStringLiteral("*.qmlc"), QStringLiteral("*.jsc") },
                       QDir::Files, QDirIterator::Subdirectories);
    while (units.hasNext()) {
        const QString path = units.next();
        struct stat info;
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        const QPair<quint64, qint64> stamp(
            info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
        if (known->value(path) != stamp)
            ++written;
        known->insert(path, stamp);
    }
    return written;
}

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
    Sample local(const QString &cacheFolder = QString(), int generation = 0)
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
        const QString marker = QLumarinBenchScene::marker(generation);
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
        // Its listings are whole folders, as lumarin's are: names they lack are not asked for.
        client.sendSubscribe(QLumarinProtocol::CompleteListings);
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
    // With `partial`, the client subscribes to reloading only what changed first; `everyFile`
    // sends every component again with each save, changed, as if all of them were saved.
    bool reload(int runs, QList<double> *reloads, QList<double> *reruns, bool partial = false,
                bool everyFile = false)
    {
        QLumarinTestHost host;
        QLumarinTestClient client;
        if (!lumarinStartConnected(host, client))
            return false;
        if (partial) {
            client.sendRaw(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
                QDataStream::Qt_5_12, quint32(QLumarinProtocol::ReloadChanges)));
        }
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
            // The clock starts when the save has landed: the app's side alone.
            if (!m_scene.setGeneration(run))
                return false;
            QElapsedTimer clock;
            clock.start();
            QFile file(m_scene.editedFile());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            client.sendFile(virtualPath(m_scene.editedFile()), file.readAll());
            if (everyFile) {
                for (const QString &path : m_scene.paths()) {
                    if (!path.endsWith(QLatin1String(".qml")) || path == m_scene.editedFile())
                        continue;
                    QFile other(path);
                    if (!other.open(QIODevice::ReadOnly))
                        return false;
                    client.sendFile(virtualPath(path),
                                    other.readAll() + "// save " + QByteArray::number(run) + "\n");
                }
            }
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

    // The compiled units a local run writes after the edit of one component, with the disk
    // cache of a run before it: what Qt itself must compile again for that edit.
    int localCacheWrites()
    {
        QTemporaryDir cache;
        QHash<QString, QPair<quint64, qint64>> units;
        if (!local(cache.path()).ok)
            return -1;
        writtenUnits(cache.path(), &units);
        m_scene.setGeneration(1);
        const bool ok = local(cache.path(), 1).ok;
        m_scene.setGeneration(0);
        return ok ? writtenUnits(cache.path(), &units) : -1;
    }

    // `lumarin run [--push] main.qml -- lumarin-host --quit-after-first-frame`. The clock runs
    // from the client's start; the sample's time is from its "connected" line to the marker it
    // relays from the app, and it notes when the app said it listens and when the client
    // connected. Timed runs use the plain console, as users do; with json, the run also counts
    // the Requests and bytes from the "served" events. With a cache folder, the app's QML disk
    // cache is kept there from run to run; without one, every run starts with an empty cache.
    Sample client(bool push, bool json, const QString &cacheFolder = QString())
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
        QStringList environment;
        if (!cacheFolder.isEmpty())
            environment << QStringLiteral("XDG_CACHE_HOME=") + cacheFolder;
        QElapsedTimer clock;
        qint64 listening = -1, connected = -1, shown = -1;
        QLumarinBenchScan listenLine(client.standardOutputBytes(), QLatin1String(s_listeningLine));
        QLumarinBenchScan connectedLine(client.standardOutputBytes(),
                                        json ? QStringLiteral("\"event\":\"connected\"")
                                             : QLatin1String(s_connectedLine));
        QLumarinBenchScan marker(client.standardOutputBytes(), QLumarinBenchScene::marker(0));
        const auto note = [&](QLumarinBenchScan &scan, qint64 *at) {
            if (*at < 0 && scan.found())
                *at = clock.nsecsElapsed();
        };
        const auto done = [&] {
            note(listenLine, &listening);
            note(connectedLine, &connected);
            note(marker, &shown);
            return shown >= 0 || !client.isRunning();
        };
        clock.start();
        if (!client.start(arguments, environment))
            return sample;
        sample.ok = waitUntil(done, { on(&client, &QLumarinTestClientProcess::outputReceived) })
            && shown >= 0 && connected >= 0;
        sample.ms = (shown - connected) / 1e6;
        sample.fromStartMs = shown / 1e6;
        sample.listeningMs = listening / 1e6;
        sample.connectedMs = connected / 1e6;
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

    // `lumarin run main.qml -- lumarin-host`: each save of the edited component (as the scene's
    // Save says) until the relayed marker shows the new generation; the client's watcher and
    // its syntax check included. Between two saves, counts the compiled units that the app
    // wrote to its QML disk cache for the reload.
    bool clientReload(int runs, QLumarinBenchScene::Save how, QList<double> *reloads,
                      QList<double> *cacheWrites)
    {
        QTemporaryDir cache;
        QLumarinTestClientProcess client;
        if (!client.start({ QStringLiteral("run"), m_scene.mainFile(), QStringLiteral("--"),
                            QLumarinTestHost::defaultProgram() },
                          { QStringLiteral("XDG_CACHE_HOME=") + cache.path() }))
            return false;
        const QList<Notifier> news = { on(&client, &QLumarinTestClientProcess::outputReceived) };
        QLumarinBenchScan first(client.standardOutputBytes(), QLumarinBenchScene::marker(0));
        if (!waitUntil([&] { return first.found() || !client.isRunning(); }, news)
            || !client.isRunning())
            return false;
        QHash<QString, QPair<quint64, qint64>> units;
        for (int run = 1; run <= runs; ++run) {
            // The last reload's units are written by now, and the watcher sees this save apart
            // from the one before.
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
            const int written = writtenUnits(cache.path(), &units);
            if (run > 1)
                cacheWrites->append(written);
            QElapsedTimer clock;
            QLumarinBenchScan shown(client.standardOutputBytes(), QLumarinBenchScene::marker(run));
            if (!m_scene.setGeneration(run, how, &clock))
                return false;
            if (!waitUntil([&] { return shown.found() || !client.isRunning(); }, news)
                || !client.isRunning()) {
                qWarning().noquote()
                    << "client reload failed:" << client.standardOutput().right(2000);
                return false;
            }
            reloads->append(clock.nsecsElapsed() / 1e6);
        }
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        cacheWrites->append(writtenUnits(cache.path(), &units));
        m_scene.setGeneration(0);
        return true;
    }

    // qmlscene showing the scene from the disk, from its start to the marker, with an empty
    // QML disk cache: what a user of Qt's own tool waits for.
    Sample qmlscene()
    {
        Sample sample;
        QTemporaryDir cache;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        QObject::connect(
            &process, &QProcess::readyRead, &process, [&] { output += process.readAll(); },
            Qt::DirectConnection);
        QLumarinBenchScan marker(output, QLumarinBenchScene::marker(0));
        QElapsedTimer clock;
        qint64 shown = -1;
        clock.start();
        process.start(QStringLiteral(QT_QMLSCENE), { m_scene.mainFile() });
        sample.ok = waitUntil(
                        [&] {
                            if (shown < 0 && marker.found())
                                shown = clock.nsecsElapsed();
                            return shown >= 0 || process.state() == QProcess::NotRunning;
                        },
                        { on(&process, &QProcess::readyRead) })
            && shown >= 0;
        sample.ms = sample.fromStartMs = shown / 1e6;
        process.kill();
        process.waitForFinished();
        if (!sample.ok)
            qWarning().noquote() << "qmlscene run failed:" << output.right(2000);
        return sample;
    }

private:
    const QLumarinBenchScene &m_scene;
};

// `lumarin run` on a scene that shows Extra.qml when it is there: the file made anew, deleted,
// made again (restored) and written in place, each from the save to the frame that shows it,
// on a fresh client each run. The saves are as editors' end: the file closed after writing.
struct FileEvents
{
    QList<double> created, deleted, restored, edited;
};

bool clientFileEvents(int runs, FileEvents *times)
{
    const QByteArray main
        = "import QtQuick 2.12\nimport QtQuick.Window 2.12\n\n"
          "Window {\n    width: 64\n    height: 48\n    visible: true\n"
          "    property bool shown: false\n"
          "    onFrameSwapped: {\n        if (!shown) {\n"
          "            shown = true\n"
          "            console.log(\"lumarin-bench extra \" + (extra.item ? "
          "extra.item.objectName : \"none\") + \".\")\n"
          "        }\n    }\n"
          "    Loader {\n        id: extra\n        source: \"Extra.qml\"\n    }\n}\n";
    const auto extra = [](const char *name) -> QByteArray {
        return QByteArrayLiteral("import QtQuick 2.12\nItem { objectName: \"") + name
            + QByteArrayLiteral("\" }\n");
    };
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString extraFile = root + QStringLiteral("/Extra.qml");
        if (!lumarinWriteFile(root + QStringLiteral("/main.qml"), main))
            return false;
        QLumarinTestClientProcess client;
        if (!client.start({ QStringLiteral("run"), root + QStringLiteral("/main.qml"),
                            QStringLiteral("--"), QLumarinTestHost::defaultProgram() }))
            return false;
        const QList<Notifier> news = { on(&client, &QLumarinTestClientProcess::outputReceived) };
        const auto shows = [&](const char *name, int from) {
            const QByteArray marker = QByteArray("lumarin-bench extra ") + name + '.';
            return waitUntil(
                       [&] {
                           return client.standardOutputBytes().indexOf(marker, from) >= 0
                               || !client.isRunning();
                       },
                       news)
                && client.isRunning();
        };
        if (!shows("none", 0))
            return false;
        const struct
        {
            QList<double> *times;
            const char *shown;
        } steps[] = { { &times->created, "made" },
                      { &times->deleted, "none" },
                      { &times->restored, "back" },
                      { &times->edited, "edited" } };
        for (const auto &step : steps) {
            // The scene before is on screen and the watcher quiet, as between two saves.
            QEventLoop settle;
            QTimer::singleShot(400, &settle, &QEventLoop::quit);
            settle.exec();
            const int from = client.standardOutputBytes().size();
            QElapsedTimer clock;
            clock.start();
            const bool done = qstrcmp(step.shown, "none") == 0
                ? QFile::remove(extraFile)
                : lumarinWriteFile(extraFile, extra(step.shown));
            if (!done || !shows(step.shown, from)) {
                qWarning().noquote() << "file event failed:" << client.standardOutput().right(2000);
                return false;
            }
            step.times->append(clock.nsecsElapsed() / 1e6);
        }
    }
    return true;
}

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
        QStringLiteral("reload-sizes"), QStringLiteral("Scenes for reloads (default 10,100,1000)."),
        QStringLiteral("list"), QStringLiteral("10,100,1000"));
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
        enum Mode {
            Local,
            LocalWarm,
            Request,
            Push,
            ClientRequest,
            ClientWarm,
            ClientPush,
            Qmlscene,
            Modes
        };
        QList<double> times[Modes];
        QList<double> fromStart, listening, connected;
        Sample last[Modes];
        const QString cache = scratch.filePath(QStringLiteral("qmlcache%1").arg(size));
        bench.local(cache); // fills the disk cache
        const QString clientCache = scratch.filePath(QStringLiteral("clientcache%1").arg(size));
        bench.client(false, false, clientCache); // the first run, for the second ones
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
                case Qmlscene:
                    sample = bench.qmlscene();
                    break;
                default:
                    sample = bench.client(mode == ClientPush, false,
                                          mode == ClientWarm ? clientCache : QString());
                    break;
                }
                if (!sample.ok) {
                    allOk = false;
                    continue;
                }
                times[mode].append(sample.ms);
                last[mode] = sample;
                if (mode == ClientRequest) {
                    fromStart.append(sample.fromStartMs);
                    listening.append(sample.listeningMs);
                    connected.append(sample.connectedMs);
                }
            }
        }
        // One more run of each client mode, untimed, for its Requests and bytes.
        for (Mode mode : { ClientRequest, ClientWarm, ClientPush })
            last[mode] = bench.client(mode == ClientPush, true,
                                      mode == ClientWarm ? clientCache : QString());
        const QString files = QStringLiteral(", N=%1").arg(size);
        const auto row = [&](Mode mode, const QString &name, Mode baseline, double maxRatio,
                             const QString &detail) {
            if (times[mode].isEmpty())
                return;
            LumarinBench::print({ QStringLiteral("first frame, ") + name + files,
                                  LumarinBench::median(times[mode]), QStringLiteral("ms"),
                                  baseline == LocalWarm ? QStringLiteral("local, warm cache")
                                                        : QStringLiteral("local"),
                                  LumarinBench::median(times[baseline]), maxRatio, 0, detail });
        };
        row(LocalWarm, QStringLiteral("local, warm QML disk cache"), Local, 0,
            QStringLiteral("the compiled units of an earlier run mapped, not compiled"));
        const Sample &request = last[Request];
        const Sample &push = last[Push];
        const double roundTrip = request.requests > push.requests
            ? (LumarinBench::median(times[Request]) - LumarinBench::median(times[Push]))
                / (request.requests - push.requests)
            : 0;
        row(Request, QStringLiteral("on request (harness client)"), Local, size == 100 ? 1.5 : 0,
            QStringLiteral("%1 Requests, each a round trip; %2 KiB; %3 ms a Request more than "
                           "push")
                .arg(request.requests)
                .arg(request.bytes / 1024.0, 0, 'f', 1)
                .arg(roundTrip, 0, 'f', 2));
        row(Push, QStringLiteral("push (harness client)"), Local, size >= 100 ? 1.2 : 0,
            QStringLiteral("%1 Requests left (names the client lacks, races), %2 KiB")
                .arg(push.requests)
                .arg(push.bytes / 1024.0, 0, 'f', 1));
        const auto clientDetail = [](const Sample &sample, const QString &what) {
            return QStringLiteral("the real client, %1: %2 Requests, %3 KiB of files")
                .arg(what)
                .arg(sample.requests)
                .arg(sample.bytes / 1024.0, 0, 'f', 1);
        };
        row(ClientRequest, QStringLiteral("lumarin run, first run"), Local, size >= 100 ? 1.2 : 0,
            clientDetail(last[ClientRequest],
                         QStringLiteral("empty disk cache, each listed folder's files sent "
                                        "along")));
        row(ClientWarm, QStringLiteral("lumarin run, second run"), LocalWarm, size >= 100 ? 1.3 : 0,
            clientDetail(last[ClientWarm],
                         QStringLiteral("the app's disk cache as the first run left it")));
        row(ClientPush, QStringLiteral("lumarin run --push"), Local, size >= 100 ? 1.2 : 0,
            clientDetail(last[ClientPush], QStringLiteral("every file pushed after Load")));
        if (!fromStart.isEmpty() && !times[Qmlscene].isEmpty()) {
            LumarinBench::print(
                { QStringLiteral("first frame from start, lumarin run") + files,
                  LumarinBench::median(fromStart), QStringLiteral("ms"),
                  QStringLiteral("qmlscene local"), LumarinBench::median(times[Qmlscene]),
                  size == 10 ? 1.5 : 0, 0,
                  QStringLiteral("both with an empty disk cache; the app said it listens at "
                                 "%1 ms, the client was connected at %2 ms")
                      .arg(LumarinBench::median(listening), 0, 'f', 1)
                      .arg(LumarinBench::median(connected), 0, 'f', 1) });
        }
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
              QStringLiteral("new contents and Load sent at the save: the app's side alone; "
                             "rerun: the same scene re-created, nothing recompiled") });
        // The same saves for a client that asked to reload only what changed, beside the
        // full path above; and every file changed at once, where nothing can stay compiled.
        QList<double> partialReloads, partialReruns;
        if (QLumarinBenchRun(scene).reload(saves, &partialReloads, &partialReruns, true)) {
            LumarinBench::print(
                { QStringLiteral("reload, only what changed compiled (harness client), N=%1")
                      .arg(size),
                  LumarinBench::median(partialReloads), QStringLiteral("ms"),
                  QStringLiteral("everything compiled"), reload, 0,
                  size <= 10        ? 5.0
                      : size <= 100 ? 10.0
                                    : 80.0,
                  QStringLiteral("the edited component and main.qml compiled anew; Qt's sweep "
                                 "after the frame") });
        } else {
            allOk = false;
        }
        QList<double> everyReloads, everyReruns;
        if (size >= 1000) {
            QList<double> fullEvery, fullEveryReruns;
            if (QLumarinBenchRun(scene).reload(saves, &everyReloads, &everyReruns, true, true)
                && QLumarinBenchRun(scene).reload(saves, &fullEvery, &fullEveryReruns, false,
                                                  true)) {
                LumarinBench::print(
                    { QStringLiteral("reload after every file changed, only what changed "
                                     "(harness client), N=%1")
                          .arg(size),
                      LumarinBench::median(everyReloads), QStringLiteral("ms"),
                      QStringLiteral("everything compiled"), LumarinBench::median(fullEvery), 1.0,
                      0,
                      QStringLiteral("the worst case: most of the scene changed, which takes the "
                                     "full path") });
            } else {
                allOk = false;
            }
        }
        const double target = size <= 10 ? 25 : size <= 100 ? 50 : 80;
        QList<double> cacheWrites;
        for (QLumarinBenchScene::Save how :
             { QLumarinBenchScene::RenameSave, QLumarinBenchScene::InPlaceSave }) {
            QList<double> clientReloads;
            if (!QLumarinBenchRun(scene).clientReload(saves, how, &clientReloads, &cacheWrites)) {
                allOk = false;
                continue;
            }
            const double median = LumarinBench::median(clientReloads);
            LumarinBench::print(
                { QStringLiteral("reload, save to new frame (lumarin run, %1), N=%2")
                      .arg(how == QLumarinBenchScene::RenameSave ? QStringLiteral("rename save")
                                                                 : QStringLiteral("in-place write"))
                      .arg(size),
                  median, QStringLiteral("ms"), QStringLiteral("harness client"), reload, 0, target,
                  QStringLiteral("the real client: watcher, syntax check, digest; %1 ms more "
                                 "than the app's side alone")
                      .arg(median - reload, 0, 'f', 1) });
        }
        const int localWrites = QLumarinBenchRun(scene).localCacheWrites();
        if (!cacheWrites.isEmpty() && localWrites > 0) {
            LumarinBench::print(
                { QStringLiteral("QML disk-cache writes per reload (lumarin run), N=%1").arg(size),
                  *std::max_element(cacheWrites.cbegin(), cacheWrites.cend()), QString(),
                  QStringLiteral("local run after the edit"), double(localWrites), 1.0, 0,
                  QStringLiteral("the most compiled units written in one of %1 reloads; one "
                                 "file changed, and Qt compiles main.qml again, which imports it")
                      .arg(cacheWrites.size()) });
        } else {
            allOk = false;
        }
    }
    FileEvents events;
    if (clientFileEvents(qMax(1, parser.value(reloadRunsOption).toInt() / 2), &events)) {
        const double edited = LumarinBench::median(events.edited);
        const struct
        {
            const QList<double> &times;
            QString what;
            QString detail;
        } rows[] = {
            { events.created, QStringLiteral("a new file"),
              QStringLiteral("closed after writing: the listing and the file go at once") },
            { events.restored, QStringLiteral("a deleted file restored"),
              QStringLiteral("closed after writing, as a new file") },
            { events.deleted, QStringLiteral("a file deleted"),
              QStringLiteral("no end of a write to see: waits for the longer quiet, in case "
                             "the file is written anew") },
        };
        for (const auto &row : rows) {
            LumarinBench::print(
                { QStringLiteral("save to new frame (lumarin run, %1)").arg(row.what),
                  LumarinBench::median(row.times), QStringLiteral("ms"),
                  QStringLiteral("in-place write"), edited, 0,
                  row.what == QLatin1String("a file deleted") ? 0.0 : 100.0, row.detail });
        }
    } else {
        allOk = false;
    }
    return allOk ? 0 : 1;
}
