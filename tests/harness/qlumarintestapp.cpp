/*
 * Acts as the app's end of a QML debug connection over loopback TCP. Bytes from the socket gather
 * in m_buffer, are cut into length-prefixed frames, and go through handleFrame to handleMessage,
 * which records each service packet in m_received and signals it. The hello must come first: it
 * fixes m_dataStreamVersion, which later packets are read and written with. Reading can be paused
 * or throttled through the socket's read buffer size and a timer, which makes TCP push back on the
 * client.
 */
#include "qlumarintestapp.h"

#include "lumarintestharness.h"
#include <qlumarinprotocol.h>

#include <QtCore/qdatastream.h>
#include <QtCore/qendian.h>
#include <QtCore/qtimer.h>
#include <QtCore/qurl.h>
#include <QtNetwork/qtcpserver.h>
#include <QtNetwork/qtcpsocket.h>

QT_BEGIN_NAMESPACE

namespace {

// The debug connection's own names and its hello, at the stream version it uses for it.
const QString s_serverId = QStringLiteral("QDeclarativeDebugServer");
const QString s_clientId = QStringLiteral("QDeclarativeDebugClient");
const int s_helloVersion = QDataStream::Qt_4_7;
const int s_protocolVersion = 1;
// Small, so that a fake app that stops reading makes the client's writes back up at once.
const qint64 s_pausedReadBuffer = 64 * 1024;
const int s_keptContents = 1024 * 1024;
const int s_keptHead = 64;
// Gives 100 ticks a second; setReadRate splits its byte rate over them.
const int s_rateTickMs = 10;

} // namespace

QLumarinTestApp::QLumarinTestApp(QObject *parent) : QObject(parent) { }

QLumarinTestApp::~QLumarinTestApp()
{
    if (m_client)
        m_client->abort();
}

bool QLumarinTestApp::listen()
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &QLumarinTestApp::accept,
            Qt::DirectConnection);
    // Port 0 lets the system pick one if the first port has been taken in the meantime; port()
    // reports the one in use.
    return m_server->listen(QHostAddress::LocalHost, lumarinFreePort())
        || m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 QLumarinTestApp::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool QLumarinTestApp::waitForClient(int timeoutMs)
{
    return lumarinWaitFor([this] { return m_helloDone; }, timeoutMs);
}

void QLumarinTestApp::accept()
{
    QTcpSocket *next = m_server->nextPendingConnection();
    // A second connection is dropped while the first socket object exists, so m_buffer never mixes
    // the bytes of two clients at once.
    if (m_client) {
        next->abort();
        next->deleteLater();
        return;
    }
    m_client = next;
    connect(next, &QTcpSocket::readyRead, this, &QLumarinTestApp::readFrames, Qt::DirectConnection);
}

void QLumarinTestApp::setReading(bool reading)
{
    m_reading = reading;
    if (!m_client)
        return;
    // A size of 0 means an unlimited buffer, which is what m_tickBytes holds when no rate is set.
    // Once a limited buffer is full, the socket stops taking bytes from the system and the
    // sender's writes back up.
    m_client->setReadBufferSize(!reading ? s_pausedReadBuffer : m_tickBytes);
    // Bytes that arrived during the pause may bring no further readyRead, so they are fetched
    // here.
    if (reading)
        readFrames();
}

void QLumarinTestApp::setReadRate(qint64 bytesPerSecond)
{
    // 1000000 bytes a second make 10000 a tick. 50 a second would round down to 0, which stands
    // for no limit, so the result is raised to 1.
    m_tickBytes = qMax<qint64>(1, bytesPerSecond * s_rateTickMs / 1000);
    if (bytesPerSecond <= 0) {
        // Cleared before setReading, which uses it as the buffer size and calls readFrames; that
        // returns early while a tick size is set.
        m_tickBytes = 0;
        delete m_rateTimer;
        m_rateTimer = nullptr;
        setReading(m_reading);
        return;
    }
    // A later call with another rate keeps the running timer, since the lambda reads m_tickBytes
    // afresh on each tick.
    if (!m_rateTimer) {
        m_rateTimer = new QTimer(this);
        m_rateTimer->setInterval(s_rateTickMs);
        connect(
            m_rateTimer, &QTimer::timeout, this,
            [this] {
                if (m_client && m_reading)
                    handleBuffer(m_client->read(m_tickBytes));
            },
            Qt::DirectConnection);
        m_rateTimer->start();
    }
    // The socket takes no more from the system than one tick reads.
    if (m_client)
        m_client->setReadBufferSize(m_tickBytes);
}

void QLumarinTestApp::readFrames()
{
    // At a limited rate only the timer reads.
    if (!m_client || !m_reading || m_tickBytes > 0)
        return;
    handleBuffer(m_client->readAll());
}

void QLumarinTestApp::handleBuffer(const QByteArray &bytes)
{
    m_buffer += bytes;
    // A frame: its length (including these four bytes, little-endian), then its payload.
    while (m_buffer.size() >= 4) {
        // A 10-byte payload arrives with length 14: bytes 4 to 13 are the frame and 14 bytes leave
        // the buffer. An incomplete frame stays in m_buffer until more bytes come, and one read
        // may complete several frames.
        const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData());
        if (length < 4 || m_buffer.size() < length)
            break;
        const QByteArray frame = m_buffer.mid(4, length - 4);
        m_buffer.remove(0, length);
        handleFrame(frame);
    }
}

void QLumarinTestApp::handleFrame(const QByteArray &frame)
{
    QDataStream in(frame);
    in.setVersion(m_helloDone ? m_dataStreamVersion : s_helloVersion);
    QString name;
    in >> name;
    if (name == s_serverId) {
        qint32 op = -1;
        qint32 version = 0;
        QStringList services;
        in >> op;
        // Only operation 0, the hello, is answered, and only once; a repeat cannot change the
        // agreed version.
        if (op != 0 || m_helloDone)
            return;
        qint32 streamVersion = QDataStream::Qt_4_7;
        in >> version >> services >> streamVersion;
        // The lower of the two versions, so that both ends can read what the other writes.
        m_dataStreamVersion = qMin<int>(streamVersion, QDataStream::Qt_DefaultCompiledVersion);
        QList<float> serviceVersions;
        for (int i = 0; i < m_services.size(); ++i)
            serviceVersions.append(1.0f);
        QByteArray hello;
        QDataStream out(&hello, QIODevice::WriteOnly);
        out.setVersion(s_helloVersion);
        out << s_clientId << qint32(0) << qint32(s_protocolVersion) << m_services << serviceVersions
            << qint32(m_dataStreamVersion);
        sendFrame(hello);
        // Set after the reply is written: from here handleFrame reads with the agreed version, and
        // waitForClient can return.
        m_helloDone = true;
        return;
    }
    if (name != QLatin1String("Lumarin"))
        return;
    // One frame can carry several messages after the service name. A message cut short ends the
    // loop and is not passed on.
    while (!in.atEnd()) {
        QByteArray message;
        in >> message;
        if (in.status() != QDataStream::Ok)
            return;
        handleMessage(message);
    }
}

void QLumarinTestApp::handleMessage(const QByteArray &message)
{
    QDataStream in(message);
    in.setVersion(m_dataStreamVersion);
    Packet packet;
    in >> packet.kind;
    // A packet cut short is recorded with its kind alone.
    using namespace QLumarinProtocol;
    switch (packet.kind) {
    case File:
        if (const auto fields = read<File>(in)) {
            const auto &[path, contents] = *fields;
            packet.path = path;
            packet.size = contents.size();
            packet.head = contents.left(s_keptHead);
            // Larger contents are dropped so that m_received stays small; size and head still
            // describe them.
            if (contents.size() <= s_keptContents)
                packet.contents = contents;
        }
        break;
    case Directory:
        if (const auto fields = read<Directory>(in)) {
            std::tie(packet.path, packet.entries) = *fields;
            packet.size = packet.entries.size();
        }
        break;
    case Error:
        if (const auto fields = read<Error>(in))
            packet.path = std::get<0>(*fields);
        break;
    case Load:
        if (const auto fields = read<Load>(in))
            packet.path = std::get<0>(*fields).toString();
        break;
    case Subscribe:
        if (const auto fields = read<Subscribe>(in))
            packet.flags = std::get<0>(*fields);
        break;
    default:
        break;
    }
    // Stored before the signal, so a slot already finds the packet in received().
    m_received.append(packet);
    Q_EMIT packetReceived();
}

int QLumarinTestApp::answerIndex(const QString &path) const
{
    for (int i = 0; i < m_received.size(); ++i) {
        const Packet &packet = m_received.at(i);
        // The kind is checked too, because a Load packet also fills path, with its URL.
        if (packet.path == path
            && (packet.kind == QLumarinProtocol::File || packet.kind == QLumarinProtocol::Directory
                || packet.kind == QLumarinProtocol::Error))
            return i;
    }
    return -1;
}

void QLumarinTestApp::sendRequest(const QString &path)
{
    // Encoded with the agreed version, which is 0 until the hello, so wait for the client before
    // sending.
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Request>(m_dataStreamVersion, path));
}

void QLumarinTestApp::sendMessage(const QByteArray &message)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(m_dataStreamVersion);
    out << QStringLiteral("Lumarin") << message;
    sendFrame(payload);
}

void QLumarinTestApp::sendFrame(const QByteArray &payload)
{
    if (!m_client)
        return;
    char length[4];
    // The length counts its own four bytes, as handleBuffer expects on the way in: 10 bytes of
    // payload give 14.
    qToLittleEndian<qint32>(qint32(payload.size() + 4), length);
    m_client->write(length, 4);
    m_client->write(payload);
}

QT_END_NAMESPACE
