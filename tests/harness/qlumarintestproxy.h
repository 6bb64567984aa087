#ifndef QLUMARINTESTPROXY_H
#define QLUMARINTESTPROXY_H

#include <QtCore/qbytearray.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>

QT_BEGIN_NAMESPACE

class QTcpServer;
class QTcpSocket;

// A loopback TCP relay between one debug client and a host, for fault tests: the client
// connects to port() and every byte is passed on to the host's port, except where the test
// stops it. It can hold back everything the host sends from the moment a given byte sequence
// (such as the UTF-16 path of a Request) appears, and it can let the client's bytes through only
// up to a given amount once the host has sent a given sequence, so that a test kills the client
// at an exact point of the exchange. When one side closes, the relay passes on what it may and
// closes the other side, as the system would for a process that dies.
class QLumarinTestProxy : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinTestProxy(QObject *parent = nullptr);
    ~QLumarinTestProxy() override;

    bool listen(quint16 hostPort); // on a free loopback port
    quint16 port() const;

    // From the first host byte of `needle` on, nothing more reaches the client.
    void holdHostFrom(const QByteArray &needle);
    // Once the host has sent `needle`, at most `bytes` more client bytes reach the host; the
    // client is then no longer read, so its writes back up.
    void cutClientAfter(const QByteArray &needle, qint64 bytes);
    // After the test has killed a cut client: what it had sent beyond the cut is dropped, so
    // that its end is seen and passed on to the host.
    void discardClientBytes();

    bool isHoldingHost() const { return m_holdingHost; }
    bool isClientCut() const { return m_clientAllowance == 0; }
    bool hasClient() const;
    bool hostSent(const QByteArray &needle) const { return m_hostStream.contains(needle); }
    qint64 clientBytes() const { return m_clientBytes; }

    // The bytes of a path as the protocol writes strings (UTF-16, big-endian): what shows a
    // Request or an answer for the path in the stream.
    static QByteArray pathBytes(const QString &path);

private:
    void acceptClient();
    void relayFromClient();
    void relayFromHost();
    void clientGone();
    void hostGone();

    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_host;
    quint16 m_hostPort = 0;
    QByteArray m_pendingToHost; // client bytes that arrived before the host connection
    QByteArray m_hostStream; // everything the host sent, held back or not
    QByteArray m_holdNeedle;
    bool m_holdingHost = false;
    QByteArray m_cutNeedle;
    qint64 m_cutBytes = -1;
    qint64 m_clientAllowance = -1; // -1: unlimited
    qint64 m_clientBytes = 0;
    bool m_discardingClient = false;
};

QT_END_NAMESPACE

#endif // QLUMARINTESTPROXY_H
