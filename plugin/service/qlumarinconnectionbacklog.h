// How much the debug connection holds that its client has not taken: the bytes in the kernel's
// send queue of the client's socket that were not sent yet. A client that reads leaves next to
// nothing there on loopback; one that stopped (Ctrl+Z, a debugger) fills the queue to its
// limit, and past that Qt's socket keeps everything in the app's memory without a bound. The
// socket is the one of this process connected on the debug port (from Qt's -qmljsdebugger
// argument); without that argument nothing is measured. Any thread.
#ifndef QLUMARINCONNECTIONBACKLOG_H
#define QLUMARINCONNECTIONBACKLOG_H

#include <QtCore/qpair.h>
#include <QtCore/qstring.h>

#include <atomic>

QT_BEGIN_NAMESPACE

class QLumarinConnectionBacklog
{
public:
    // Past this much unsent, the client counts as not reading.
    static const qint64 s_stalledBytes = 256 * 1024;

    QLumarinConnectionBacklog();

    // Bytes waiting unsent in the connection's send queue; 0 when no connection is known.
    qint64 unsentBytes();
    bool isStalled() { return unsentBytes() >= s_stalledBytes; }
    // A new connection: its socket is looked for anew.
    void forgetSocket() { m_socket.store(-1, std::memory_order_release); }

    // The debug ports of Qt's argument ("port:P" or "port:FROM,TO"); {0, 0} without one.
    static QPair<quint16, quint16> debugPorts(const QString &arguments);

private:
    bool isDebugConnection(int socket) const;
    int findSocket() const;

    quint16 m_firstPort = 0;
    quint16 m_lastPort = 0;
    std::atomic<int> m_socket { -1 };
    // When the socket was last looked for in vain: at most every s_rescanMs.
    std::atomic<qint64> m_failedScan { 0 };
    static const int s_rescanMs = 100;
};

QT_END_NAMESPACE

#endif // QLUMARINCONNECTIONBACKLOG_H
