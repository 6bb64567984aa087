#ifndef QLUMARINFILELOADER_H
#define QLUMARINFILELOADER_H

#include "loader/qlumarinexclusiontree.h"

#include <QtCore/qhash.h>
#include <QtCore/qmutex.h>
#include <QtCore/qobject.h>
#include <QtCore/qset.h>
#include <QtCore/qsharedpointer.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qthread.h>
#include <QtCore/qurl.h>
#include <QtCore/qwaitcondition.h>

#include <atomic>

QT_BEGIN_NAMESPACE

class QLumarinSubscription;

// The process side of the file protocol. obtain() answers a path from the caches, or sends one
// Request for it and blocks the calling thread until the client answers. The answers arrive on
// the loader's own worker thread, so they are taken in even while the asking thread waits.
//
// Any number of threads may fetch at once: each path in flight has one request of its own,
// shared by every caller waiting for that path. A wait ends after a time limit; the client then
// counts as gone, and uncached paths fall back to the application's own files without asking,
// until the next packet from the client arrives.
class QLumarinFileLoader : public QObject
{
    Q_OBJECT
public:
    enum Outcome { FileObtained = 0, DirectoryObtained = 1, NotProvided = 2, NoAnswer = 3 };

    // The service connects the loader's request() and answer slots to its packets.
    QLumarinFileLoader();
    ~QLumarinFileLoader() override;
    // What the client subscribed to, which decides whether its listings speak for what they
    // lack; set once, before the hook is installed. Without it: the base protocol.
    void setSubscription(const QLumarinSubscription *subscription)
    {
        m_subscription = subscription;
    }

    // Blocks until the path is answered, the time limit passes or the client goes away; the last
    // two give NotProvided without excluding the path, and so does a path that a folder listing
    // held here does not name, while the client says its listings are complete. Fills the contents
    // for FileObtained, the entries for DirectoryObtained, and for both the modification time the
    // answer stands for (milliseconds since the epoch, made from the bytes or the entries); never
    // call it on the loader's own thread.
    Outcome obtain(const QString &path, QByteArray *contents, QStringList *entries,
                   qint64 *modifiedMs = nullptr);
    bool isExcluded(const QString &path) const;

    void admitUrl(const QUrl &url);
    void acceptFile(const QString &path, const QByteArray &contents);
    void acceptDirectory(const QString &path, const QStringList &entries);
    void rejectPath(const QString &path);
    void dropCaches();

    // The service tells the loader whether a client is attached and when it was last heard.
    void setClientAttached(bool attached);
    void noteClientActivity();

    // Milliseconds a fetch waits for its answer; 0 waits without limit.
    int fetchTimeout() const { return m_fetchTimeoutMs; }
    static int defaultFetchTimeout();

    // What the client's packets changed since the last call: the paths whose contents or
    // listing the app had and that now differ, that came back from an exclusion or went into
    // one; everything after a ClearCache, or after a wait that fell back to the application's
    // own files, as the client's copy of those is then unknown here. Any thread.
    struct Changes
    {
        QSet<QString> files;
        QSet<QString> folders;
        bool everything = false;
    };
    Changes takeChanges();

    static qint64 contentsTime(const QByteArray &contents);
    static qint64 listingTime(const QStringList &entries);

Q_SIGNALS:
    void request(const QString &file);

private:
    struct Fetch;
    struct StoredFile
    {
        QByteArray contents;
        qint64 modifiedMs = 0;
    };
    struct StoredListing
    {
        QStringList entries;
        QSet<QString> names;
        qint64 modifiedMs = 0;
        bool answersForAbsentNames = false;
    };

    bool isAbsentFromListing(const QString &path) const;
    void finishFetch(const QString &path, Outcome outcome, const QByteArray &contents,
                     const QStringList &entries, qint64 modifiedMs);
    void releaseWaiters();
    void stopFetching();

    mutable QMutex m_lock;
    QWaitCondition m_answered;
    QThread m_worker;
    // The service's (set once, before any open), which owns this loader; read on every
    // uncached open. Null: the base protocol.
    const QLumarinSubscription *m_subscription = nullptr;
    QHash<QString, QSharedPointer<Fetch>> m_pending;
    QLumarinExclusionTree m_exclusions;
    QHash<QString, StoredFile> m_contentsCache;
    QHash<QString, StoredListing> m_entriesCache;
    Changes m_changes;
    const int m_fetchTimeoutMs;
    int m_waiting = 0;
    bool m_closing = false;
    // Written under m_lock; read without it on every incoming packet.
    std::atomic<bool> m_clientGone { false };
    // Counts the client's packets, so a time-out can tell silence from a missing answer.
    std::atomic<quint64> m_activity { 0 };
};

QT_END_NAMESPACE

#endif // QLUMARINFILELOADER_H
