#include "qlumarinreadingbacklog.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qtimer.h>

#include <sys/stat.h>

QT_BEGIN_NAMESPACE

QLumarinReadingBacklog::QLumarinReadingBacklog(QLumarinServingPolicy *policy,
                                               UnsentBytes unsentBytes, QObject *parent)
    : QObject(parent), m_policy(policy), m_unsentBytes(std::move(unsentBytes))
{
    // Two: a large folder being read leaves the other for everything else.
    m_readers.setMaxThreadCount(2);
}

QLumarinReadingBacklog::~QLumarinReadingBacklog()
{
    m_readers.clear();
    m_readers.waitForDone();
}

qint64 QLumarinReadingBacklog::inlineReadCost(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0; // refused at once
    // A folder of one block (a few hundred entries at most) is listed as fast as a small file
    // is read; an import asks for one listing after another, each a round trip the app waits for.
    if (S_ISDIR(status.st_mode))
        return status.st_size <= s_inlineFolderBytes ? status.st_size : -1;
    if (S_ISREG(status.st_mode) && status.st_size > s_inlineReadBytes)
        return -1;
    return S_ISREG(status.st_mode) ? status.st_size : 0;
}

void QLumarinReadingBacklog::request(QLumarinSession *app, const QString &path)
{
    auto found = m_backlogs.find(app);
    if (found == m_backlogs.end()) {
        found = m_backlogs.insert(app, Backlog());
        found->generation = ++m_generations;
    }
    found->requests.enqueue(m_policy->prepareRequest(path));
    pump(app);
}

void QLumarinReadingBacklog::push(QLumarinSession *app)
{
    auto found = m_backlogs.find(app);
    if (found == m_backlogs.end()) {
        found = m_backlogs.insert(app, Backlog());
        found->generation = ++m_generations;
    }
    const quint64 generation = found->generation;
    // The walk reads every folder below the roots: a reader thread's work.
    const QLumarinFileServer server = m_policy->fileServer();
    const QLumarinIgnorePatterns ignored = m_policy->ignorePatterns();
    m_readers.start([this, server, ignored, app, generation] {
        const QStringList paths = QLumarinServingPolicy::pushablePaths(server, ignored);
        QMetaObject::invokeMethod(
            this,
            [this, paths, app, generation] {
                Backlog *backlog = current(app, generation);
                if (!backlog)
                    return;
                for (const QString &path : paths)
                    backlog->pushes.enqueue(path);
                pump(app);
            },
            Qt::QueuedConnection);
    });
}

void QLumarinReadingBacklog::forget(QLumarinSession *app)
{
    m_backlogs.remove(app);
}

void QLumarinReadingBacklog::stop()
{
    m_stopped = true;
}

bool QLumarinReadingBacklog::isIdle(QLumarinSession *app) const
{
    const auto found = m_backlogs.constFind(app);
    return found == m_backlogs.cend()
        || (found->requests.isEmpty() && found->pushes.isEmpty() && found->reading == 0);
}

QLumarinReadingBacklog::Backlog *QLumarinReadingBacklog::current(QLumarinSession *app,
                                                                 quint64 generation)
{
    const auto found = m_backlogs.find(app);
    if (found == m_backlogs.end() || found->generation != generation)
        return nullptr;
    return &*found;
}

bool QLumarinReadingBacklog::fits(QLumarinSession *app, const Backlog &backlog, qint64 bytes) const
{
    const qint64 unsent = m_unsentBytes(app);
    return unsent + backlog.readingBytes + bytes <= s_backlogBytes
        || (backlog.reading == 0 && unsent <= s_backlogBytes);
}

void QLumarinReadingBacklog::schedulePump(QLumarinSession *app, Backlog &backlog)
{
    if (backlog.pumpScheduled)
        return;
    backlog.pumpScheduled = true;
    const quint64 generation = backlog.generation;
    QTimer::singleShot(0, this, [this, app, generation] {
        if (Backlog *again = current(app, generation)) {
            again->pumpScheduled = false;
            pump(app);
        }
    });
}

void QLumarinReadingBacklog::pump(QLumarinSession *app)
{
    const auto found = m_backlogs.constFind(app);
    if (found == m_backlogs.cend())
        return;
    const quint64 generation = found->generation;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        // Looked up anew each time: a plan carried out may end the preview or the connection.
        Backlog *backlog = m_stopped ? nullptr : current(app, generation);
        if (!backlog || (backlog->requests.isEmpty() && backlog->pushes.isEmpty()))
            return;
        if (slice.elapsed() >= s_pumpSliceMs) {
            schedulePump(app, *backlog);
            return;
        }
        // Requests first: the app waits for them; pushed files only save it a round trip.
        const bool request = !backlog->requests.isEmpty();
        const QString path = request ? backlog->requests.head().localPath : backlog->pushes.head();
        const qint64 cost = inlineReadCost(path);
        const qint64 size = cost >= 0 ? cost : qMax<qint64>(0, QLumarinFileServer::fileSize(path));
        if (!fits(app, *backlog, size))
            return; // resumed when bytes go out or a read ends
        QLumarinServingPolicy::Reading reading = request
            ? backlog->requests.dequeue()
            : m_policy->preparePush(backlog->pushes.dequeue());
        if (cost < 0) {
            readElsewhere(app, std::move(reading), size);
            continue;
        }
        QLumarinServingPolicy::read(&reading, m_policy->fileServer());
        finishReading(app, std::move(reading));
    }
}

void QLumarinReadingBacklog::readElsewhere(QLumarinSession *app,
                                           QLumarinServingPolicy::Reading reading, qint64 bytes)
{
    Backlog &backlog = m_backlogs[app];
    ++backlog.reading;
    backlog.readingBytes += bytes;
    const quint64 generation = backlog.generation;
    const QLumarinFileServer server = m_policy->fileServer();
    m_readers.start([this, server, reading, bytes, app, generation]() mutable {
        QLumarinServingPolicy::read(&reading, server);
        // Moved on, so that nothing here holds the contents once they are sent.
        QMetaObject::invokeMethod(
            this,
            [this, reading = std::move(reading), bytes, app, generation]() mutable {
                Backlog *backlog = current(app, generation);
                if (!backlog)
                    return;
                --backlog->reading;
                backlog->readingBytes -= bytes;
                if (m_stopped)
                    return;
                finishReading(app, std::move(reading));
                pump(app);
            },
            Qt::QueuedConnection);
    });
}

void QLumarinReadingBacklog::finishReading(QLumarinSession *app,
                                           QLumarinServingPolicy::Reading reading)
{
    QLumarinServingPolicy::Plan plan;
    if (!m_policy->finish(reading, &plan)) {
        // A file changed on disk while it was read: read it again, first.
        Backlog &backlog = m_backlogs[app];
        if (reading.pushed)
            backlog.pushes.prepend(reading.localPath);
        else
            backlog.requests.prepend(m_policy->prepareRequest(reading.appPath));
        return;
    }
    reading.items.clear(); // the plan holds the contents now, and lets go of them once sent
    Q_EMIT planned(app, &plan);
}

QT_END_NAMESPACE
