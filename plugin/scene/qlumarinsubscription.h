#ifndef QLUMARINSUBSCRIPTION_H
#define QLUMARINSUBSCRIPTION_H

#include <QtCore/qglobal.h>
#include <qlumarinprotocol.h>

#include <atomic>
#include <chrono>

QT_BEGIN_NAMESPACE

// What the connected client subscribed to (the flags of its last Subscribe; none on a new
// connection), and when it last asked for a scene. The service writes both on the connector's
// thread; the scene handler reads them on the GUI thread and the senders on any thread, so
// every field is atomic and nothing here waits. It lives beside its main reader, so the handler
// needs nothing of the service.
class QLumarinSubscription
{
public:
    // Monotonic nanoseconds, comparable across threads.
    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    quint32 flags() const { return m_flags.load(std::memory_order_acquire); }
    bool has(QLumarinProtocol::SubscriptionFlag flag) const { return (flags() & flag) != 0; }
    void setFlags(quint32 flags)
    {
        const quint32 before = m_flags.exchange(flags, std::memory_order_acq_rel);
        if ((before ^ flags) & QLumarinProtocol::KeepState)
            dropKeptState();
    }

    // Kept scene state is good only within one run of the subscription to it: a Subscribe that
    // switches keeping on or off, a new connection and a ClearCache each start a new one, and
    // the handler forgets what it kept when this number changes.
    quint32 keptStateGeneration() const { return m_keptState.load(std::memory_order_acquire); }
    void dropKeptState() { m_keptState.fetch_add(1, std::memory_order_acq_rel); }

    // A packet of `kind` (File, Load or Rerun) that asks for a scene arrived at `nanoseconds`.
    // Only the newest load and the newest rerun run, so one of each is remembered.
    void noteSceneRequest(qint8 kind, qint64 nanoseconds)
    {
        if (kind == QLumarinProtocol::Rerun) {
            m_rerunTime.store(nanoseconds, std::memory_order_release);
            return;
        }
        m_loadKind.store(kind, std::memory_order_relaxed);
        m_loadTime.store(nanoseconds, std::memory_order_release);
    }
    qint64 loadRequestTime() const { return m_loadTime.load(std::memory_order_acquire); }
    // File (a first .qml file pushed) or Load.
    qint8 loadRequestKind() const { return m_loadKind.load(std::memory_order_relaxed); }
    qint64 rerunRequestTime() const { return m_rerunTime.load(std::memory_order_acquire); }

private:
    std::atomic<quint32> m_flags { 0 };
    std::atomic<quint32> m_keptState { 0 };
    std::atomic<qint64> m_loadTime { 0 };
    std::atomic<qint8> m_loadKind { 0 };
    std::atomic<qint64> m_rerunTime { 0 };
};

QT_END_NAMESPACE

#endif // QLUMARINSUBSCRIPTION_H
