#ifndef QLUMARINTESTAPP_H
#define QLUMARINTESTAPP_H

#include "lumarintesttimeouts.h"

#include <QtCore/qbytearray.h>
#include <QtCore/qlist.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qstringlist.h>

QT_BEGIN_NAMESPACE

class QTcpServer;
class QTcpSocket;
class QTimer;

// A fake app for fault tests of the client: the server end of a QML debug connection that
// offers the service "Lumarin" and speaks raw packets. It answers the client's hello as Qt's
// debug server does, sends whatever the test asks (Requests for any path, any bytes) and
// records what arrives. It can stop reading, so that the client's writes back up as they do
// for an app that hangs. Listens on a free loopback port; one client at a time.
class QLumarinTestApp : public QObject
{
    Q_OBJECT
public:
    struct Packet
    {
        qint8 kind = -1;
        QString path; // File, Directory, Error: the path; Load: the URL
        qint64 size = 0; // File: the bytes of the contents; Directory: the entries
        QByteArray contents; // File, when at most 1 MiB
        QByteArray head; // File: its first bytes, whatever its size
        QStringList entries; // Directory
        quint32 flags = 0; // Subscribe
    };

    explicit QLumarinTestApp(QObject *parent = nullptr);
    ~QLumarinTestApp() override;

    bool listen();
    // The services its debug server offers (before a client connects): "Lumarin" unless told,
    // none for an app without the plugin.
    void setServices(const QStringList &services) { m_services = services; }
    quint16 port() const;
    // True once a client has connected and said hello.
    bool isConnected() const { return m_helloDone; }
    bool waitForClient(int timeoutMs = LumarinTestTimeout::StartMs);

    void sendRequest(const QString &path);
    void sendMessage(const QByteArray &message); // any bytes as one packet of the service
    // The stream version the client and the app agreed on, for encoding packets.
    int dataStreamVersion() const { return m_dataStreamVersion; }

    // While false, nothing more is read from the client.
    void setReading(bool reading);
    // Reads at most this many bytes a second from now on, as an app that is busy or far away
    // does; 0: as fast as they come.
    void setReadRate(qint64 bytesPerSecond);

    QList<Packet> received() const { return m_received; }
    // Index of the first answer (File, Directory or Error) for the path, or -1.
    int answerIndex(const QString &path) const;

Q_SIGNALS:
    void packetReceived();

private:
    void accept();
    void readFrames();
    void handleBuffer(const QByteArray &bytes);
    void handleFrame(const QByteArray &frame);
    void handleMessage(const QByteArray &message);
    void sendFrame(const QByteArray &payload);

    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
    QTimer *m_rateTimer = nullptr;
    qint64 m_tickBytes = 0; // at a limited rate: what one tick of the timer reads
    QList<Packet> m_received;
    int m_dataStreamVersion = 0;
    bool m_helloDone = false;
    bool m_reading = true;
    QStringList m_services { QStringLiteral("Lumarin") };
};

QT_END_NAMESPACE

#endif // QLUMARINTESTAPP_H
