#ifndef QLUMARINCONSOLEFORWARDER_H
#define QLUMARINCONSOLEFORWARDER_H

#include <QtCore/qmutex.h>
#include <QtCore/qobject.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qstring.h>
#include <QtCore/qvector.h>
#include <QtCore/qwaitcondition.h>

QT_BEGIN_NAMESPACE

class QLumarinConnectionBacklog;
class QThread;

// One message of the application, as it goes to the client.
struct QLumarinConsoleEntry
{
    quint8 type = 0; // QtMsgType
    QString category;
    QString text; // null: the entry only reports `dropped`
    QString file; // a URL or a path; empty when nothing names one
    qint32 line = 0;
    qint32 column = 0;
    quint32 dropped = 0; // messages dropped just before this one
};

// Passes the application's messages (qDebug, console.log, QML warnings, from any thread) on to
// the client while it is alive. A process-wide message handler chains to the one installed
// before it, so the application still prints everything, and hands a copy of each message to
// the live forwarder; the forwarder's own thread emits them as `message`, so the thread that
// raised a message never takes a lock other than the forwarder's queue lock (it may hold the
// file loader's lock, or be inside the file-engine hook). A message raised while one is being
// sent (on a thread inside QLumarinConsoleForwarder::SendingScope) is printed but not sent.
//
// Bounded: at most s_burst messages or s_queueBytes bytes of text wait to be sent, and on
// average no more than s_ratePerSecond go out a second. Past that messages are dropped until
// half the burst is available again, and the next message sent (or a notice of its own, when
// nothing follows) carries the number dropped. Why these numbers: the messages share the
// connection with the answers to the app's file requests, and lumarin takes about 70,000 of
// them a second when it writes them to a file (fewer to a terminal), while this thread gets
// out more than 500,000 (benchmarks/bench_lumarinconsole). At 5,000 a second a flood costs
// the client a few per cent of its time, so a reload during one is not held up, and the
// connection carries well under a megabyte a second; a burst of 1,000 lets a scene's start-up
// output (warnings, an import trace) through whole and keeps the queue near 100 KB. The rate
// alone does not bound what waits for a client that stopped reading (in Qt's socket, in the
// app's memory): while the connection's backlog says the client does not take what it is
// sent, messages are dropped too, and counted the same way.
//
// Created, started and destroyed on any one thread at a time (the connector's, or the GUI
// thread for the service's destruction). Destruction stops forwarding before it returns.
class QLumarinConsoleForwarder : public QObject
{
    Q_OBJECT
public:
    static const int s_burst = 1000;
    static const int s_ratePerSecond = 5000;
    static const int s_queueBytes = 1 << 20;
    // How long the count of dropped messages waits for a message to travel with.
    static const int s_noticeDelayMs = 100;

    // With a backlog, messages are dropped (and counted) while the client does not read.
    explicit QLumarinConsoleForwarder(QLumarinConnectionBacklog *backlog = nullptr);
    ~QLumarinConsoleForwarder() override;

    // While one lives on a thread, the messages raised on that thread are not forwarded.
    class SendingScope
    {
    public:
        SendingScope();
        ~SendingScope();

    private:
        bool m_outer;
    };

    // Queues a packet behind the messages waiting to be sent, so that it reaches the client
    // after every message raised before it; emitted as `packet`. False when no forwarder is
    // live: send it at once then.
    static bool postBehindMessages(const QByteArray &packet);

    // The messages raised on this thread from now on are never forwarded: for the connector's
    // thread, which writes every packet.
    static void markSendingThread();

    // Where a message names a file: a text that starts with "url:line: " or "url:line:column: "
    // (as the QML engine writes its warnings) gives the file, line and column; otherwise the
    // message context's file and line, when Qt filled them.
    static void locate(QLumarinConsoleEntry *entry, const QString &contextFile, int contextLine);

Q_SIGNALS:
    // Emitted on the forwarder's thread; connect directly.
    void message(const QLumarinConsoleEntry &entry);
    void packet(const QByteArray &packet);

private:
    struct Pending
    {
        QByteArray packet; // when not null, this instead of the entry
        QLumarinConsoleEntry entry;
        QString contextFile;
        int contextLine = 0;
    };

    static void handleMessage(QtMsgType type, const QMessageLogContext &context,
                              const QString &text);
    // Queues a copy of a message, or counts it as dropped; called under the handler's lock.
    // Returns the message's sequence number (0 when dropped).
    quint64 take(QtMsgType type, const QMessageLogContext &context, const QString &text);
    // Waits, for at most timeoutMs, until the message with the sequence number is emitted.
    void waitUntilSent(quint64 sequence, int timeoutMs);
    void run();

    QLumarinConnectionBacklog *m_backlog;
    QScopedPointer<QThread> m_thread;
    QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_sent;
    QVector<Pending> m_queue;
    qint64 m_queuedBytes = 0;
    double m_tokens = s_burst;
    qint64 m_tokenTime = 0;
    bool m_dropping = false;
    quint32 m_dropped = 0;
    qint64 m_firstDropTime = 0;
    quint64 m_taken = 0;
    quint64 m_emitted = 0;
    bool m_stopping = false;
};

QT_END_NAMESPACE

#endif // QLUMARINCONSOLEFORWARDER_H
