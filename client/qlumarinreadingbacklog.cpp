#include "qlumarinreadingbacklog.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qscopeguard.h>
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

QLumarinReadingBacklog::Cost QLumarinReadingBacklog::readCost(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return Cost(); // refused at once
    // A folder's listing goes as UTF-16: about twice the bytes its entries take on disk. One
    // of one block (a few hundred entries at most) is listed as fast as a small file is read;
    // an import asks for one listing after another, each a round trip the app waits for.
    if (S_ISDIR(status.st_mode))
        return { 2 * status.st_size, status.st_size > s_inlineFolderBytes };
    if (S_ISREG(status.st_mode))
        return { status.st_size, status.st_size > s_inlineReadBytes };
    return Cost();
}

QLumarinReadingBacklog::Backlog &QLumarinReadingBacklog::backlogOf(QLumarinSession *app)
{
    auto found = m_backlogs.find(app);
    if (found == m_backlogs.end()) {
        found = m_backlogs.insert(app, Backlog());
        found->generation = ++m_generations;
    }
    return *found;
}

void QLumarinReadingBacklog::request(QLumarinSession *app, const QString &path)
{
    backlogOf(app).requests.enqueue(m_policy->prepareRequest(path));
    pump(app);
}

void QLumarinReadingBacklog::ahead(QLumarinSession *app, const QStringList &appPaths)
{
    using Part = QLumarinServingPolicy::Reading::Part;
    Backlog &backlog = backlogOf(app);
    for (const QString &path : appPaths)
        backlog.ahead.enqueue({ path, Part::Listing });
    // The listings go from here; the rest of the files is read meanwhile on a reader thread.
    QVector<QLumarinServingPolicy::Reading> rest;
    for (const QString &path : appPaths) {
        backlog.ahead.enqueue({ path, Part::RestOfFiles });
        rest.append(m_policy->prepareRequest(path));
        rest.last().unasked = true;
        rest.last().part = Part::RestOfFiles;
    }
    backlog.prefetch = std::make_shared<QLumarinPrefetch>();
    backlog.prefetch->start(&m_readers, m_policy->fileServer(), std::move(rest), s_prefetchBytes);
    pump(app);
}

void QLumarinReadingBacklog::push(QLumarinSession *app)
{
    const quint64 generation = backlogOf(app).generation;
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

void QLumarinReadingBacklog::send(QLumarinSession *app, QLumarinServingPolicy::Send send)
{
    if (m_stopped)
        return;
    Backlog &backlog = backlogOf(app);
    const qint64 bytes = encodedSize(send);
    if (backlog.held.empty() && fits(app, 0, true, bytes)) {
        Q_EMIT sendDue(app, &send);
        return;
    }
    // The app would get the older version and then this one: it gets this one alone, in the
    // older one's place. Each Request still gets an answer of its own.
    const auto older = backlog.heldByPath.constFind(send.appPath);
    if (older != backlog.heldByPath.cend()) {
        Held &held = backlog.held[*older];
        if (held.send.pushed || send.pushed) {
            send.pushed = send.pushed && held.send.pushed;
            backlog.heldBytes += bytes - held.bytes;
            held.send = std::move(send);
            held.bytes = bytes;
            return;
        }
    }
    const quint64 order = ++backlog.heldCount;
    backlog.heldByPath.insert(send.appPath, order);
    Held &held = backlog.held[order];
    held.send = std::move(send);
    held.bytes = bytes;
    backlog.heldBytes += bytes;
}

void QLumarinReadingBacklog::reload(QLumarinSession *app)
{
    if (m_stopped)
        return;
    Backlog &backlog = backlogOf(app);
    if (backlog.held.empty()) {
        Q_EMIT reloadDue(app);
        return;
    }
    // One reload after everything held shows every change.
    if (!backlog.held.rbegin()->second.isReload)
        backlog.held[++backlog.heldCount].isReload = true;
}

bool QLumarinReadingBacklog::releaseHeld(QLumarinSession *app, quint64 generation)
{
    for (;;) {
        // Looked up anew each time: what is sent may end the preview or the connection.
        Backlog *backlog = m_stopped ? nullptr : current(app, generation);
        if (!backlog)
            return false;
        if (backlog->held.empty())
            return true;
        const auto head = backlog->held.begin();
        if (!fits(app, 0, true, head->second.bytes))
            return false;
        const quint64 order = head->first;
        Held held = std::move(head->second);
        backlog->held.erase(head);
        backlog->heldBytes -= held.bytes;
        if (held.isReload) {
            Q_EMIT reloadDue(app);
            continue;
        }
        const auto latest = backlog->heldByPath.find(held.send.appPath);
        if (latest != backlog->heldByPath.end() && *latest == order)
            backlog->heldByPath.erase(latest);
        Q_EMIT sendDue(app, &held.send);
    }
}

qint64 QLumarinReadingBacklog::encodedSize(const QLumarinServingPolicy::Send &send)
{
    // The kind, then the name and the answer as a data stream writes them: each string and
    // byte array is its length in four bytes, then UTF-16 or the bytes.
    qint64 bytes = 1 + 4 + 2 * qint64(send.appPath.size());
    switch (send.answer.kind) {
    case QLumarinProtocol::File:
        bytes += 4 + send.answer.contents.size();
        break;
    case QLumarinProtocol::Directory:
        bytes += 4;
        for (const QString &entry : send.answer.entries)
            bytes += 4 + 2 * qint64(entry.size());
        break;
    default:
        break;
    }
    return bytes;
}

bool QLumarinReadingBacklog::isIdle(QLumarinSession *app) const
{
    const auto found = m_backlogs.constFind(app);
    return found == m_backlogs.cend()
        || (found->requests.isEmpty() && found->ahead.isEmpty() && found->pushes.isEmpty()
            && found->reading == 0 && found->held.empty());
}

QLumarinReadingBacklog::Backlog *QLumarinReadingBacklog::current(QLumarinSession *app,
                                                                 quint64 generation)
{
    const auto found = m_backlogs.find(app);
    if (found == m_backlogs.end() || found->generation != generation)
        return nullptr;
    return &*found;
}

bool QLumarinReadingBacklog::fits(QLumarinSession *app, qint64 ahead, bool nothingAhead,
                                  qint64 bytes) const
{
    const qint64 unsent = m_unsentBytes(app);
    return unsent + ahead + bytes <= s_backlogBytes || (nothingAhead && unsent <= s_backlogBytes);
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
    const auto found = m_backlogs.find(app);
    if (found == m_backlogs.end())
        return;
    // An answer sent may report its bytes written at once, which calls here again: the pump
    // under way goes on, and another one follows it.
    if (m_pumping.contains(app)) {
        schedulePump(app, *found);
        return;
    }
    m_pumping.insert(app);
    const auto pumped = qScopeGuard([this, app] { m_pumping.remove(app); });
    const quint64 generation = found->generation;
    QElapsedTimer slice;
    slice.start();
    // The app asks on as what goes ahead goes out: its next Request is read soon after it comes.
    const auto goesOnAhead = [&] {
        if (slice.nsecsElapsed() < s_aheadSliceNs)
            return true;
        if (Backlog *again = current(app, generation))
            schedulePump(app, *again);
        return false;
    };
    // What was read before goes out before anything more is read.
    if (!releaseHeld(app, generation))
        return;
    for (;;) {
        // Looked up anew each time: a plan carried out may end the preview or the connection.
        Backlog *backlog = m_stopped ? nullptr : current(app, generation);
        if (!backlog
            || (backlog->requests.isEmpty() && backlog->ahead.isEmpty()
                && backlog->pushes.isEmpty()))
            return;
        if (slice.elapsed() >= s_pumpSliceMs) {
            schedulePump(app, *backlog);
            return;
        }
        // Requests first: the app waits for them; what goes ahead of them and pushed files
        // only save it round trips.
        const bool request = !backlog->requests.isEmpty();
        const bool ahead = !request && !backlog->ahead.isEmpty();
        QLumarinServingPolicy::Reading reading;
        if (request) {
            reading = backlog->requests.head();
        } else if (ahead) {
            reading = m_policy->prepareRequest(backlog->ahead.head().first);
            reading.unasked = true;
            reading.part = backlog->ahead.head().second;
            if (reading.part == QLumarinServingPolicy::Reading::Part::RestOfFiles) {
                std::optional<QLumarinServingPolicy::Reading> read
                    = backlog->prefetch ? backlog->prefetch->take(reading.appPath) : std::nullopt;
                // The app's Requests meanwhile took the folder's files along.
                if (!reading.filesAlong) {
                    backlog->ahead.dequeue();
                    continue;
                }
                if (read) {
                    backlog->ahead.dequeue();
                    finishReading(app, std::move(*read));
                    if (!goesOnAhead())
                        return;
                    continue;
                }
            }
        } else {
            reading = m_policy->preparePush(backlog->pushes.head());
        }
        const Cost cost = readCost(reading.localPath);
        if (!fits(app, backlog->readingBytes + backlog->heldBytes,
                  backlog->reading == 0 && backlog->held.empty(), cost.bytes))
            return; // resumed when bytes go out or a read ends
        if (request)
            backlog->requests.dequeue();
        else if (ahead)
            backlog->ahead.dequeue();
        else
            backlog->pushes.dequeue();
        if (cost.elsewhere) {
            readElsewhere(app, std::move(reading), cost.bytes);
            continue;
        }
        QLumarinServingPolicy::read(&reading, m_policy->fileServer());
        finishReading(app, std::move(reading));
        if (ahead && !goesOnAhead())
            return;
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
        else if (reading.unasked)
            backlog.ahead.prepend({ reading.appPath, reading.part });
        else
            backlog.requests.prepend(m_policy->prepareRequest(reading.appPath));
        return;
    }
    reading.items.clear(); // the plan holds the contents now, and lets go of them once sent
    Q_EMIT planned(app, &plan);
}

QT_END_NAMESPACE
