// Watches the files and folders that were served, and reports each save as soon as it is
// complete.
//
// One inotify watch a folder (the folder of every served file, and every served folder) names
// the entry that changed, so only that file is read again, however many files the folder
// serves. Editors save in place, by writing a temporary file and renaming it over the old one,
// or by deleting and re-creating the file: a rename into place and the close of a file written
// are the ends of a save and are reported at once. A write whose file is still open waits
// until the files have been quiet for the debounce interval. An editor's swap, lock, backup and
// temporary files (QLumarinSceneFiles) are no part of any listing and are not reported at all.
// A new entry of a listed folder, or a served file back after it was reported deleted, is
// reported at once when renamed into place or closed after writing, unless it is named after
// another file of the folder ("b.qml.new" beside "b.qml": a temporary file). Changes that are
// most often the first half of a save wait longer, unless the save ends first and takes them
// along, so that a save slowed down by a busy machine still makes one report: an entry that
// comes or goes in a listed folder without being served, with no end of a write seen, and a
// served file gone (a delete and re-create). A served path that is missing then is deleted: it
// is reported once, and again when it exists anew (its folder, or the nearest folder above it
// that still exists, is watched for that). The stamp of each served path,
// taken before it was read, finds the changes that no event names: one made between the read and
// the start of the watch, and all of them after the kernel dropped events.
//
// inotify's watches have a per-user limit (max_user_watches, 8,192 on many systems) that the
// user's editor needs too: the watcher takes at most a share of it, and checks the paths in
// folders beyond it (or beyond what the system grants) for changes once a second instead, in
// small slices. Reaching the limit is reported once through limitReached(). Lives in the GUI
// thread.
#ifndef QLUMARINWATCHER_H
#define QLUMARINWATCHER_H

#include "qlumarinfilestamp.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qset.h>
#include <QtCore/qtimer.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QSocketNotifier;

class QLumarinWatcher : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinWatcher(QObject *parent = nullptr);
    ~QLumarinWatcher() override;

    // A served file or folder; the stamp was taken before it was read. Without a stamp, the
    // path is watched from now on.
    // `throughLink` false: the path is known to lead to the file without a symbolic link.
    void watchFile(const QString &path, const QLumarinFileStamp &readStamp, bool throughLink = true)
    {
        addFile(path, readStamp, true, throughLink);
    }
    void watchFile(const QString &path) { addFile(path, QLumarinFileStamp::of(path), false, true); }
    void watchDirectory(const QString &path, const QLumarinFileStamp &readStamp)
    {
        watchDirectory(path, readStamp, true);
    }
    void watchDirectory(const QString &path)
    {
        watchDirectory(path, QLumarinFileStamp::of(path), false);
    }
    int watchedCount() const { return m_files.size() + m_directories.size(); }
    // A served path reported deleted, and not back since.
    bool isMissing(const QString &path) const { return m_missing.contains(path); }
    // Of `paths`, those that were there when last seen.
    QSet<QString> seenExisting(const QStringList &paths) const
    {
        QSet<QString> existing;
        for (const QString &path : paths) {
            if (!isMissing(path))
                existing.insert(path);
        }
        return existing;
    }
    // Paths checked by looking at them once a second, beyond the system's notification.
    int polledCount() const { return m_polled.size(); }
    // How many folders the system is asked to notify about at most.
    void setNotificationLimit(int folders) { m_notificationLimit = folders; }
    // A listing whose only change is an entry that is not served waits at least as long.
    void setDebounceInterval(int milliseconds);
    // While changed() is being emitted: how long ago the earliest change of these paths that it
    // reports was noticed; 0 for none.
    qint64 changeAge(const QStringList &paths) const;

Q_SIGNALS:
    // Served paths that may have changed, deleted ones among them; the receiver compares them
    // with what it sent.
    void changed(const QStringList &paths);
    // Once: from now on some paths are checked once a second rather than notified at once.
    void limitReached(const QString &message);

private:
    struct Polled
    {
        QString path;
        QLumarinFileStamp stamp;
    };

    // A share of the user's inotify watches, or a modest number where it cannot be read.
    static int defaultNotificationLimit();
    void addFile(const QString &path, const QLumarinFileStamp &stamp, bool wasRead,
                 bool throughLink);
    void watchDirectory(const QString &path, const QLumarinFileStamp &stamp, bool wasRead);
    void watch(const QString &path, const QString &folder, const QLumarinFileStamp &stamp,
               bool wasRead);
    void addFolder(const QString &folder);
    void reportLimit(bool systemRefused);
    void readEvents();
    void handleEvent(int descriptor, quint32 mask, const QString &name);
    void loseFolder(const QString &folder);
    void restoreFolders();
    void markServedIn(const QString &folder);
    bool isSaveUnderWay(const QString &folder) const;
    void rescan();
    void rescanSlice();
    void pollSlice();
    enum class Settle {
        Saved, // a save ended: what it completed, and the listings
        Quiet, // the debounce: every change, unless a served file is gone
        LongQuiet, // the longer quiet: every change, a gone file as deleted
    };
    void settle(Settle how);

    int m_inotify = -1;
    QScopedPointer<QSocketNotifier> m_notifier;
    QTimer m_debounce;
    QTimer m_slowDebounce;
    QTimer m_pollTimer;
    QTimer m_rescanTimer;
    QStringList m_rescanQueue; // the paths a rescan still looks at, from m_rescanNext on
    int m_rescanNext = 0;
    // When each change not reported yet was first noticed, on m_clock.
    void notice(const QString &path);
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_noticedAt;
    QHash<QString, qint64> m_reportedAt; // of the paths changed() is reporting
    QHash<int, QStringList> m_folderNames; // watch descriptor -> the folders it watches
    QHash<QString, int> m_folderWatches;
    QSet<QString> m_lostFolders; // folders to watch that are gone, until they come back
    QSet<QString> m_unwatchedFolders; // beyond the limit: their served paths are polled
    QSet<QString> m_files; // served files
    QHash<QString, QStringList> m_filesByFolder; // the same, by their folder
    QSet<QString> m_directories; // served (listed) folders
    QHash<QString, QStringList> m_aliases; // a link's target -> the served links to it
    QHash<QString, QLumarinFileStamp> m_stamps; // every served path, before its last read
    QHash<QString, int> m_polledIndex; // paths looked at instead, by their place in m_polled
    QVector<Polled> m_polled;
    int m_pollCursor = 0;
    QSet<QString> m_completed; // saves that ended: report at once
    QSet<QString> m_pending; // changes that may still go on: report once quiet
    // Listed folders where an entry not served came or went, and served files back after they
    // were reported deleted: they wait for the longer quiet or the end of a save.
    QSet<QString> m_slowChanges;
    QSet<QString> m_missing; // served paths reported deleted, until they are back
    int m_notificationLimit;
    bool m_limitReported = false;
};

QT_END_NAMESPACE

#endif // QLUMARINWATCHER_H
