/*
 * Drives a Lumarin service from the host side over a real debug connection. connectToHost retries
 * until the service is enabled; after that messageReceived decodes and stores each incoming
 * packet, and the waitFor methods walk through the stored ones. Requests are also kept in
 * m_unanswered until sendFile, sendDirectory or sendError names their path. Once serve has set a
 * root and a folder, answerRequest settles Requests from the local disk, first the waiting ones
 * and then new ones as they arrive.
 */
#include "qlumarintestclient.h"

#include "lumarintestharness.h"

#include <QtCore/qdatastream.h>
#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtNetwork/qabstractsocket.h>
#include <QtTest/qtest.h>
#include <private/qqmldebugconnection_p.h>

QT_BEGIN_NAMESPACE

QLumarinTestClient::QLumarinTestClient(QObject *parent)
    : QQmlDebugClient(QStringLiteral("Lumarin"), new QQmlDebugConnection)
{
    // The base makes the connection our parent; turn that round so the client owns it.
    setParent(parent);
    connection()->setParent(this);
}

QLumarinTestClient::~QLumarinTestClient()
{
    if (QQmlDebugConnection *c = connection())
        c->close();
}

bool QLumarinTestClient::connectToHost(quint16 port, int timeoutMs)
{
    QQmlDebugConnection *c = connection();
    QDeadlineTimer deadline(timeoutMs);
    while (!c->isConnected() && !deadline.hasExpired()) {
        // Each attempt waits 2 seconds at most, and less when the deadline is nearer, so a host
        // that starts late is tried again within the total time.
        c->connectToHost(QStringLiteral("127.0.0.1"), port);
        if (c->waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 2000))))
            break;
        c->close();
        // The host may not listen yet: try again shortly.
        QTest::qWait(50);
    }
    // Small packets go out at once, as the lumarin client sends them: with Nagle's algorithm an
    // answer written while earlier packets are unacknowledged waits for the host's delayed ACK.
    if (QAbstractSocket *socket = c->findChild<QAbstractSocket *>())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    (void)QTest::qWaitFor([&] { return state() != NotConnected; }, int(deadline.remainingTime()));
    // Leaving NotConnected is not enough: on a host that does not offer the service the client
    // becomes Unavailable.
    if (state() != Enabled) {
        qWarning("QLumarinTestClient: the service \"Lumarin\" is not enabled on port %d (state %d)",
                 port, int(state()));
        return false;
    }
    return true;
}

int QLumarinTestClient::dataStreamVersion() const
{
    return connection()->currentDataStreamVersion();
}

void QLumarinTestClient::sendRaw(const QByteArray &packet)
{
    // Leaves m_unanswered alone, so a Request answered with raw bytes still counts as open and a
    // later serve answers it again.
    sendMessage(packet);
}

void QLumarinTestClient::sendFile(const QString &path, const QByteArray &contents)
{
    // Settles all open Requests for the path at once, so a later serve does not answer them again.
    m_unanswered.removeAll(path);
    sendMessage(
        QLumarinProtocol::encode<QLumarinProtocol::File>(dataStreamVersion(), path, contents));
}

void QLumarinTestClient::sendDirectory(const QString &path, const QStringList &entries)
{
    m_unanswered.removeAll(path);
    sendMessage(
        QLumarinProtocol::encode<QLumarinProtocol::Directory>(dataStreamVersion(), path, entries));
}

void QLumarinTestClient::sendLoad(const QUrl &url)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Load>(dataStreamVersion(), url));
}

void QLumarinTestClient::sendError(const QString &path)
{
    m_unanswered.removeAll(path);
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Error>(dataStreamVersion(), path));
}

void QLumarinTestClient::sendRerun()
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Rerun>(dataStreamVersion()));
}

void QLumarinTestClient::sendClearCache()
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::ClearCache>(dataStreamVersion()));
}

void QLumarinTestClient::sendZoom(double factor)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Zoom>(dataStreamVersion(), factor));
}

void QLumarinTestClient::sendLanguage(const QUrl &context, const QString &localeName)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Language>(dataStreamVersion(), context,
                                                                     localeName));
}

void QLumarinTestClient::sendSubscribe(quint32 flags)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(dataStreamVersion(), flags));
}

bool QLumarinTestClient::waitForPacket(qint8 kind, Packet *out, int timeoutMs)
{
    // m_consumed counts, per kind, the packets already returned. If Fps, Error, Fps have arrived,
    // the first wait for Fps yields the first of them and moves the count to 1, the next wait
    // yields the second, and the Error stays available to its own wait.
    const int wanted = m_consumed.value(kind);
    const auto arrived = [&] { return received(kind).size() > wanted; };
    if (!lumarinWaitFor(arrived, timeoutMs))
        return false;
    // Moved on only after success; a timeout leaves the position, so a packet that comes late goes
    // to the next wait.
    m_consumed[kind] = wanted + 1;
    if (out)
        *out = received(kind).at(wanted);
    return true;
}

bool QLumarinTestClient::waitForRenderedFrames(Packet *out, int timeoutMs)
{
    // One deadline covers the whole loop, so a stream of Fps packets without rendered frames
    // cannot extend the wait.
    const QDeadlineTimer deadline(timeoutMs);
    Packet packet;
    while (waitForPacket(QLumarinProtocol::Fps, &packet, int(deadline.remainingTime()))) {
        if (packet.fps.renderCount > 0) {
            if (out)
                *out = packet;
            return true;
        }
    }
    qWarning("QLumarinTestClient: no statistics with rendered frames within %d ms (%d Fps "
             "packets in all)",
             timeoutMs, int(received(QLumarinProtocol::Fps).size()));
    return false;
}

QList<QLumarinTestClient::Packet> QLumarinTestClient::received(qint8 kind) const
{
    QList<Packet> packets;
    for (const Packet &packet : m_received) {
        if (packet.kind == kind)
            packets.append(packet);
    }
    return packets;
}

void QLumarinTestClient::serve(const QString &virtualRoot, const QString &localDir)
{
    m_virtualRoot = virtualRoot;
    m_localDir = localDir;
    m_serving = true;
    // A host asks as soon as it is connected (an import path, say), maybe before this call.
    const QStringList pending = m_unanswered;
    // Walks a copy, because each answer removes its path from m_unanswered.
    for (const QString &path : pending)
        answerRequest(path);
}

void QLumarinTestClient::messageReceived(const QByteArray &message)
{
    Packet packet;
    packet.raw = message;
    QDataStream stream(message);
    stream.setVersion(dataStreamVersion());
    stream >> packet.kind;
    switch (packet.kind) {
    case QLumarinProtocol::Request:
    case QLumarinProtocol::Error:
        stream >> packet.text;
        break;
    case QLumarinProtocol::Fps:
        stream >> packet.fps;
        break;
    default:
        break;
    }
    m_received.append(packet);
    // The order matters. The path is in m_unanswered before the signal, so a directly connected
    // slot can already settle it. The answer from serve follows even if the slot sent one, and
    // packetReceived comes last, when that answer has been sent.
    if (packet.kind == QLumarinProtocol::Request) {
        m_requestedPaths.append(packet.text);
        m_unanswered.append(packet.text);
        Q_EMIT requestArrived(packet.text);
        if (m_serving)
            answerRequest(packet.text);
    }
    Q_EMIT packetReceived(packet);
}

void QLumarinTestClient::answerRequest(const QString &path)
{
    // With the root /lumarin-test-virtual, the path /lumarin-test-virtual/a.qml matches but
    // /lumarin-test-virtual2/a.qml does not, since the character after the root is 2. Reading that
    // character is within bounds: a path that starts with the root and differs from it is longer.
    const bool underRoot = path == m_virtualRoot
        || (path.startsWith(m_virtualRoot)
            && (m_virtualRoot.endsWith(QLatin1Char('/'))
                || path.at(m_virtualRoot.size()) == QLatin1Char('/')));
    if (!underRoot) {
        sendError(path);
        return;
    }
    // The rest keeps its leading slash, so /a.qml is appended to m_localDir, and the root itself
    // maps to m_localDir. If the root ends with a slash, the rest has none and m_localDir must end
    // with one.
    const QFileInfo local(m_localDir + path.mid(m_virtualRoot.size()));
    if (local.isDir()) {
        sendDirectory(
            path,
            QDir(local.filePath())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name));
        return;
    }
    QFile file(local.filePath());
    // An empty file is still sent as File with no contents; a missing or unreadable one falls
    // through to Error.
    if (local.isFile() && file.open(QIODevice::ReadOnly)) {
        sendFile(path, file.readAll());
        return;
    }
    sendError(path);
}

QT_END_NAMESPACE
