/*
 * Keeps trying to reach an app's debug service by building a fresh QQmlDebugConnection and client
 * for every attempt. start(), attemptNow() and the retry timer lead into attempt(); a closed
 * socket, a disabled service or the watchdog leads into onConnectionLost(), which clears up and
 * has retryLater() arm the timer. m_stopped breaks this cycle, and m_enabled tells a lost
 * connection from a failed attempt. Signals are connected directly, so handlers run inside the
 * emitting call, and state has to be settled before a signal goes out.
 */
#include "qlumarinsession.h"

#include <QtCore/qvariant.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QtQmlDebug/private/qqmldebugconnection_p.h>

QT_BEGIN_NAMESPACE

QLumarinSession::QLumarinSession(const QString &host, quint16 port, QObject *parent)
    : QObject(parent), m_host(host), m_port(port)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &QLumarinSession::attempt, Qt::DirectConnection);
    // A host that drops packets leaves a connection attempt hanging for minutes.
    m_attemptWatchdog.setSingleShot(true);
    m_attemptWatchdog.setInterval(5000);
    connect(&m_attemptWatchdog, &QTimer::timeout, this, &QLumarinSession::onConnectionLost,
            Qt::DirectConnection);
}

QLumarinSession::~QLumarinSession()
{
    // Taking down the connection may still emit signals; with this set, onConnectionLost() returns
    // at once instead of arming the retry timer. Deleting it here rather than leaving it to
    // QObject keeps the members alive meanwhile.
    m_stopped = true;
    delete m_connection.data();
}

QString QLumarinSession::name() const
{
    return m_host + QLatin1Char(':') + QString::number(m_port);
}

void QLumarinSession::start()
{
    m_stopped = false;
    m_delay = m_firstDelay;
    attempt();
}

void QLumarinSession::attemptNow()
{
    if (m_stopped || m_enabled)
        return;
    // An attempt under way may have been just too early: let its failure retry soon.
    m_delay = m_firstDelay;
    if (m_connection && (m_connection->isConnecting() || m_connection->isConnected()))
        return;
    // A retry left pending would fire later, and attempt() would then tear down the connection
    // made here.
    m_retry.stop();
    attempt();
}

void QLumarinSession::stop()
{
    m_stopped = true;
    m_retry.stop();
    // dropConnection() clears m_enabled, so it is read first: disconnected() is for a connection
    // that had reached the service, not for an attempt cut short.
    const bool wasEnabled = m_enabled;
    dropConnection();
    if (wasEnabled)
        Q_EMIT disconnected();
}

qint64 QLumarinSession::unsentBytes() const
{
    return m_enabled && m_socket ? m_socket->bytesToWrite() : 0;
}

namespace {

void setCorked(QAbstractSocket *socket, bool corked)
{
#ifdef TCP_CORK
    const qintptr descriptor = socket->socketDescriptor();
    const int value = corked ? 1 : 0;
    if (descriptor >= 0)
        ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
#else
    Q_UNUSED(socket);
    Q_UNUSED(corked);
#endif
}

} // namespace

// Holds do not nest: a second call changes nothing, and the first releaseWrites() ends the hold.
// Without TCP_CORK the flag changes but packets go out as usual.
void QLumarinSession::holdWrites()
{
    if (m_writesHeld || !m_enabled || !m_socket)
        return;
    m_writesHeld = true;
    setCorked(m_socket, true);
}

void QLumarinSession::releaseWrites()
{
    if (!m_writesHeld)
        return;
    m_writesHeld = false;
    if (m_socket)
        setCorked(m_socket, false);
}

int QLumarinSession::dataStreamVersion() const
{
    return m_connection ? m_connection->currentDataStreamVersion() : 0;
}

void QLumarinSession::dropConnection()
{
    m_enabled = false;
    // The next socket starts uncorked. Were the flag left set, holdWrites() would return early on
    // the new connection and not cork it.
    m_writesHeld = false;
    m_attemptWatchdog.stop();
    if (m_connection) {
        // Signals of a connection being torn down must not start another attempt.
        m_connection->disconnect(this);
        if (m_client)
            m_client->disconnect(this);
        m_connection->close();
        // This can run inside a signal of this very connection, so the object has to outlive the
        // call and is deleted from the event loop.
        m_connection->deleteLater();
    }
    m_connection.clear();
    m_client.clear();
    m_socket.clear();
    m_socketOpen = false;
    m_helloReceived = false;
}

template<typename Report>
void QLumarinSession::forwardExtension(void (QLumarinDebugClient::*received)(const Report &),
                                       void (QLumarinSession::*forwarded)(const Report &))
{
    connect(
        m_client.data(), received, this,
        [this, forwarded](const Report &report) {
            notePresent();
            Q_EMIT(this->*forwarded)(report);
        },
        Qt::DirectConnection);
}

void QLumarinSession::attempt()
{
    if (m_stopped)
        return;
    dropConnection();
    auto *connection = new QQmlDebugConnection(this);
    m_connection = connection;
    m_client = new QLumarinDebugClient(connection);
    connect(m_client.data(), &QQmlDebugClient::stateChanged, this, &QLumarinSession::onClientState,
            Qt::DirectConnection);
    connect(m_client.data(), &QLumarinDebugClient::requested, this, &QLumarinSession::requested,
            Qt::DirectConnection);
    connect(m_client.data(), &QLumarinDebugClient::errorReported, this,
            &QLumarinSession::onErrorReported, Qt::DirectConnection);
    forwardExtension(&QLumarinDebugClient::consoleMessage, &QLumarinSession::consoleMessage);
    forwardExtension(&QLumarinDebugClient::sceneShown, &QLumarinSession::sceneShown);
    forwardExtension(&QLumarinDebugClient::stateKept, &QLumarinSession::stateKept);
    forwardExtension(&QLumarinDebugClient::screenshotTaken, &QLumarinSession::screenshotTaken);
    forwardExtension(&QLumarinDebugClient::treeWalked, &QLumarinSession::treeWalked);
    forwardExtension(&QLumarinDebugClient::inputDone, &QLumarinSession::inputDone);
    connect(
        m_client.data(), &QLumarinDebugClient::sceneGeneration, this,
        [this](quint64 generation) { m_sceneGeneration = generation; }, Qt::DirectConnection);
    connect(m_client.data(), &QLumarinDebugClient::statisticsReceived, this,
            &QLumarinSession::statisticsReceived, Qt::DirectConnection);
    connect(m_client.data(), &QLumarinDebugClient::malformedPacket, this,
            &QLumarinSession::malformedPacket, Qt::DirectConnection);
    connect(connection, &QQmlDebugConnection::connected, this, &QLumarinSession::onConnectionReady,
            Qt::DirectConnection);
    connect(connection, &QQmlDebugConnection::disconnected, this,
            &QLumarinSession::onConnectionLost, Qt::DirectConnection);
    connect(connection, &QQmlDebugConnection::socketStateChanged, this,
            &QLumarinSession::onSocketState, Qt::DirectConnection);
    // Runs until the service is enabled, not just until the socket opens, so an app that accepts
    // the connection but does not answer is given up as well.
    m_attemptWatchdog.start();
    // Comes last, because a state change during the call has to find its handlers connected.
    connection->connectToHost(m_host, m_port);
}

void QLumarinSession::retryLater()
{
    // A slot of disconnected() may have called stop() just before this. A retry already pending
    // keeps its time.
    if (m_stopped || m_retry.isActive())
        return;
    m_retry.start(m_delay);
    // With the default delays the pauses are 100, 200, 400, 800, 1600, 3200 and then 5000 ms,
    // since 6400 is cut to the maximum.
    m_delay = qMin(m_delay * 2, m_maximumDelay);
}

void QLumarinSession::onSocketState(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::ConnectedState && m_connection) {
        m_socketOpen = true;
        // Answers and pushes are many small packets: with Nagle's algorithm one written while
        // others are unacknowledged waits for the app's delayed ACK, 40 ms each time.
        m_socket = m_connection->findChild<QAbstractSocket *>();
        if (m_socket) {
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, QVariant(1));
            connect(m_socket.data(), &QAbstractSocket::bytesWritten, this,
                    &QLumarinSession::bytesWritten, Qt::DirectConnection);
        }
    }
    if (state == QAbstractSocket::UnconnectedState) {
        // A refused connection does not reach ConnectedState, so m_socketOpen rules it out.
        // m_turnedAway survives dropConnection() and is cleared when the service is enabled, which
        // keeps the retries from repeating the signal.
        if (m_socketOpen && !m_helloReceived && !m_enabled && !m_turnedAway && !m_stopped) {
            m_turnedAway = true;
            Q_EMIT turnedAway();
        }
        onConnectionLost();
    }
}

void QLumarinSession::onClientState(QQmlDebugClient::State state)
{
    if (state == QQmlDebugClient::Enabled && !m_enabled) {
        m_enabled = true;
        m_extension = Extension::Unknown;
        m_sceneGeneration = 0;
        ++m_connections;
        m_turnedAway = false;
        m_attemptWatchdog.stop();
        m_delay = m_firstDelay;
        Q_EMIT connected();
    } else if (state != QQmlDebugClient::Enabled && m_enabled) {
        onConnectionLost();
    }
}

void QLumarinSession::onErrorReported(const QString &message)
{
    // The one answer a service without the extension has for our Subscribe; a second
    // Subscribe (k) may have gone out before the first one's answer came.
    static const QString unknownSubscribe
        = QStringLiteral("Invalid command: %1").arg(int(QLumarinProtocol::Subscribe));
    // The first such answer turns Unknown into Absent and sends extensionMissing(); a later one is
    // dropped silently. Once the extension has shown itself, the message goes on to the checks
    // below.
    if (m_extension != Extension::Present && message == unknownSubscribe) {
        if (m_extension == Extension::Unknown) {
            m_extension = Extension::Absent;
            Q_EMIT extensionMissing();
        }
        return;
    }
    // An older service's answer to a request it does not know.
    for (qint8 kind : { QLumarinProtocol::Screenshot, QLumarinProtocol::Inspect,
                        QLumarinProtocol::Input, QLumarinProtocol::Banner }) {
        if (message == QStringLiteral("Invalid command: %1").arg(int(kind))) {
            Q_EMIT requestUnknown(kind);
            return;
        }
    }
    Q_EMIT errorReported(message);
}

void QLumarinSession::notePresent()
{
    m_extension = Extension::Present;
}

void QLumarinSession::onConnectionReady()
{
    m_helloReceived = true;
    // The watchdog is still running here: unless the service becomes enabled, the attempt is
    // dropped when the time is up, and serviceMissing() can come again with the next one.
    if (m_client && m_client->state() == QQmlDebugClient::Unavailable)
        Q_EMIT serviceMissing();
}

// An attempt that did not reach the service is retried whatever m_reconnecting says; that flag
// matters for a connection that had worked.
void QLumarinSession::onConnectionLost()
{
    if (m_stopped)
        return;
    if (m_enabled) {
        dropConnection();
        Q_EMIT disconnected();
        // Read after disconnected() has gone out, so a slot can still switch reconnecting on or
        // off. When it is off, the session counts as stopped until start() is called.
        if (!m_reconnecting) {
            m_stopped = true;
            return;
        }
    } else {
        dropConnection();
    }
    retryLater();
}

QT_END_NAMESPACE
