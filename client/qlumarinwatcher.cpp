#include "qlumarinwatcher.h"

#include "qlumarinscenefiles.h"

#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qsocketnotifier.h>

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE

namespace {

// Entries that come, go, are written or closed after writing, and the folder itself leaving.
const quint32 s_folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
    | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The system's notification is shared with every program of the user, the editor among them.
const int s_notificationShare = 4;
const int s_fallbackNotificationLimit = 2048;
const char s_inotifyLimitFile[] = "/proc/sys/fs/inotify/max_user_watches";
// Polled paths are looked at once a second, a slice every 20 ms.
const int s_pollIntervalMs = 20;
const int s_slicesPerSweep = 50;
// How long changes that are most often the first half of a save wait for its second half
// when nothing else ends them: an entry that is not served coming or going in a listed folder
// (an editor's temporary file, renamed over a served file a moment later) and a served file
// gone (deleted to be written anew). On a busy machine the second half can come well after the
// debounce; reporting the first half alone made two or three reloads of one save.
const int s_slowQuietMs = 300;
// A rescan looks at this many paths between two looks at the clock, and returns to the event
// loop after a slice of this long (as does reading events); reporting a slice's changes takes
// about as long again.
const int s_rescanStep = 64;
const int s_rescanSliceMs = 5;

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childOf(const QString &folder, const QString &name)
{
    if (folder == QLatin1String("/"))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// "b.qml.new" beside "b.qml": the shape of a temporary file that an editor renames over the
// file it is named after once it is written. Its close is not the end of that save.
bool isNamedAfterSibling(const QString &folder, const QString &name)
{
    for (int dot = name.lastIndexOf(QLatin1Char('.')); dot > 0;
         dot = name.lastIndexOf(QLatin1Char('.'), dot - 1)) {
        if (QFileInfo(childOf(folder, name.left(dot))).isFile())
            return true;
    }
    return false;
}

bool mayHaveChanged(const QString &path, const QLumarinFileStamp &readStamp)
{
    return readStamp.isRacy() || QLumarinFileStamp::of(path) != readStamp;
}

int systemNotificationLimit()
{
    QFile limits(QString::fromLatin1(s_inotifyLimitFile));
    if (!limits.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int limit = limits.readAll().trimmed().toInt(&ok);
    return ok && limit > 0 ? limit : -1;
}

} // namespace

QLumarinWatcher::QLumarinWatcher(QObject *parent)
    : QObject(parent), m_notificationLimit(defaultNotificationLimit())
{
    m_clock.start();
    m_debounce.setSingleShot(true);
    // Only for changes with no end to see: a file written and still open, entries coming and
    // going in a served folder (an editor's temporary files), deletions, polled paths. Saves
    // end with a close or a rename and do not wait for it.
    m_debounce.setInterval(50);
    connect(
        &m_debounce, &QTimer::timeout, this, [this] { settle(Settle::Quiet); },
        Qt::DirectConnection);
    m_slowDebounce.setSingleShot(true);
    m_slowDebounce.setInterval(s_slowQuietMs);
    connect(
        &m_slowDebounce, &QTimer::timeout, this, [this] { settle(Settle::LongQuiet); },
        Qt::DirectConnection);
    m_rescanTimer.setSingleShot(true);
    m_rescanTimer.setInterval(0);
    connect(&m_rescanTimer, &QTimer::timeout, this, &QLumarinWatcher::rescanSlice,
            Qt::DirectConnection);
    m_pollTimer.setInterval(s_pollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &QLumarinWatcher::pollSlice,
            Qt::DirectConnection);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return;
    m_notifier.reset(new QSocketNotifier(m_inotify, QSocketNotifier::Read));
    connect(m_notifier.data(), &QSocketNotifier::activated, this, &QLumarinWatcher::readEvents,
            Qt::DirectConnection);
}

QLumarinWatcher::~QLumarinWatcher()
{
    m_notifier.reset();
    if (m_inotify >= 0)
        ::close(m_inotify);
}

int QLumarinWatcher::defaultNotificationLimit()
{
    const int limit = systemNotificationLimit();
    return limit > 0 ? qMax(256, limit / s_notificationShare) : s_fallbackNotificationLimit;
}

void QLumarinWatcher::addFile(const QString &path, const QLumarinFileStamp &readStamp, bool wasRead,
                              bool throughLink)
{
    const QString folder = parentOf(path);
    if (!m_files.contains(path)) {
        m_files.insert(path);
        m_filesByFolder[folder].append(path);
        addFolder(folder);
        // The target of a link is written where it lives.
        const QFileInfo info(path);
        if (throughLink && info.isSymLink()) {
            const QString target = info.canonicalFilePath();
            if (!target.isEmpty() && target != path) {
                m_aliases[target].append(path);
                addFolder(parentOf(target));
            }
        }
    }
    watch(path, folder, readStamp, wasRead);
}

void QLumarinWatcher::watchDirectory(const QString &path, const QLumarinFileStamp &readStamp,
                                     bool wasRead)
{
    if (!m_directories.contains(path)) {
        m_directories.insert(path);
        addFolder(path);
    }
    watch(path, path, readStamp, wasRead);
}

// The watch starts after the read: a change in between is found by the stamp.
void QLumarinWatcher::watch(const QString &path, const QString &folder,
                            const QLumarinFileStamp &readStamp, bool wasRead)
{
    m_stamps.insert(path, readStamp);
    if (m_unwatchedFolders.contains(folder)) {
        const auto index = m_polledIndex.constFind(path);
        if (index == m_polledIndex.constEnd()) {
            m_polledIndex.insert(path, m_polled.size());
            m_polled.append({ path, readStamp });
            if (!m_pollTimer.isActive())
                m_pollTimer.start();
        } else {
            m_polled[*index].stamp = readStamp;
        }
    }
    if (wasRead && mayHaveChanged(path, readStamp)) {
        notice(path);
        m_pending.insert(path);
        m_debounce.start();
    }
}

void QLumarinWatcher::addFolder(const QString &folder)
{
    if (m_folderWatches.contains(folder) || m_unwatchedFolders.contains(folder))
        return;
    if (m_inotify < 0 || m_folderWatches.size() >= m_notificationLimit) {
        m_unwatchedFolders.insert(folder);
        reportLimit(m_inotify < 0);
        return;
    }
    const int descriptor
        = ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), s_folderEvents);
    if (descriptor < 0) {
        if (errno == ENOSPC || errno == ENOMEM) {
            m_unwatchedFolders.insert(folder);
            reportLimit(true);
            return;
        }
        // Gone, or not a folder yet: its return is seen from the folder above.
        m_lostFolders.insert(folder);
        const QString parent = parentOf(folder);
        if (parent != folder && !m_lostFolders.contains(parent))
            addFolder(parent);
        return;
    }
    m_lostFolders.remove(folder);
    m_folderWatches.insert(folder, descriptor);
    QStringList &names = m_folderNames[descriptor];
    if (!names.contains(folder))
        names.append(folder);
}

void QLumarinWatcher::reportLimit(bool systemRefused)
{
    if (m_limitReported)
        return;
    m_limitReported = true;
    const int system = systemNotificationLimit();
    const QString limit = system > 0
        ? QStringLiteral("fs.inotify.max_user_watches = %1").arg(system)
        : QStringLiteral("the system's limit");
    const QString why = systemRefused
        ? QStringLiteral("the system's file change notification is used up (%1)").arg(limit)
        : QStringLiteral("files in more folders are served than lumarin asks the system to "
                         "watch (%1, a quarter of %2)")
              .arg(m_notificationLimit)
              .arg(limit);
    Q_EMIT limitReached(
        QStringLiteral("%1: the other files are checked for changes once a second instead; to "
                       "have every save reload at once, raise the limit (sudo sysctl "
                       "fs.inotify.max_user_watches=524288)")
            .arg(why));
}

void QLumarinWatcher::setDebounceInterval(int milliseconds)
{
    m_debounce.setInterval(milliseconds);
    m_slowDebounce.setInterval(qMax(milliseconds, s_slowQuietMs));
}

void QLumarinWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[16 * 1024];
    // A full queue (16,384 events) takes tens of milliseconds: what is left is read after a
    // return to the event loop, which the notifier brings back here.
    QElapsedTimer slice;
    slice.start();
    while (slice.elapsed() < s_rescanSliceMs) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (const char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(at);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            handleEvent(event->wd, event->mask, name);
            at += sizeof(struct inotify_event) + event->len;
        }
    }
    if (!m_lostFolders.isEmpty())
        restoreFolders();
    if (!m_completed.isEmpty()) {
        settle(Settle::Saved);
        return;
    }
    if (!m_pending.isEmpty())
        m_debounce.start();
    if (!m_slowChanges.isEmpty())
        m_slowDebounce.start();
}

void QLumarinWatcher::handleEvent(int descriptor, quint32 mask, const QString &name)
{
    if (mask & IN_Q_OVERFLOW) {
        rescan();
        return;
    }
    const QStringList folders = m_folderNames.value(descriptor);
    if (mask & IN_IGNORED) {
        m_folderNames.remove(descriptor);
        for (const QString &folder : folders) {
            if (m_folderWatches.value(folder) == descriptor)
                loseFolder(folder);
        }
        return;
    }
    for (const QString &folder : folders) {
        if (name.isEmpty()) {
            // The folder itself left; a moved folder's watch would follow it elsewhere.
            if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                ::inotify_rm_watch(m_inotify, descriptor);
                loseFolder(folder);
            }
            continue;
        }
        const QString path = childOf(folder, name);
        QStringList served = m_aliases.value(path);
        if (m_files.contains(path) || m_directories.contains(path))
            served.append(path);
        // An editor's swap, lock and temporary files are in no listing: nothing to report.
        if (served.isEmpty() && QLumarinSceneFiles::isEditorScratchIn(folder, name))
            continue;
        bool live = false;
        for (const QString &file : qAsConst(served)) {
            notice(file);
            if (m_missing.contains(file)) {
                // Reported deleted and back: renamed into place or closed after writing, it is
                // whole, unless it is named after another file (a temporary file sent along
                // with its folder once, written again for the next save).
                if ((mask & IN_MOVED_TO)
                    || ((mask & IN_CLOSE_WRITE) && !isNamedAfterSibling(folder, name)))
                    m_completed.insert(file);
                else
                    m_slowChanges.insert(file);
                continue;
            }
            live = true;
            if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                m_completed.insert(file);
                m_pending.remove(file);
            } else if (mask & (IN_MODIFY | IN_CREATE)) {
                // A write (again) under way: its close ends it.
                m_completed.remove(file);
                m_pending.insert(file);
            } else if (!m_completed.contains(file)) {
                m_pending.insert(file);
            }
        }
        if (!m_directories.contains(folder))
            continue;
        if (live) {
            if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
                notice(folder);
                m_pending.insert(folder);
            }
        } else if (((mask & IN_MOVED_TO)
                    || ((mask & IN_CLOSE_WRITE) && m_slowChanges.contains(folder)
                        && !isNamedAfterSibling(folder, name)))
                   && !isSaveUnderWay(folder)) {
            // A new entry renamed into place, or a new file closed after writing, is whole:
            // its listing goes at once. (While a served file of the folder is gone, the new
            // entry is most often that file's backup, renamed away to be written anew.)
            m_slowChanges.remove(folder);
            notice(folder);
            m_completed.insert(folder);
        } else if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM)) {
            notice(folder);
            m_slowChanges.insert(folder);
        }
    }
}

// A served file of the folder gone, and not reported deleted: its save is still to end.
bool QLumarinWatcher::isSaveUnderWay(const QString &folder) const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const QString &path) {
        return m_files.contains(path) && !m_missing.contains(path) && parentOf(path) == folder
            && !QFileInfo::exists(path);
    });
}

// Everything served in the folder may change unseen until it is watched again.
void QLumarinWatcher::loseFolder(const QString &folder)
{
    m_folderWatches.remove(folder);
    m_lostFolders.insert(folder);
    markServedIn(folder);
    m_debounce.start();
    const QString parent = parentOf(folder);
    if (parent != folder)
        addFolder(parent);
}

void QLumarinWatcher::restoreFolders()
{
    const QSet<QString> lost = m_lostFolders;
    for (const QString &folder : lost) {
        if (!QFileInfo(folder).isDir())
            continue;
        addFolder(folder);
        if (!m_folderWatches.contains(folder))
            continue;
        // What came back with it was not watched while it was away.
        markServedIn(folder);
    }
}

void QLumarinWatcher::markServedIn(const QString &folder)
{
    for (const QString &path : m_filesByFolder.value(folder)) {
        notice(path);
        m_pending.insert(path);
    }
    if (m_directories.contains(folder)) {
        notice(folder);
        m_pending.insert(folder);
    }
}

// The kernel dropped events: whatever differs from its stamp is looked at again, a slice at a
// time (at 100,000 files the looks take a good part of a second), each slice's changes
// reported as they are found.
void QLumarinWatcher::rescan()
{
    m_rescanQueue = m_stamps.keys();
    m_rescanNext = 0;
    m_rescanTimer.start();
}

void QLumarinWatcher::rescanSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (m_rescanNext < m_rescanQueue.size()) {
        const QString &path = m_rescanQueue.at(m_rescanNext++);
        const auto stamp = m_stamps.constFind(path);
        if (stamp != m_stamps.cend() && mayHaveChanged(path, *stamp)) {
            notice(path);
            m_completed.insert(path);
        }
        if (m_rescanNext % s_rescanStep == 0 && slice.elapsed() >= s_rescanSliceMs)
            break;
    }
    if (m_rescanNext < m_rescanQueue.size())
        m_rescanTimer.start();
    else
        m_rescanQueue.clear();
    if (!m_completed.isEmpty())
        settle(Settle::Saved);
}

void QLumarinWatcher::pollSlice()
{
    const int slice = qMax(1, (m_polled.size() + s_slicesPerSweep - 1) / s_slicesPerSweep);
    for (int i = 0; i < slice && !m_polled.isEmpty(); ++i) {
        m_pollCursor = m_pollCursor % m_polled.size();
        Polled &polled = m_polled[m_pollCursor++];
        const QLumarinFileStamp now = QLumarinFileStamp::of(polled.path);
        if (now == polled.stamp)
            continue;
        polled.stamp = now;
        notice(polled.path);
        m_pending.insert(polled.path);
        m_debounce.start();
    }
}

void QLumarinWatcher::settle(Settle how)
{
    // A served file gone without its save ending: a deletion, or the first half of a delete and
    // re-create. Which one shows after the longer quiet, or when the re-created file is closed.
    if (how == Settle::Quiet) {
        for (const QString &path : qAsConst(m_pending)) {
            if (!m_missing.contains(path) && !QLumarinFileStamp::of(path).exists()) {
                m_slowDebounce.start();
                return;
            }
        }
    }
    const bool onlyCompleted = how == Settle::Saved;
    QSet<QString> candidates = m_completed;
    m_completed.clear();
    // A save that ends, or the longer quiet, reports the listings that changed meanwhile along
    // with it. The short quiet of another file leaves them to wait: an editor's temporary file
    // is often still there then, and its rename would report the listing a second time.
    if (how != Settle::Quiet) {
        for (const QString &path : qAsConst(m_slowChanges))
            m_pending.insert(path);
        m_slowChanges.clear();
        m_slowDebounce.stop();
    }
    // Listings are cheap to compare and rarely still changing when a save ends; a file still
    // being written waits for its close or for quiet.
    for (const QString &path : qAsConst(m_pending)) {
        if (!onlyCompleted || m_directories.contains(path))
            candidates.insert(path);
    }
    QStringList ready;
    for (const QString &path : qAsConst(candidates)) {
        const QLumarinFileStamp stamp = QLumarinFileStamp::of(path);
        m_pending.remove(path);
        if (stamp.exists()) {
            // Taken before the receiver reads it, like the stamp of a send.
            m_stamps.insert(path, stamp);
            m_missing.remove(path);
            ready.append(path);
        } else if (onlyCompleted) {
            // Gone right after its save: whether for good shows once things are quiet.
            m_pending.insert(path);
        } else if (!m_missing.contains(path)) {
            // Still missing when quiet: not a save that re-creates it, a deletion. It comes
            // back through its folder's watch.
            m_missing.insert(path);
            ready.append(path);
        }
    }
    if (!m_pending.isEmpty())
        m_debounce.start();
    if (!ready.isEmpty()) {
        ready.sort();
        // What is reported starts afresh (a change noticed while it is reported is a new one);
        // what is still pending keeps its time.
        for (const QString &path : qAsConst(ready)) {
            const auto noticed = m_noticedAt.find(path);
            if (noticed != m_noticedAt.end()) {
                m_reportedAt.insert(path, *noticed);
                m_noticedAt.erase(noticed);
            }
        }
        Q_EMIT changed(ready);
        m_reportedAt.clear();
    }
    if (m_pending.isEmpty() && m_completed.isEmpty() && m_slowChanges.isEmpty())
        m_noticedAt.clear();
}

void QLumarinWatcher::notice(const QString &path)
{
    if (!m_noticedAt.contains(path))
        m_noticedAt.insert(path, m_clock.elapsed());
}

qint64 QLumarinWatcher::changeAge(const QStringList &paths) const
{
    qint64 earliest = -1;
    for (const QString &path : paths) {
        const auto found = m_reportedAt.constFind(path);
        if (found != m_reportedAt.cend() && (earliest < 0 || *found < earliest))
            earliest = *found;
    }
    return earliest < 0 ? 0 : m_clock.elapsed() - earliest;
}

QT_END_NAMESPACE
