#include "qlumarinwatcher.h"

#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>

#include <sys/stat.h>

QT_BEGIN_NAMESPACE

namespace {

// The system's notification is shared with every program of the user, the editor among them.
const int s_notificationShare = 4;
const int s_fallbackNotificationLimit = 2048;
const char s_inotifyLimitFile[] = "/proc/sys/fs/inotify/max_user_watches";
// Polled paths are looked at once a second, a slice every 20 ms.
const int s_pollIntervalMs = 20;
const int s_slicesPerSweep = 50;

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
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
    m_debounce.setSingleShot(true);
    // An editor's save (write, rename, re-create) comes as a burst within a few milliseconds:
    // 50 ms joins it into one reload and adds little to what the user waits for.
    m_debounce.setInterval(50);
    connect(&m_debounce, &QTimer::timeout, this, &QLumarinWatcher::settle, Qt::DirectConnection);
    m_pollTimer.setInterval(s_pollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &QLumarinWatcher::pollSlice,
            Qt::DirectConnection);
    connect(&m_system, &QFileSystemWatcher::fileChanged, this, &QLumarinWatcher::noteFile,
            Qt::DirectConnection);
    connect(&m_system, &QFileSystemWatcher::directoryChanged, this, &QLumarinWatcher::noteDirectory,
            Qt::DirectConnection);
}

int QLumarinWatcher::defaultNotificationLimit()
{
    const int limit = systemNotificationLimit();
    return limit > 0 ? qMax(256, limit / s_notificationShare) : s_fallbackNotificationLimit;
}

void QLumarinWatcher::watchFile(const QString &path)
{
    if (m_files.contains(path))
        return;
    m_files.insert(path);
    const QString parent = parentOf(path);
    auto siblings = m_filesByParent.find(parent);
    const bool newParent = siblings == m_filesByParent.end();
    if (newParent)
        siblings = m_filesByParent.insert(parent, QStringList());
    siblings->append(path);
    // The folder first: it also tells of saves that replace the file.
    if (newParent)
        ensureWatched(parent);
    ensureWatched(path);
}

void QLumarinWatcher::watchDirectory(const QString &path)
{
    if (m_directories.contains(path))
        return;
    m_directories.insert(path);
    ensureWatched(path);
}

void QLumarinWatcher::ensureWatched(const QString &path)
{
    if (m_notified.contains(path) || m_polledIndex.contains(path))
        return;
    if (!QFileInfo::exists(path))
        return; // a missing file comes back through its folder, a folder through settle()
    if (m_notified.size() < m_notificationLimit && m_system.addPath(path)) {
        m_notified.insert(path);
        return;
    }
    if (!m_limitReported) {
        m_limitReported = true;
        const int system = systemNotificationLimit();
        const QString limit = system > 0
            ? QStringLiteral("fs.inotify.max_user_watches = %1").arg(system)
            : QStringLiteral("the system's limit");
        const QString why = m_notified.size() < m_notificationLimit
            ? QStringLiteral("the system's file change notification is used up (%1)").arg(limit)
            : QStringLiteral("more files are served than lumarin asks the system to watch (%1, "
                             "a quarter of %2)")
                  .arg(m_notificationLimit)
                  .arg(limit);
        Q_EMIT limitReached(
            QStringLiteral("%1: the other files are checked for changes once a second instead; "
                           "to have every save reload at once, raise the limit (sudo sysctl "
                           "fs.inotify.max_user_watches=524288)")
                .arg(why));
    }
    m_polledIndex.insert(path, m_polled.size());
    m_polled.append({ path, stampOf(path) });
    if (!m_pollTimer.isActive())
        m_pollTimer.start();
}

QLumarinWatcher::Stamp QLumarinWatcher::stampOf(const QString &path)
{
    struct stat status;
    Stamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.statusChanged = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    stamp.size = status.st_size;
    stamp.inode = status.st_ino;
    return stamp;
}

void QLumarinWatcher::pollSlice()
{
    const int slice = qMax(1, (m_polled.size() + s_slicesPerSweep - 1) / s_slicesPerSweep);
    for (int i = 0; i < slice && !m_polled.isEmpty(); ++i) {
        m_pollCursor = m_pollCursor % m_polled.size();
        Polled &polled = m_polled[m_pollCursor++];
        const Stamp now = stampOf(polled.path);
        if (now == polled.stamp)
            continue;
        polled.stamp = now;
        if (m_directories.contains(polled.path) || m_filesByParent.contains(polled.path)
            || m_lookouts.contains(polled.path))
            noteDirectory(polled.path);
        else
            noteFile(polled.path);
    }
}

void QLumarinWatcher::poll(const QString &path)
{
    const auto index = m_polledIndex.constFind(path);
    if (index != m_polledIndex.constEnd())
        m_polled[*index].stamp = stampOf(path);
}

void QLumarinWatcher::noteFile(const QString &path)
{
    m_pending.insert(path);
    if (!m_firstChange.isValid())
        m_firstChange.start();
    m_debounce.start();
}

void QLumarinWatcher::noteDirectory(const QString &path)
{
    if (m_directories.contains(path))
        m_pending.insert(path);
    // A served file in this folder may have been replaced or re-created.
    const auto files = m_filesByParent.constFind(path);
    if (files != m_filesByParent.constEnd()) {
        for (const QString &file : *files)
            m_pending.insert(file);
    }
    // A deleted path below it may be back, or the folder on the way to it.
    const QString inside = path + QLatin1Char('/');
    for (const QString &missing : qAsConst(m_missing)) {
        if (missing.startsWith(inside))
            m_pending.insert(missing);
    }
    if (!m_firstChange.isValid())
        m_firstChange.start();
    m_debounce.start();
}

void QLumarinWatcher::forgetWatch(const QString &path)
{
    if (m_notified.remove(path))
        m_system.removePath(path);
}

void QLumarinWatcher::settle()
{
    QStringList ready;
    for (const QString &path : qAsConst(m_pending)) {
        if (!QFileInfo::exists(path)) {
            // Still missing after the debounce: not a save that re-creates it, a deletion.
            if (!m_missing.contains(path)) {
                m_missing.insert(path);
                forgetWatch(path);
                ready.append(path);
            }
            continue;
        }
        m_missing.remove(path);
        // A save may have replaced the file without the old watch noticing: watch anew.
        forgetWatch(path);
        poll(path);
        ensureWatched(path);
        ready.append(path);
    }
    m_pending.clear();
    for (auto parent = m_filesByParent.cbegin(); parent != m_filesByParent.cend(); ++parent)
        ensureWatched(parent.key());
    // A deleted path comes back through the nearest folder above it that exists; one that came
    // back before that folder was watched would not be noticed otherwise.
    for (const QString &missing : qAsConst(m_missing)) {
        QString lookout = parentOf(missing);
        while (lookout != QLatin1String("/") && !QFileInfo::exists(lookout)) {
            forgetWatch(lookout);
            lookout = parentOf(lookout);
        }
        m_lookouts.insert(lookout);
        ensureWatched(lookout);
        if (QFileInfo::exists(missing))
            m_pending.insert(missing);
    }
    if (!m_pending.isEmpty())
        m_debounce.start();
    if (!ready.isEmpty()) {
        ready.sort();
        Q_EMIT changed(ready);
    }
    if (m_pending.isEmpty())
        m_firstChange.invalidate();
}

QT_END_NAMESPACE
