// Figures of remote loading, each beside its baseline from the same run:
//   - the exclusion check against the number of stored paths (it must stay flat);
//   - a cached fetch against the bare lock and hash lookup it cannot do without;
//   - opening a file of an excluded path with the file-engine hook against no hook (< 10%);
//   - the peak memory of a 100 MB client file opened by ten engines against one.
#include "fileengine/qlumarinfileenginehandler.h"
#include "loader/qlumarinexclusiontree.h"
#include "loader/qlumarinfileloader.h"
#include "service/qlumarinprotocol.h"
#include "service/qlumarinserviceimpl.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtCore/qrandom.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <private/qpacket_p.h>
#include <private/qqmldebugconnector_p.h>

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

// Best of several rounds, in nanoseconds per call.
double nsPerCall(int calls, const std::function<void()> &call)
{
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i)
            call();
        best = std::min(best, double(timer.nsecsElapsed()) / calls);
    }
    return best;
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
    std::printf("isExcluded, ns per query, the same queries for every size (ratio to 10 paths;\n"
                "at most one hash lookup per character whatever the size, the rest is caches)\n");
    double baseline = 0;
    for (int stored : { 10, 10000, 1000000 }) {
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
        std::printf("  %9d paths: %7.1f ns  (%.2fx)%s\n", stored, ns, ns / baseline,
                    hits > 0 ? "" : " ");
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
    std::printf("cached obtain: %.1f ns  (baseline, lock + hash lookup: %.1f ns, %.2fx)\n", obtain,
                bare, obtain / bare);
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
    // Interleaved, so drift of the machine touches every side alike.
    double plainOpen = 1e300, anyOpen = 1e300, hookedOpen = 1e300;
    double plainStat = 1e300, anyStat = 1e300, hookedStat = 1e300;
    for (int round = 0; round < 9; ++round) {
        plainOpen = std::min(plainOpen, nsPerCall(20000, openRead));
        plainStat = std::min(plainStat, nsPerCall(20000, stat));
        {
            QLumarinDecliningHandler declining;
            anyOpen = std::min(anyOpen, nsPerCall(20000, openRead));
            anyStat = std::min(anyStat, nsPerCall(20000, stat));
        }
        QLumarinFileEngineHandler hook(loader);
        hookedOpen = std::min(hookedOpen, nsPerCall(20000, openRead));
        hookedStat = std::min(hookedStat, nsPerCall(20000, stat));
    }
    std::printf("open + read + close of an excluded path: %.0f ns with the hook, %.0f ns without "
                "(+%.1f%%, target < 10%%; a hook declining at once: %.0f ns)\n",
                hookedOpen, plainOpen, 100.0 * (hookedOpen - plainOpen) / plainOpen, anyOpen);
    std::printf("QFileInfo::exists of an excluded path:    %.0f ns with the hook, %.0f ns without "
                "(+%.1f%%; a hook declining at once: %.0f ns)\n",
                hookedStat, plainStat, 100.0 * (hookedStat - plainStat) / plainStat, anyStat);
    // The steadiest figure on a busy machine: the hook's own work, measured alone.
    std::printf("the hook's decision on that name alone: %.0f ns, %.1f%% of the open without it\n",
                decide, 100.0 * decide / plainOpen);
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
        QPacket packet(QQmlDebugConnector::dataStreamVersion());
        packet << qint8(QLumarinProtocol::File) << path << QByteArray(100 * 1024 * 1024, 'x');
        service->messageReceived(packet.data());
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
    long figures[2][2] = {};
    const int engineCounts[2] = { 1, 10 };
    for (int i = 0; i < 2; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    { QStringLiteral("--memory"), QString::number(engineCounts[i]) });
        child.waitForFinished(120000);
        const QList<QByteArray> numbers = child.readAllStandardOutput().trimmed().split(' ');
        figures[i][0] = numbers.value(0).toLong();
        figures[i][1] = numbers.value(1).toLong();
    }
    std::printf("peak memory while a 100 MB client file is open: ten engines %.0f MB, one engine "
                "%.0f MB (%.2fx; the peak while it came over the wire: %.0f MB)\n",
                figures[1][1] / 1024.0, figures[0][1] / 1024.0,
                double(figures[1][1]) / double(figures[0][1]), figures[0][0] / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
