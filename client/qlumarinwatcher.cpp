#include "qlumarinwatcher.h"

#include <QtCore/qfileinfo.h>

QT_BEGIN_NAMESPACE

namespace {

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QLumarinWatcher::QLumarinWatcher(QObject *parent) : QObject(parent)
{
    m_debounce.setSingleShot(true);
    // An editor's save (write, rename, re-create) comes as a burst within a few milliseconds:
    // 50 ms joins it into one reload and adds little to what the user waits for.
    m_debounce.setInterval(50);
    connect(&m_debounce, &QTimer::timeout, this, &QLumarinWatcher::settle, Qt::DirectConnection);
    connect(&m_system, &QFileSystemWatcher::fileChanged, this, &QLumarinWatcher::noteFile,
            Qt::DirectConnection);
    connect(&m_system, &QFileSystemWatcher::directoryChanged, this, &QLumarinWatcher::noteDirectory,
            Qt::DirectConnection);
}

void QLumarinWatcher::watchFile(const QString &path)
{
    if (m_files.contains(path))
        return;
    m_files.insert(path);
    ensureWatched(path);
    const QString parent = parentOf(path);
    if (!m_parents.contains(parent)) {
        m_parents.insert(parent);
        ensureWatched(parent);
    }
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
    if (m_system.files().contains(path) || m_system.directories().contains(path))
        return;
    if (QFileInfo::exists(path))
        m_system.addPath(path);
}

void QLumarinWatcher::noteFile(const QString &path)
{
    m_pending.insert(path);
    m_debounce.start();
}

void QLumarinWatcher::noteDirectory(const QString &path)
{
    if (m_directories.contains(path))
        m_pending.insert(path);
    // A served file in this folder may have been replaced or re-created.
    if (m_parents.contains(path)) {
        for (const QString &file : qAsConst(m_files)) {
            if (parentOf(file) == path)
                m_pending.insert(file);
        }
    }
    m_debounce.start();
}

void QLumarinWatcher::settle()
{
    QStringList ready;
    QSet<QString> missing;
    for (const QString &path : qAsConst(m_pending)) {
        if (QFileInfo::exists(path)) {
            // A save may have replaced the file without the old watch noticing: watch anew.
            m_system.removePath(path);
            m_system.addPath(path);
            ready.append(path);
        } else {
            missing.insert(path);
        }
    }
    for (const QString &parent : qAsConst(m_parents))
        ensureWatched(parent);
    // Missing files come back through their folder's watch.
    m_pending = missing;
    if (!ready.isEmpty()) {
        ready.sort();
        Q_EMIT changed(ready);
    }
}

QT_END_NAMESPACE
