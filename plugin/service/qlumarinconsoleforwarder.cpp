#include "qlumarinconsoleforwarder.h"

#include "scene/qlumarinsubscription.h"
#include "service/qlumarinconnectionbacklog.h"

#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qthread.h>

#include <atomic>

QT_BEGIN_NAMESPACE

namespace {

// Both constant-initialised, so that a message raised during static initialisation or
// destruction finds them.
QBasicMutex s_handlerLock; // guards s_active and s_installed
QLumarinConsoleForwarder *s_active = nullptr;
// Whether our handler is in the process's chain. Once another handler has been installed on
// top of ours it stays there for good, passing messages on, since taking it out would take
// theirs out too.
bool s_installed = false;
std::atomic<QtMessageHandler> s_previous { nullptr };
thread_local bool t_sending = false;

} // namespace

QLumarinConsoleForwarder::SendingScope::SendingScope() : m_outer(t_sending)
{
    t_sending = true;
}

QLumarinConsoleForwarder::SendingScope::~SendingScope()
{
    t_sending = m_outer;
}

void QLumarinConsoleForwarder::markSendingThread()
{
    t_sending = true;
}

QLumarinConsoleForwarder::QLumarinConsoleForwarder(QLumarinConnectionBacklog *backlog)
    : m_backlog(backlog)
{
    m_tokenTime = QLumarinSubscription::now();
    m_thread.reset(QThread::create([this]() { run(); }));
    m_thread->setObjectName(QStringLiteral("Lumarin console"));
    m_thread->start();

    QMutexLocker locker(&s_handlerLock);
    s_active = this;
    if (!s_installed) {
        s_installed = true;
        // Never null: Qt returns its default handler when none was installed.
        s_previous.store(qInstallMessageHandler(&QLumarinConsoleForwarder::handleMessage),
                         std::memory_order_release);
    }
}

QLumarinConsoleForwarder::~QLumarinConsoleForwarder()
{
    {
        QMutexLocker locker(&s_handlerLock);
        if (s_active == this)
            s_active = nullptr;
        if (s_installed) {
            const QtMessageHandler previous = s_previous.load(std::memory_order_acquire);
            const QtMessageHandler current = qInstallMessageHandler(previous);
            if (current == &QLumarinConsoleForwarder::handleMessage) {
                s_installed = false;
            } else {
                // Someone installed a handler after ours, and it may chain to ours: put it back
                // on top and leave ours below it, passing everything on.
                qInstallMessageHandler(current);
            }
        }
    }
    {
        QMutexLocker locker(&m_lock);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
}

void QLumarinConsoleForwarder::handleMessage(QtMsgType type, const QMessageLogContext &context,
                                             const QString &text)
{
    QtMessageHandler previous = s_previous.load(std::memory_order_acquire);
    // Only between qInstallMessageHandler and the store of what it returned.
    while (!previous) {
        QThread::yieldCurrentThread();
        previous = s_previous.load(std::memory_order_acquire);
    }
    // A fatal message ends the process once the handlers return, and a handler may end it
    // itself: it goes to the client first.
    const bool fatal = type == QtFatalMsg;
    if (!fatal)
        previous(type, context, text);
    if (!t_sending) {
        QMutexLocker locker(&s_handlerLock);
        if (s_active) {
            const quint64 sequence = s_active->take(type, context, text);
            if (fatal && sequence)
                s_active->waitUntilSent(sequence, 1000);
        }
    }
    if (fatal)
        previous(type, context, text);
}

quint64 QLumarinConsoleForwarder::take(QtMsgType type, const QMessageLogContext &context,
                                       const QString &text)
{
    QMutexLocker locker(&m_lock);
    if (m_stopping)
        return 0;
    const qint64 now = QLumarinSubscription::now();
    m_tokens = qMin<double>(s_burst, m_tokens + double(now - m_tokenTime) * s_ratePerSecond / 1e9);
    m_tokenTime = now;
    const qint64 bytes = qint64(text.size()) * 2 + 64;
    if (type != QtFatalMsg) {
        // Once dropping, go on until half the burst is back, so that a flood reads as a few
        // runs of messages between counts rather than a count before every other message.
        if (m_dropping && m_tokens >= s_burst / 2 && m_queuedBytes < s_queueBytes / 2)
            m_dropping = false;
        if (!m_dropping && (m_tokens < 1 || m_queuedBytes + bytes > s_queueBytes))
            m_dropping = true;
        if (m_dropping) {
            if (m_dropped++ == 0) {
                m_firstDropTime = now;
                m_wake.wakeOne();
            }
            return 0;
        }
        m_tokens -= 1;
    }

    Pending pending;
    pending.entry.type = quint8(type);
    pending.entry.category = QString::fromUtf8(context.category);
    pending.entry.text = text.isNull() ? QString(QLatin1String("")) : text;
    pending.entry.dropped = std::exchange(m_dropped, 0);
    pending.contextFile = QString::fromUtf8(context.file);
    pending.contextLine = context.line;
    m_queue.append(pending);
    m_queuedBytes += bytes;
    // The thread waits only for an empty queue, and takes all of it once awake.
    if (m_queue.size() == 1)
        m_wake.wakeOne();
    return ++m_taken;
}

bool QLumarinConsoleForwarder::postBehindMessages(const QByteArray &packet)
{
    QMutexLocker handlerLocker(&s_handlerLock);
    if (!s_active)
        return false;
    QMutexLocker locker(&s_active->m_lock);
    if (s_active->m_stopping)
        return false;
    Pending pending;
    pending.packet = packet;
    s_active->m_queue.append(pending);
    s_active->m_wake.wakeOne();
    return true;
}

void QLumarinConsoleForwarder::waitUntilSent(quint64 sequence, int timeoutMs)
{
    QMutexLocker locker(&m_lock);
    QDeadlineTimer deadline(timeoutMs);
    while (m_emitted < sequence && !m_stopping) {
        if (!m_sent.wait(&m_lock, deadline))
            return;
    }
    locker.unlock();
    // The connector writes the packet on its own thread, right after; it has no way to say so.
    QThread::msleep(50);
}

void QLumarinConsoleForwarder::run()
{
    // A message raised while sending (say by the connector's code on this thread) is not sent.
    SendingScope sending;
    QMutexLocker locker(&m_lock);
    for (;;) {
        while (!m_stopping && m_queue.isEmpty() && m_dropped == 0)
            m_wake.wait(&m_lock);
        if (m_stopping)
            return;
        QVector<Pending> batch;
        if (m_queue.isEmpty()) {
            // Only a count of dropped messages: give it a moment to travel with a message.
            const qint64 due = m_firstDropTime + qint64(s_noticeDelayMs) * 1000000;
            const qint64 now = QLumarinSubscription::now();
            if (now < due) {
                m_wake.wait(&m_lock, QDeadlineTimer((due - now) / 1000000 + 1));
                continue;
            }
            Pending notice;
            notice.entry.type = QtWarningMsg;
            notice.entry.dropped = std::exchange(m_dropped, 0);
            batch.append(notice);
        } else {
            batch.swap(m_queue);
            m_queuedBytes = 0;
        }
        locker.unlock();
        quint64 messages = 0;
        quint32 stalled = 0; // dropped here since the client does not read
        for (Pending &pending : batch) {
            if (!pending.packet.isNull()) {
                Q_EMIT packet(pending.packet);
                continue;
            }
            const bool text = !pending.entry.text.isNull();
            if (text)
                ++messages;
            if (m_backlog && m_backlog->isStalled()) {
                stalled += pending.entry.dropped + (text ? 1 : 0);
                continue;
            }
            pending.entry.dropped += std::exchange(stalled, 0);
            if (text)
                locate(&pending.entry, pending.contextFile, pending.contextLine);
            Q_EMIT message(pending.entry);
        }
        locker.relock();
        m_emitted += messages;
        if (stalled) {
            // Counted with what comes next, or in a notice of their own once the client reads.
            if (m_dropped == 0)
                m_firstDropTime = QLumarinSubscription::now();
            m_dropped += stalled;
        }
        m_sent.wakeAll();
    }
}

void QLumarinConsoleForwarder::locate(QLumarinConsoleEntry *entry, const QString &contextFile,
                                      int contextLine)
{
    // "file:///p/main.qml:74:55: Unable to assign ...", "qrc:/a.qml:3: ...", "/p/a.js:2: ..."
    static const QRegularExpression location(
        QStringLiteral("^((?:file|qrc):\\S+?|/\\S+?):(\\d+)(?::(\\d+))?: "));
    const QRegularExpressionMatch match = location.match(entry->text);
    if (!contextFile.isEmpty()) {
        entry->file = contextFile;
        entry->line = contextLine;
        if (match.hasMatch() && match.captured(1) == contextFile
            && match.captured(2).toInt() == contextLine) {
            entry->column = match.captured(3).toInt();
        }
    } else if (match.hasMatch()) {
        entry->file = match.captured(1);
        entry->line = match.captured(2).toInt();
        entry->column = match.captured(3).toInt();
    }
}

QT_END_NAMESPACE
