// One debug connection to one app: connects (retrying with a growing delay until the app
// listens, and again after the connection drops when asked to), and carries the service's
// packets both ways. Several sessions may share one preview. Lives in the GUI thread.
#ifndef QLUMARINSESSION_H
#define QLUMARINSESSION_H

#include "qlumarindebugclient.h"

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qtimer.h>
#include <QtNetwork/qabstractsocket.h>

QT_BEGIN_NAMESPACE

class QQmlDebugConnection;

class QLumarinSession : public QObject
{
    Q_OBJECT
public:
    QLumarinSession(const QString &host, quint16 port, QObject *parent = nullptr);
    ~QLumarinSession() override;

    quint16 port() const { return m_port; }
    // The app is to be found on another port from the next attempt on.
    void setPort(quint16 port) { m_port = port; }
    QString name() const;

    // Reconnect after a dropped connection (an app that is restarted on the same port).
    void setReconnecting(bool reconnecting) { m_reconnecting = reconnecting; }
    // The first pause between two connection attempts, and the longest: each doubles it.
    void setRetryDelays(int first, int maximum)
    {
        m_firstDelay = first;
        m_maximumDelay = maximum;
    }

    void start();
    void stop();
    // The app says it listens now: connect at once rather than at the next retry.
    void attemptNow();
    bool isConnected() const { return m_enabled; }
    // How often the service was reached; 1 in the first connection.
    int connectionCount() const { return m_connections; }

    // Whether the app's service speaks the protocol's extension, as far as this connection has
    // shown: unknown until the answer to the Subscribe sent on connecting (an Error for an
    // unknown kind) or the first packet of the extension.
    enum class Extension { Unknown, Present, Absent };
    Extension extension() const { return m_extension; }
    // The client of the current connection; null while not connected.
    QLumarinDebugClient *client() const { return m_enabled ? m_client.data() : nullptr; }
    // Bytes written to the connection that the system has not taken yet: what an app that
    // reads slowly (or not at all) leaves in this process's memory.
    qint64 unsentBytes() const;
    // Until releaseWrites(), packets gather in the system's buffer instead of going out one by
    // one: each small packet on its own costs a pass through the network stack here and a
    // wake-up in the app.
    void holdWrites();
    void releaseWrites();
    // The data stream version the connection settled on, the lower of this program's Qt and
    // the app's (19 for Qt 5.15, 20 for Qt 6); 0 without a connection.
    int dataStreamVersion() const;
    // The generation of the scene the last scene report was of; 0 before the first.
    quint64 sceneGeneration() const { return m_sceneGeneration; }

Q_SIGNALS:
    void connected();
    void disconnected();
    // The app answered, but without the "Lumarin" service (the plugin was not loaded).
    void serviceMissing();
    // The app accepted the connection and closed it before its hello, which is how Qt's debug
    // server turns a second client away. Once until the next connection; retries go on.
    void turnedAway();
    void requested(const QString &path);
    void errorReported(const QString &message);
    // FpsInfo is not a meta-type: connect this signal directly.
    void statisticsReceived(const FpsInfo &info);
    void consoleMessage(const QLumarinConsoleMessage &message);
    void sceneShown(const QLumarinSceneReport &report);
    void stateKept(const QLumarinStateKept &report);
    void screenshotTaken(const QLumarinScreenshot &answer);
    void treeWalked(const QLumarinTree &answer);
    void inputDone(const QLumarinInputDone &answer);
    // The app's service has the extension but not this request (an older service): answered
    // with "Invalid command: N" for the kind N.
    void requestUnknown(qint8 kind);
    // The app's service does not know the extension: what it offers comes the old way.
    void extensionMissing();
    void malformedPacket(const QByteArray &packet);
    // Some of the unsent bytes went out.
    void bytesWritten();

private:
    void attempt();
    void retryLater();
    void onSocketState(QAbstractSocket::SocketState state);
    void onClientState(QQmlDebugClient::State state);
    void onConnectionReady();
    void onConnectionLost();
    void dropConnection();
    void onErrorReported(const QString &message);
    void notePresent();
    // Passes on a packet of the extension, which shows that the app's service has it.
    template<typename Report>
    void forwardExtension(void (QLumarinDebugClient::*received)(const Report &),
                          void (QLumarinSession::*forwarded)(const Report &));

    QString m_host;
    quint16 m_port;
    QPointer<QQmlDebugConnection> m_connection;
    QPointer<QLumarinDebugClient> m_client;
    QPointer<QAbstractSocket> m_socket;
    bool m_writesHeld = false;
    QTimer m_retry;
    QTimer m_attemptWatchdog;
    int m_delay = 0;
    int m_firstDelay = 100;
    int m_maximumDelay = 5000;
    int m_connections = 0;
    bool m_reconnecting = false;
    bool m_enabled = false;
    // This attempt's socket connected; the app's hello came.
    bool m_socketOpen = false;
    bool m_helloReceived = false;
    bool m_turnedAway = false;
    Extension m_extension = Extension::Unknown;
    quint64 m_sceneGeneration = 0;
    bool m_stopped = true;
};

QT_END_NAMESPACE

#endif // QLUMARINSESSION_H
