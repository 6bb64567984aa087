// What is still to be read and sent for each app, in turn: its Requests before its pushed
// files, small files and folders at once, large ones and the walk for --push on reader
// threads, so that the event loop (other apps, keys, the watcher, --timeout) is never held up
// for long. No more is read for an app while what it was sent is still waiting to go out (an
// app that reads slowly, or not at all): the client's memory stays within a few times the size
// limit. Each finished reading's plan is handed on to be carried out for that app.
//
// The bound is checked in one place, fits(), against the bytes the app has not taken yet (as
// the preview tells) plus what is being read for it. Lives in the GUI thread.
#ifndef QLUMARINREADINGBACKLOG_H
#define QLUMARINREADINGBACKLOG_H

#include "qlumarinservingpolicy.h"

#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qqueue.h>
#include <QtCore/qthreadpool.h>

#include <functional>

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

    // What the app has been sent that has not gone out yet.
    using UnsentBytes = std::function<qint64(QLumarinSession *app)>;

    QLumarinReadingBacklog(QLumarinServingPolicy *policy, UnsentBytes unsentBytes,
                           QObject *parent = nullptr);
    // Waits for the reader threads: nothing they report to goes before them.
    ~QLumarinReadingBacklog() override;

    // A Request of the app's.
    void request(QLumarinSession *app, const QString &path);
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

    // Whether nothing is queued or being read for the app.
    bool isIdle(QLumarinSession *app) const;

Q_SIGNALS:
    // A reading for the app is done: carry out the plan for it (direct connections only; the
    // receiver may take the contents, so that they are not held while they go out).
    void planned(QLumarinSession *app, QLumarinServingPolicy::Plan *plan);

private:
    struct Backlog
    {
        QQueue<QLumarinServingPolicy::Reading> requests;
        QQueue<QString> pushes; // local paths
        int reading = 0; // on reader threads
        qint64 readingBytes = 0;
        bool pumpScheduled = false;
        quint64 generation = 0; // which connection of the app it is for
    };
    // What reading a path costs: -1 for a folder or a large file (read elsewhere), else the
    // bytes.
    static qint64 inlineReadCost(const QString &path);
    bool fits(QLumarinSession *app, const Backlog &backlog, qint64 bytes) const;
    void schedulePump(QLumarinSession *app, Backlog &backlog);
    void readElsewhere(QLumarinSession *app, QLumarinServingPolicy::Reading reading, qint64 bytes);
    void finishReading(QLumarinSession *app, QLumarinServingPolicy::Reading reading);
    // The app's backlog, if it is still for the connection of that generation.
    Backlog *current(QLumarinSession *app, quint64 generation);

    QLumarinServingPolicy *m_policy;
    UnsentBytes m_unsentBytes;
    QHash<QLumarinSession *, Backlog> m_backlogs;
    quint64 m_generations = 0;
    bool m_stopped = false;
    // Last: its threads are waited for before anything they report to goes.
    QThreadPool m_readers;
};

QT_END_NAMESPACE

#endif // QLUMARINREADINGBACKLOG_H
