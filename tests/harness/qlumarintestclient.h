#ifndef QLUMARINTESTCLIENT_H
#define QLUMARINTESTCLIENT_H

#include "lumarintesttimeouts.h"

#include <QtCore/qhash.h>
#include <QtCore/qlist.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>
#include <private/qqmldebugclient_p.h>
#include <qlumarinprotocol.h>

QT_BEGIN_NAMESPACE

class QQmlDebugConnection;

// A real QQmlDebugConnection with a QQmlDebugClient for the service "Lumarin". It owns its
// connection. Packets are written at the connection's current data stream version.
class QLumarinTestClient : public QQmlDebugClient
{
    Q_OBJECT
public:
    struct Packet
    {
        qint8 kind = -1;
        QString text; // the path of a Request, the message of an Error
        QByteArray raw; // the whole packet as it arrived
        FpsInfo fps {}; // the statistics of an Fps packet
    };

    explicit QLumarinTestClient(QObject *parent = nullptr);
    ~QLumarinTestClient() override;

    // Connects to 127.0.0.1:port, retrying until the host listens; true once the service is
    // Enabled.
    bool connectToHost(quint16 port, int timeoutMs = LumarinTestTimeout::EventMs);
    int dataStreamVersion() const;

    void sendRaw(const QByteArray &packet); // any bytes as one packet
    void sendFile(const QString &path, const QByteArray &contents);
    void sendDirectory(const QString &path, const QStringList &entries);
    void sendLoad(const QUrl &url);
    void sendError(const QString &path);
    void sendRerun();
    void sendClearCache();
    void sendZoom(double factor);
    void sendLanguage(const QUrl &context, const QString &localeName);
    void sendSubscribe(quint32 flags);

    // Waits for the next packet of the kind that no earlier waitForPacket returned (packets that
    // arrived before the call count), so no packet is missed between two waits.
    bool waitForPacket(qint8 kind, Packet *out = nullptr,
                       int timeoutMs = LumarinTestTimeout::EventMs);
    // Waits, packet after packet, for statistics that count rendered frames: the scene is on
    // screen. The Fps packets on the way count as waited for.
    bool waitForRenderedFrames(Packet *out = nullptr, int timeoutMs = LumarinTestTimeout::EventMs);
    QList<Packet> received() const { return m_received; } // every packet so far, in order
    QList<Packet> received(qint8 kind) const;

    // Answers Requests from now on, and those still unanswered: a path under virtualRoot is
    // served from localDir (File for a file, Directory with the entry names for a folder);
    // everything else gets Error.
    void serve(const QString &virtualRoot, const QString &localDir);
    QStringList requestedPaths() const { return m_requestedPaths; } // every Request, in order

    // A folder name that exists on no host, for serve().
    static QString virtualRoot() { return QStringLiteral("/lumarin-test-virtual"); }

Q_SIGNALS:
    // Emitted for every Request before serve() answers it, so that a test can send something
    // of its own first (connect with Qt::DirectConnection).
    void requestArrived(const QString &path);
    void packetReceived(const QLumarinTestClient::Packet &packet);

private:
    void messageReceived(const QByteArray &message) override;
    void answerRequest(const QString &path);

    QList<Packet> m_received;
    QHash<qint8, int> m_consumed;
    QStringList m_requestedPaths;
    QStringList m_unanswered;
    QString m_virtualRoot;
    QString m_localDir;
    bool m_serving = false;
};

QT_END_NAMESPACE

#endif // QLUMARINTESTCLIENT_H
