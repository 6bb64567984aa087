#ifndef QLUMARINSERVICEIMPL_H
#define QLUMARINSERVICEIMPL_H

#include "drive/qlumarinsceneprobe.h"
#include "qtprivate/qlumarinqtprivatetypes.h"
#include "scene/qlumarinhandler.h"
#include "scene/qlumarinsubscription.h"
#include "service/qlumarinconnectionbacklog.h"

#include <QtCore/qlocale.h>
#include <QtCore/qpointer.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qurl.h>
#include <qlumarinprotocol.h>

#include <atomic>
#include <memory>

QT_BEGIN_NAMESPACE

class QLumarinConnectionWatch;
class QLumarinConsoleForwarder;
struct QLumarinConsoleEntry;
class QLumarinFileEngineHandler;
class QLumarinFileLoader;

// The debug service "Lumarin": decodes the client's packets into signals on the connector's
// thread and writes the packets of its components. It owns the file interception, the file
// loader and the scene handler, and does no work of its own beyond the protocol. A client that
// subscribes (the protocol's opt-in extension) also gets the application's messages, a
// report of each scene shown, and the scene's state kept across reloads, for as long as its
// connection lasts.
//
// Loads and reruns run on the GUI thread in the order they came, except that one with a later
// load (or, for a rerun, a later rerun) already queued behind it is skipped: a client that
// sends them faster than scenes load keeps the app at most one scene behind.
class QLumarinServiceImpl : public QQmlDebugService
{
    Q_OBJECT
public:
    static const QString s_serviceName;

    explicit QLumarinServiceImpl(QObject *parent = nullptr);
    ~QLumarinServiceImpl() override;

    void stateChanged(State newState) override;
    void messageReceived(const QByteArray &message) override;
    void engineAboutToBeAdded(QJSEngine *engine) override;
    void engineAboutToBeRemoved(QJSEngine *engine) override;

    void sendRequest(const QString &file);
    void sendError(const QString &message);
    void sendFps(const FpsInfo &info);
    // Sent only while the client is subscribed to them; any thread.
    void sendConsoleMessage(const QLumarinConsoleEntry &entry);
    void sendSceneShown(const QUrl &url, bool ok, quint64 microseconds, qint8 cause);
    void sendStateKept(quint32 kept, quint32 skipped);
    // The answers to a client's requests.
    void sendScreenshotTaken(quint32 id, quint64 generation, qint32 width, qint32 height,
                             const QByteArray &png, const QString &error);
    void sendTree(quint32 id, quint64 generation, const QByteArray &json, const QString &error);
    void sendInputDone(quint32 id, const QString &error);

    QLumarinFileLoader *fileLoader() const { return m_fileLoader.data(); }
    QLumarinHandler *sceneHandler() { return &m_sceneHandler; }
    QLumarinSceneProbe *sceneProbe() { return &m_sceneProbe; }
    const QLumarinSubscription &subscription() const { return m_subscription; }

Q_SIGNALS:
    void error(const QString &file);
    void file(const QString &file, const QByteArray &contents);
    void directory(const QString &file, const QStringList &entries);
    void load(const QUrl &url);
    void rerun();
    void clearCache();
    void zoom(double factor);
    void language(const QUrl &context, const QLocale &locale);
    void screenshot(quint32 id);
    void inspect(quint32 id, qint32 depth, const QStringList &properties);
    void input(quint32 id, quint8 action, double x, double y, const QString &text);
    void banner(bool shown, const QString &place, const QString &message);

private:
    // A client may start by pushing its main .qml file instead of sending a Load: a File for a
    // .qml path while no URL is active makes that path the active URL and loads it.
    void loadIfFirstQmlFile(const QString &path, qint64 arrival);
    // Every load and rerun goes through these: the emitting side counts what is queued, the
    // GUI thread runs only the newest.
    void emitLoad(const QUrl &url);
    void emitRerun();
    void runLoad(const QUrl &url);
    void runRerun();
    // The flags of a Subscribe, or 0 when the client leaves.
    void subscribe(quint32 flags);
    // Qt's server took another client: what the one before subscribed to and kept is not its.
    void startConnection();
    // Every packet leaves through here.
    void post(const QByteArray &packet);
    // The extension's packets belong to the connection they were made for: one that another
    // connection followed before it went out is dropped. Any thread.
    void postToThisConnection(const QByteArray &packet);

    QLumarinSubscription m_subscription;
    QScopedPointer<QLumarinFileEngineHandler> m_interceptor;
    QScopedPointer<QLumarinFileLoader> m_fileLoader;
    QLumarinHandler m_sceneHandler;
    QLumarinSceneProbe m_sceneProbe { &m_sceneHandler };
    QUrl m_activeUrl;
    // Loads and reruns emitted and not yet run on the GUI thread.
    std::atomic<int> m_queuedLoads { 0 };
    std::atomic<int> m_queuedReruns { 0 };
    QLumarinConnectionBacklog m_backlog; // what the client has not taken of the connection
    QScopedPointer<QLumarinConsoleForwarder> m_consoleForwarder; // while subscribed to messages
    // From the first connection on; lives in the server's thread.
    // The server owns it once it runs; it may go with the server first.
    QPointer<QLumarinConnectionWatch> m_connectionWatch;
    // Which connection is the server's now, counted from the first; shared with the packets on
    // their way to the server's thread, which may get there after the service went.
    struct Connection
    {
        std::atomic<quint64> number { 0 };
        std::atomic<bool> serviceAlive { true };
    };
    std::shared_ptr<Connection> m_connection = std::make_shared<Connection>();
};

QT_END_NAMESPACE

#endif // QLUMARINSERVICEIMPL_H
