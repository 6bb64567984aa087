/*
 * Finds this process's own debug connection by walking its open descriptors, then asks the kernel
 * how much of that socket's output is still unsent. The constructor fixes the port range once;
 * unsentBytes() checks the remembered descriptor against it and calls findSocket() only when that
 * check fails. The descriptor and the time of the last failed scan are atomics, with no lock
 * around them, so two threads may scan at once and each stores its own result. Failures read as 0
 * bytes, which counts as a client that keeps up.
 */
#include "qlumarinconnectionbacklog.h"

#include <QtCore/qpair.h>
#include <QtCore/qregularexpression.h>
#include <private/qqmldebugconnector_p.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>

QT_BEGIN_NAMESPACE

namespace {

// Qt keeps the debugger argument for its connectors only.
struct QLumarinArgumentsOfConnector : QQmlDebugConnector
{
    static QString arguments() { return commandLineArguments(); }
};

quint16 portOf(const sockaddr_storage &address)
{
    // Ports are stored in network byte order; the range comparison in isDebugConnection() needs
    // host order.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return 0;
}

} // namespace

QLumarinConnectionBacklog::QLumarinConnectionBacklog()
{
    const QPair<quint16, quint16> ports = debugPorts(QLumarinArgumentsOfConnector::arguments());
    m_firstPort = ports.first;
    m_lastPort = ports.second;
}

QPair<quint16, quint16> QLumarinConnectionBacklog::debugPorts(const QString &arguments)
{
    // The second number counts only when a comma or the end follows it: "port:3768,3770" gives
    // both ports, while "port:3768,12ab" gives 3768 alone.
    static const QRegularExpression port(QStringLiteral("(?:^|,)port:(\\d+)(?:,(\\d+)(?=,|$))?"));
    const QRegularExpressionMatch match = port.match(arguments);
    if (!match.hasMatch())
        return { 0, 0 };
    const quint16 first = quint16(match.captured(1).toUInt());
    const quint16 last = match.captured(2).isEmpty() ? first : quint16(match.captured(2).toUInt());
    // A reversed range shrinks to its first port: "port:3770,3768" gives {3770, 3770}.
    return { first, qMax(first, last) };
}

bool QLumarinConnectionBacklog::isDebugConnection(int socket) const
{
    sockaddr_storage local {};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return false;
    const quint16 port = portOf(local);
    if (port == 0 || port < m_firstPort || port > m_lastPort)
        return false;
    // The listening socket has the port too, but no peer.
    sockaddr_storage peer {};
    length = sizeof peer;
    return ::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) == 0;
}

int QLumarinConnectionBacklog::findSocket() const
{
    // Read with the system's own calls: Qt's would go through the file hook, and from there
    // to the client. The newest connection has the highest descriptor unless one was freed
    // below it.
    int found = -1;
    DIR *descriptors = ::opendir("/proc/self/fd");
    if (!descriptors)
        return found;
    while (const dirent *entry = ::readdir(descriptors)) {
        char *end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        // The end checks skip "." and "..", which are not numbers. Comparing with found first
        // spares the socket calls for descriptors that could not win.
        if (end != entry->d_name && *end == 0 && descriptor > found
            && descriptor != ::dirfd(descriptors) && isDebugConnection(int(descriptor)))
            found = int(descriptor);
    }
    ::closedir(descriptors);
    return found;
}

qint64 QLumarinConnectionBacklog::unsentBytes()
{
    if (m_firstPort == 0)
        return 0;
    int socket = m_socket.load(std::memory_order_acquire);
    // Checked on every call, because a closed descriptor's number can be reused for another file
    // or socket.
    if (socket < 0 || !isDebugConnection(socket)) {
        const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        const qint64 failed = m_failedScan.load(std::memory_order_acquire);
        // Zero means the last scan succeeded or none has run, so it never delays a scan.
        if (failed != 0 && now - failed < qint64(s_rescanMs) * 1000000)
            return 0;
        socket = findSocket();
        m_socket.store(socket, std::memory_order_release);
        m_failedScan.store(socket < 0 ? now : 0, std::memory_order_release);
        if (socket < 0)
            return 0;
    }
    int unsent = 0;
    // SIOCOUTQNSD leaves out bytes sent but not yet acknowledged, which SIOCOUTQ would include.
    if (::ioctl(socket, SIOCOUTQNSD, &unsent) != 0)
        return 0;
    return unsent;
}

QT_END_NAMESPACE
