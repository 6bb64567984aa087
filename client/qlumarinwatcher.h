// Watches the files and folders that were served, and reports changes once per save.
//
// Editors save in place, by writing a temporary file and renaming it over the old one, or by
// deleting and re-creating the file. The last two replace the inode the system watched, so
// every watch is re-established after each change, and the folder holding a served file is
// watched as well to notice the file coming back. Changes are collected until the files have
// been quiet for the debounce interval; a served path that is missing then is deleted: it is
// reported once, and again when it exists anew (its folder, or the nearest folder above it
// that still exists, is watched for that).
//
// The system's change notification has a per-user limit (inotify's max_user_watches, 8,192 on
// many systems) that the user's editor needs too: the watcher takes at most a share of it, and
// checks the files beyond it (or beyond what the system grants) for changes once a second
// instead, in small slices. Reaching the limit is reported once through limitReached(). Every
// step costs the same whatever the number of paths watched. Lives in the GUI thread.
#ifndef QLUMARINWATCHER_H
#define QLUMARINWATCHER_H

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfilesystemwatcher.h>
#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qset.h>
#include <QtCore/qtimer.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QLumarinWatcher : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinWatcher(QObject *parent = nullptr);

    void watchFile(const QString &path);
    void watchDirectory(const QString &path);
    int watchedCount() const { return m_files.size() + m_directories.size(); }
    // Paths checked by looking at them once a second, beyond the system's notification.
    int polledCount() const { return m_polled.size(); }
    // How many paths the system is asked to notify about at most.
    void setNotificationLimit(int paths) { m_notificationLimit = paths; }
    // While changed() is being emitted: how long ago the first change it reports was noticed.
    qint64 changeAge() const { return m_firstChange.isValid() ? m_firstChange.elapsed() : 0; }

Q_SIGNALS:
    // Served paths that may have changed, deleted ones among them; the receiver compares them
    // with what it sent.
    void changed(const QStringList &paths);
    // Once: from now on some paths are checked once a second rather than notified at once.
    void limitReached(const QString &message);

private:
    struct Stamp
    {
        qint64 modified = -1; // nanoseconds; -1: missing
        qint64 statusChanged = -1;
        qint64 size = -1;
        quint64 inode = 0;
        bool operator==(const Stamp &other) const
        {
            return modified == other.modified && statusChanged == other.statusChanged
                && size == other.size && inode == other.inode;
        }
    };
    struct Polled
    {
        QString path;
        Stamp stamp;
    };

    // A share of the user's inotify watches, or a modest number where it cannot be read.
    static int defaultNotificationLimit();
    void noteFile(const QString &path);
    void noteDirectory(const QString &path);
    void settle();
    void ensureWatched(const QString &path);
    // The system drops the watch of a path that is deleted: forget it, to watch it anew.
    void forgetWatch(const QString &path);
    void poll(const QString &path);
    void pollSlice();
    static Stamp stampOf(const QString &path);

    QFileSystemWatcher m_system;
    QTimer m_debounce;
    QTimer m_pollTimer;
    QElapsedTimer m_firstChange; // since the first change not reported yet
    QSet<QString> m_files; // served files
    QSet<QString> m_directories; // served (listed) folders
    QHash<QString, QStringList> m_filesByParent; // folders holding served files, and those files
    QSet<QString> m_notified; // paths the system watches for us
    QHash<QString, int> m_polledIndex; // paths looked at instead, by their place in m_polled
    QVector<Polled> m_polled;
    int m_pollCursor = 0;
    QSet<QString> m_missing; // served paths reported deleted, until they are back
    QSet<QString> m_lookouts; // folders watched for a deleted path to come back
    QSet<QString> m_pending;
    int m_notificationLimit;
    bool m_limitReported = false;
};

QT_END_NAMESPACE

#endif // QLUMARINWATCHER_H
