/*
 * Relays bytes between one client and the host, and stops either direction where a test asks for
 * it. acceptClient() opens the host connection for the client, after which relayFromClient() and
 * relayFromHost() copy data as it arrives. relayFromHost() records the host's bytes in
 * m_hostStream and looks there for the two needles: one sets m_holdingHost, the other turns
 * m_clientAllowance from unlimited into a number of bytes that relayFromClient() uses up.
 */
#include "qlumarintestproxy.h"

#include <QtNetwork/qtcpserver.h>
#include <QtNetwork/qtcpsocket.h>

QT_BEGIN_NAMESPACE

namespace {

// Small enough that a cut client backs up at once instead of filling the test's memory.
const qint64 s_readBufferSize = 256 * 1024;

} // namespace

QLumarinTestProxy::QLumarinTestProxy(QObject *parent) : QObject(parent) { }

QLumarinTestProxy::~QLumarinTestProxy()
{
    // The sockets belong to their parents, the server and this object; aborting closes them at
    // once without sending what is still queued.
    if (m_client)
        m_client->abort();
    if (m_host)
        m_host->abort();
}

bool QLumarinTestProxy::listen(quint16 hostPort)
{
    m_hostPort = hostPort;
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &QLumarinTestProxy::acceptClient,
            Qt::DirectConnection);
    // Port 0 lets the system choose a free one, which port() then reports.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 QLumarinTestProxy::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool QLumarinTestProxy::hasClient() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void QLumarinTestProxy::holdHostFrom(const QByteArray &needle)
{
    m_holdNeedle = needle;
}

// Set this before the host sends the needle, as relayFromHost() does not search older output
// again. With 0 bytes the client is cut as soon as the needle appears.
void QLumarinTestProxy::cutClientAfter(const QByteArray &needle, qint64 bytes)
{
    m_cutNeedle = needle;
    m_cutBytes = bytes;
}

// "A" becomes the bytes 00 41. No length is written in front, so the result can be found inside a
// longer string too.
QByteArray QLumarinTestProxy::pathBytes(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(path.size() * 2);
    for (const QChar c : path) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

void QLumarinTestProxy::acceptClient()
{
    QTcpSocket *next = m_server->nextPendingConnection();
    if (m_client) {
        // One client at a time, as the debug server has it.
        next->abort();
        next->deleteLater();
        return;
    }
    m_client = next;
    m_client->setReadBufferSize(s_readBufferSize);
    m_host = new QTcpSocket(this);
    connect(m_client.data(), &QTcpSocket::readyRead, this, &QLumarinTestProxy::relayFromClient,
            Qt::DirectConnection);
    connect(m_client.data(), &QTcpSocket::disconnected, this, &QLumarinTestProxy::clientGone,
            Qt::QueuedConnection);
    // Bytes the client sent before the host connection was up stay in its socket's buffer; this
    // call passes them on.
    connect(m_host.data(), &QTcpSocket::connected, this, &QLumarinTestProxy::relayFromClient,
            Qt::DirectConnection);
    connect(m_host.data(), &QTcpSocket::readyRead, this, &QLumarinTestProxy::relayFromHost,
            Qt::DirectConnection);
    connect(m_host.data(), &QTcpSocket::disconnected, this, &QLumarinTestProxy::hostGone,
            Qt::QueuedConnection);
    m_host->connectToHost(QHostAddress::LocalHost, m_hostPort);
}

// Draining the full buffer lets the socket read on to the client's end. The flag stays set, so
// later bytes are dropped as well.
void QLumarinTestProxy::discardClientBytes()
{
    m_discardingClient = true;
    relayFromClient();
}

void QLumarinTestProxy::relayFromClient()
{
    if (m_client && m_discardingClient) {
        m_client->readAll();
        return;
    }
    if (!m_client || !m_host || m_host->state() != QAbstractSocket::ConnectedState)
        return;
    // With 10 bytes allowed and 25 available, 10 are passed on, the allowance becomes 0 and 15
    // stay unread. A negative allowance is never reduced and so stays unlimited.
    while (m_client->bytesAvailable() > 0 && m_clientAllowance != 0) {
        qint64 size = m_client->bytesAvailable();
        if (m_clientAllowance > 0)
            size = qMin(size, m_clientAllowance);
        const QByteArray chunk = m_client->read(size);
        if (chunk.isEmpty())
            break;
        m_host->write(chunk);
        m_clientBytes += chunk.size();
        if (m_clientAllowance > 0)
            m_clientAllowance -= chunk.size();
    }
}

void QLumarinTestProxy::relayFromHost()
{
    if (!m_host)
        return;
    const QByteArray chunk = m_host->readAll();
    // A sequence may straddle two reads.
    const int overlap = qMax(m_holdNeedle.size(), m_cutNeedle.size());
    // With needles of 6 and 4 bytes and 100 bytes recorded, the search starts at 94, enough to
    // catch a needle that began in the previous read.
    const int searchFrom = qMax(0, m_hostStream.size() - overlap);
    m_hostStream += chunk;
    if (!m_holdingHost && !m_holdNeedle.isEmpty()
        && m_hostStream.indexOf(m_holdNeedle, searchFrom) >= 0)
        m_holdingHost = true; // this read and everything after it stay here
    // Checked even while the host is held back. The allowance is set once, and client bytes passed
    // on earlier do not count against it.
    if (m_cutBytes >= 0 && m_clientAllowance < 0
        && m_hostStream.indexOf(m_cutNeedle, searchFrom) >= 0)
        m_clientAllowance = m_cutBytes;
    if (!m_holdingHost && m_client)
        m_client->write(chunk);
}

void QLumarinTestProxy::clientGone()
{
    // What the client sent before it went has been passed on as far as allowed.
    if (m_host)
        m_host->disconnectFromHost();
}

void QLumarinTestProxy::hostGone()
{
    if (m_client)
        m_client->disconnectFromHost();
}

QT_END_NAMESPACE
