// Figures of remote loading, each beside its baseline from the same run:
//   - the exclusion check against the number of stored paths (it must stay flat);
//   - a cached fetch against the bare lock and hash lookup it cannot do without;
//   - opening a file of an excluded path with the file-engine hook against no hook (< 10%);
//   - the peak memory of a 100 MB client file opened by ten engines against one.
// One row a figure (lumarinbenchtable.h); times are medians of rounds.
#include "fileengine/qlumarinfileenginehandler.h"
#include "loader/qlumarinexclusiontree.h"
#include "loader/qlumarinfileloader.h"
#include "lumarinbenchtable.h"
#include "service/qlumarinserviceimpl.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtCore/qrandom.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <private/qqmldebugconnector_p.h>
#include <qlumarinprotocol.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Declines everything: what any hook costs inside Qt, before ours does anything.
class QLumarinDecliningHandler : public QAbstractFileEngineHandler
{
public:
    QAbstractFileEngine *create(const QString &) const override { return nullptr; }
};

// Median of several rounds, in nanoseconds per call.
double nsPerCall(int calls, const std::function<void()> &call, int rounds = 7)
{
    QList<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i)
            call();
        times.append(double(timer.nsecsElapsed()) / calls);
    }
    return LumarinBench::median(times);
}

QString randomPath(QRandomGenerator &random)
{
    QString path;
    const int depth = 2 + random.bounded(5);
    for (int d = 0; d < depth; ++d) {
        path += QLatin1Char('/');
        const int length = 3 + random.bounded(8);
        for (int i = 0; i < length; ++i)
            path += QLatin1Char(char('a' + random.bounded(26)));
    }
    return path;
}

void benchExclusionTree()
{
    double baseline = 0;
    for (int stored : { 10, 1000, 100000, 1000000 }) {
        QRandomGenerator random(7); // the same first paths for every size
        QLumarinExclusionTree tree;
        QStringList firstPaths;
        for (int i = 0; i < stored; ++i) {
            const QString path = randomPath(random);
            if (i < 10)
                firstPaths << path;
            tree.exclude(path);
        }
        // The same queries for every size, each walking a whole stored path: below one
        // (excluded) and one character off at its end (not excluded).
        QStringList queries;
        for (const QString &path : qAsConst(firstPaths)) {
            queries << path + QStringLiteral("/sub/main.qml");
            QString miss = path;
            miss[miss.size() - 1] = QLatin1Char('_');
            queries << miss + QStringLiteral("/main.qml");
        }
        int hits = 0;
        const double ns = nsPerCall(200000,
                                    [&] {
                                        for (const QString &query : qAsConst(queries))
                                            hits += tree.isExcluded(query);
                                    })
            / queries.size();
        if (stored == 10)
            baseline = ns;
        LumarinBench::print({ QStringLiteral("isExcluded, %1 stored paths").arg(stored), ns,
                              QStringLiteral("ns"), QStringLiteral("10 stored"), baseline, 0, 0,
                              QStringLiteral("the same %1 queries for every size, %2 excluded; at "
                                             "most one hash lookup a character, the rest is "
                                             "caches")
                                  .arg(queries.size())
                                  .arg(hits / (7 * 200000)) });
    }
}

void benchCachedObtain(QLumarinFileLoader *loader)
{
    const QString path = QStringLiteral("/lumarin-virtual/app/components/Button.qml");
    loader->acceptFile(path, QByteArray(4096, 'x'));
    QByteArray contents;
    QStringList entries;
    const double obtain = nsPerCall(1000000, [&] { loader->obtain(path, &contents, &entries); });

    QMutex mutex;
    QHash<QString, QByteArray> cache;
    cache.insert(path, QByteArray(4096, 'x'));
    const double bare = nsPerCall(1000000, [&] {
        QMutexLocker locker(&mutex);
        const auto found = cache.constFind(path);
        if (found != cache.constEnd())
            contents = found.value();
    });
    LumarinBench::print({ QStringLiteral("cached obtain"), obtain, QStringLiteral("ns"),
                          QStringLiteral("lock + hash lookup"), bare, 0, 0,
                          QStringLiteral("4 KiB file, answered without a Request") });

    // The same kind of file opened and read by the app through the hook, against a local one.
    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("Button.qml"));
    {
        QFile file(local);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(4096, 'x'));
    }
    loader->rejectPath(folder.path());
    const auto readAll = [](const QString &name) {
        return [name] {
            QFile file(name);
            file.open(QIODevice::ReadOnly);
            file.readAll();
        };
    };
    QLumarinFileEngineHandler hook(loader);
    const double localRead = nsPerCall(20000, readAll(local));
    const double clientRead = nsPerCall(20000, readAll(path));
    LumarinBench::print({ QStringLiteral("open + readAll of a cached client file"), clientRead,
                          QStringLiteral("ns"), QStringLiteral("local file"), localRead, 0, 0,
                          QStringLiteral("through the hook, from memory") });
}

void benchHookOnExcludedOpen(QLumarinFileLoader *loader)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("excluded.txt"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(1024, 'x'));
    }
    loader->rejectPath(folder.path());

    double decide = 0;
    char buffer[256];
    const auto openRead = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        file.read(buffer, sizeof buffer);
    };
    const auto stat = [&] { QFileInfo(path).exists(); };

    {
        QLumarinFileEngineHandler hook(loader);
        decide = nsPerCall(200000, [&] { delete hook.create(path); });
    }
    // Interleaved rounds, each giving its own ratio to the rounds without a hook around it, so
    // that a slow phase of a busy machine touches every side alike; the figure is the median
    // ratio applied to the median time without a hook.
    struct Side
    {
        QList<double> plain, anyRatio, hookedRatio;
    } open, info;
    for (int turn = 0; turn < 21; ++turn) {
        for (Side *side : { &open, &info }) {
            const std::function<void()> call
                = side == &open ? std::function<void()>(openRead) : std::function<void()>(stat);
            const double before = nsPerCall(2000, call, 3);
            double any = 0;
            {
                QLumarinDecliningHandler declining;
                any = nsPerCall(2000, call, 3);
            }
            double hooked = 0;
            {
                QLumarinFileEngineHandler hook(loader);
                hooked = nsPerCall(2000, call, 3);
            }
            const double after = nsPerCall(2000, call, 3);
            side->plain << before << after;
            side->anyRatio.append(2 * any / (before + after));
            side->hookedRatio.append(2 * hooked / (before + after));
        }
    }
    const double plainOpen = LumarinBench::median(open.plain);
    LumarinBench::print({ QStringLiteral("hook: open + read + close, excluded path"),
                          plainOpen * LumarinBench::median(open.hookedRatio), QStringLiteral("ns"),
                          QStringLiteral("no hook"), plainOpen, 1.10, 0,
                          QStringLiteral("a hook declining at once: %1x; the hook's decision "
                                         "alone: %2 ns")
                              .arg(LumarinBench::median(open.anyRatio), 0, 'f', 2)
                              .arg(decide, 0, 'f', 0) });
    const double plainStat = LumarinBench::median(info.plain);
    LumarinBench::print({ QStringLiteral("hook: QFileInfo::exists, excluded path"),
                          plainStat * LumarinBench::median(info.hookedRatio), QStringLiteral("ns"),
                          QStringLiteral("no hook"), plainStat, 0, 0,
                          QStringLiteral("a hook declining at once: %1x")
                              .arg(LumarinBench::median(info.anyRatio), 0, 'f', 2) });
}

long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// In a process of its own, so the peak belongs to this case alone: the client sends a 100 MB
// file, then `engines` file objects open it through the hook and read from it.
int memoryCase(QLumarinServiceImpl *service, int engines)
{
    const QString path = QStringLiteral("/lumarin-virtual/app/big.bin");
    {
        // Only the packet is held while the service reads it, as when it comes over the wire.
        const QByteArray packet = QLumarinProtocol::encode<QLumarinProtocol::File>(
            QQmlDebugConnector::dataStreamVersion(), path, QByteArray(100 * 1024 * 1024, 'x'));
        service->messageReceived(packet);
    }
    QMetaObject::invokeMethod(
        service->fileLoader(), [] {}, Qt::BlockingQueuedConnection);
    // Nothing else may wait for a client that is not there.
    service->fileLoader()->setClientAttached(false);
    const long beforeOpening = peakKilobytes();
    // The wire held the bytes twice for a moment; the peak of interest starts here.
    QFile resetPeak(QStringLiteral("/proc/self/clear_refs"));
    if (!resetPeak.open(QIODevice::WriteOnly) || resetPeak.write("5") != 1)
        return 1;
    resetPeak.close();

    QLumarinFileEngineHandler hook(service->fileLoader());
    std::vector<std::unique_ptr<QFile>> files;
    char buffer[4096];
    for (int i = 0; i < engines; ++i) {
        files.emplace_back(new QFile(path));
        if (!files.back()->open(QIODevice::ReadOnly) || files.back()->read(buffer, 4096) != 4096)
            return 1;
        files.back()->seek(50 * 1024 * 1024);
        files.back()->read(buffer, 4096);
    }
    std::printf("%ld %ld\n", beforeOpening, peakKilobytes());
    return 0;
}

void benchMemory()
{
    // Median of three child processes for each count: peak while open, peak while it came in.
    QList<double> peaks[2], wire[2];
    const int engineCounts[2] = { 1, 10 };
    for (int run = 0; run < 3; ++run) {
        for (int i = 0; i < 2; ++i) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        { QStringLiteral("--memory"), QString::number(engineCounts[i]) });
            child.waitForFinished(120000);
            const QList<QByteArray> numbers = child.readAllStandardOutput().trimmed().split(' ');
            wire[i].append(numbers.value(0).toLong() / 1024.0);
            peaks[i].append(numbers.value(1).toLong() / 1024.0);
        }
    }
    LumarinBench::print({ QStringLiteral("peak memory, a 100 MB client file open in 10 engines"),
                          LumarinBench::median(peaks[1]), QStringLiteral("MiB"),
                          QStringLiteral("1 engine"), LumarinBench::median(peaks[0]), 1.10, 0,
                          QStringLiteral("peak of the whole process while it came over the "
                                         "wire: %1 MiB")
                              .arg(LumarinBench::median(wire[0]), 0, 'f', 0) });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Window positions go to a test folder, not the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QLumarinServiceImpl service;

    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--memory"))
        return memoryCase(&service, arguments.at(2).toInt());

    benchExclusionTree();
    benchCachedObtain(service.fileLoader());
    benchHookOnExcludedOpen(service.fileLoader());
    benchMemory();
    return 0;
}
