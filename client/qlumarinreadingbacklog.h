// What is still to be read and sent for each app, in turn: its Requests before what goes
// ahead of its asking, and that before its pushed files; small files and folders at once,
// large ones and the walk for --push on reader threads, so that the event loop (other apps,
// keys, the watcher, --timeout) is never held up for long. No more is read for an app while
// what it was sent is still waiting to go out (an app that reads slowly, or not at all): the
// client's memory stays within a few times the size
// limit. Each finished reading's plan is handed on to be carried out for that app.
//
// Every answer for an app goes out through send(), whether it answers a Request, goes along
// with one, or comes from a save: while the app's connection holds more than the bound, it is
// held here, and a newer answer for the same name replaces a held one in its place (the app
// gets the newest version, never an older one after it). A reload waits behind what is held.
//
// The bound is checked in one place, fits(), against the bytes the app has not taken yet (as
// the preview tells) plus what is being read and what is held for it; a listing counts by its
// encoded size. Lives in the GUI thread.
#ifndef QLUMARINREADINGBACKLOG_H
#define QLUMARINREADINGBACKLOG_H

#include "qlumarinprefetch.h"
#include "qlumarinservingpolicy.h"

#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qqueue.h>
#include <QtCore/qset.h>
#include <QtCore/qthreadpool.h>

#include <functional>
#include <map>

QT_BEGIN_NAMESPACE

class QLumarinSession;

class QLumarinReadingBacklog : public QObject
{
    Q_OBJECT
public:
    // No more is read for an app while this much it was sent has not gone out yet; one answer
    // of any size may always start once the connection is below it.
    static const qint64 s_backlogBytes = 16 * 1024 * 1024;
    // Files up to this size are read on the GUI thread: faster than a hand-over, and brief.
    static const qint64 s_inlineReadBytes = 256 * 1024;
    static const qint64 s_inlineFolderBytes = 4096;
    // The longest the GUI thread reads and sends for one app before it sees to other events.
    static const int s_pumpSliceMs = 10;
    // The longest it reads ahead of the app's asking before it sees to the app's Requests.
    static const qint64 s_aheadSliceNs = 500 * 1000;
    // At most this much read ahead on a reader thread waits to be sent.
    static const qint64 s_prefetchBytes = 4 * 1024 * 1024;

    // What the app has been sent that has not gone out yet.
    using UnsentBytes = std::function<qint64(QLumarinSession *app)>;

    QLumarinReadingBacklog(QLumarinServingPolicy *policy, UnsentBytes unsentBytes,
                           QObject *parent = nullptr);
    // Waits for the reader threads: nothing they report to goes before them.
    ~QLumarinReadingBacklog() override;

    // A Request of the app's.
    void request(QLumarinSession *app, const QString &path);
    // Folders the app is about to ask for (those its main file imports), as their Requests
    // would be answered, unasked: first the listing and qmldir of each, what the app's imports
    // wait for, then the rest of their files. Each is read in a turn of its own after the
    // app's Requests, so that none of these holds up the app's next Request.
    void ahead(QLumarinSession *app, const QStringList &appPaths);
    // Every file below the roots, for an app that connected with --push.
    void push(QLumarinSession *app);
    // Reads and sends what the app's backlog holds while its connection takes more: call it
    // when some of its bytes went out.
    void pump(QLumarinSession *app);
    // The app's connection is new or gone: what was to be read for it, and what is being
    // read, is dropped.
    void forget(QLumarinSession *app);
    // The preview is over: nothing more is read.
    void stop();

    // An answer for the app: due at once while its connection takes more, else held.
    void send(QLumarinSession *app, QLumarinServingPolicy::Send send);
    // A reload of the app's scene, due once what is held for it has gone out.
    void reload(QLumarinSession *app);

    // Whether nothing is queued, being read or held for the app.
    bool isIdle(QLumarinSession *app) const;
    // What an answer costs until the app has taken it: its bytes as they go over the wire.
    static qint64 encodedSize(const QLumarinServingPolicy::Send &send);

Q_SIGNALS:
    // A reading for the app is done: carry out the plan for it (direct connections only; the
    // receiver may take the contents, so that they are not held while they go out).
    void planned(QLumarinSession *app, QLumarinServingPolicy::Plan *plan);
    // Send this to the app now (direct connections only; the receiver may take the contents).
    void sendDue(QLumarinSession *app, QLumarinServingPolicy::Send *send);
    void reloadDue(QLumarinSession *app);

private:
    // An answer waiting for the app's connection to take more; without one, a reload.
    struct Held
    {
        bool isReload = false;
        QLumarinServingPolicy::Send send;
        qint64 bytes = 0;
    };
    struct Backlog
    {
        QQueue<QLumarinServingPolicy::Reading> requests;
        QQueue<std::pair<QString, QLumarinServingPolicy::Reading::Part>> ahead; // app paths
        // The rest of the files of those folders, read meanwhile on a reader thread.
        std::shared_ptr<QLumarinPrefetch> prefetch;
        QQueue<QString> pushes; // local paths
        int reading = 0; // on reader threads
        qint64 readingBytes = 0;
        // In the order they go out; a held answer is found by its app path to be replaced.
        std::map<quint64, Held> held;
        QHash<QString, quint64> heldByPath;
        quint64 heldCount = 0;
        qint64 heldBytes = 0;
        bool pumpScheduled = false;
        quint64 generation = 0; // which connection of the app it is for
    };
    // What reading a path costs: its bytes (a folder's as the file system stores its entries),
    // and whether it is read elsewhere (a large folder or file).
    struct Cost
    {
        qint64 bytes = 0;
        bool elsewhere = false;
    };
    static Cost readCost(const QString &path);
    Backlog &backlogOf(QLumarinSession *app);
    // Whether `bytes` more may go toward the app: `ahead` of them are what is read or held
    // for it already, `nothingAhead` when nothing is.
    bool fits(QLumarinSession *app, qint64 ahead, bool nothingAhead, qint64 bytes) const;
    // Sends what is held for the app while its connection takes more; false when some stays.
    bool releaseHeld(QLumarinSession *app, quint64 generation);
    void schedulePump(QLumarinSession *app, Backlog &backlog);
    void readElsewhere(QLumarinSession *app, QLumarinServingPolicy::Reading reading, qint64 bytes);
    void finishReading(QLumarinSession *app, QLumarinServingPolicy::Reading reading);
    // The app's backlog, if it is still for the connection of that generation.
    Backlog *current(QLumarinSession *app, quint64 generation);

    QLumarinServingPolicy *m_policy;
    UnsentBytes m_unsentBytes;
    QHash<QLumarinSession *, Backlog> m_backlogs;
    QSet<QLumarinSession *> m_pumping;
    quint64 m_generations = 0;
    bool m_stopped = false;
    // Last: its threads are waited for before anything they report to goes.
    QThreadPool m_readers;
};

QT_END_NAMESPACE

#endif // QLUMARINREADINGBACKLOG_H
