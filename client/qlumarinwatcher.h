// Watches the files and folders that were served, and reports changes once per save.
//
// Editors save in place, by writing a temporary file and renaming it over the old one, or by
// deleting and re-creating the file. The last two replace the inode the system watched, so
// every watch is re-established after each change, and the folder holding a served file is
// watched as well to notice the file coming back. Changes are collected until the files have
// been quiet for the debounce interval; a served file that is missing then (deleted, not yet
// re-created) is kept back until it exists again. Lives in the GUI thread.
#ifndef QLUMARINWATCHER_H
#define QLUMARINWATCHER_H

#include <QtCore/qfilesystemwatcher.h>
#include <QtCore/qobject.h>
#include <QtCore/qset.h>
#include <QtCore/qtimer.h>

QT_BEGIN_NAMESPACE

class QLumarinWatcher : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinWatcher(QObject *parent = nullptr);

    void watchFile(const QString &path);
    void watchDirectory(const QString &path);
    int watchedCount() const { return m_files.size() + m_directories.size(); }

Q_SIGNALS:
    // Served paths that may have changed; the receiver compares them with what it sent.
    void changed(const QStringList &paths);

private:
    void noteFile(const QString &path);
    void noteDirectory(const QString &path);
    void settle();
    void ensureWatched(const QString &path);

    QFileSystemWatcher m_system;
    QTimer m_debounce;
    QSet<QString> m_files; // served files
    QSet<QString> m_directories; // served (listed) folders
    QSet<QString> m_parents; // folders holding served files
    QSet<QString> m_pending;
};

QT_END_NAMESPACE

#endif // QLUMARINWATCHER_H
