#include "qlumarinserviceimpl.h"

#include "fileengine/qlumarinfileenginehandler.h"
#include "loader/qlumarinfileloader.h"
#include "service/qlumarinconnectionwatch.h"
#include "service/qlumarinconsoleforwarder.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qthread.h>
#include <QtQml/qqmlengine.h>

#include <utility>

QT_BEGIN_NAMESPACE

const QString QLumarinServiceImpl::s_serviceName = QStringLiteral("Lumarin");

QLumarinServiceImpl::QLumarinServiceImpl(QObject *parent)
    : QQmlDebugService(s_serviceName, 1.0f, parent)
{
    m_fileLoader.reset(new QLumarinFileLoader);
    QLumarinFileLoader *loader = m_fileLoader.data();
    loader->setSubscription(&m_subscription);

    // The loader asks on the thread that opens the file, under its lock; its answers are
    // queued to its own worker thread.
    connect(loader, &QLumarinFileLoader::request, this, &QLumarinServiceImpl::sendRequest,
            Qt::DirectConnection);
    connect(this, &QLumarinServiceImpl::directory, loader, &QLumarinFileLoader::acceptDirectory,
            Qt::AutoConnection);
    connect(this, &QLumarinServiceImpl::file, loader, &QLumarinFileLoader::acceptFile,
            Qt::AutoConnection);
    connect(this, &QLumarinServiceImpl::error, loader, &QLumarinFileLoader::rejectPath,
            Qt::AutoConnection);
    connect(this, &QLumarinServiceImpl::clearCache, loader, &QLumarinFileLoader::dropCaches,
            Qt::AutoConnection);
    // The loader admits the URL's path before the handler starts loading it.
    connect(this, &QLumarinServiceImpl::load, loader, &QLumarinFileLoader::admitUrl,
            Qt::DirectConnection);
    // The service lives in the GUI thread, as the handler does: these are queued there.
    connect(this, &QLumarinServiceImpl::load, this, &QLumarinServiceImpl::runLoad,
            Qt::AutoConnection);
    connect(this, &QLumarinServiceImpl::rerun, this, &QLumarinServiceImpl::runRerun,
            Qt::AutoConnection);
    connect(this, &QLumarinServiceImpl::zoom, &m_sceneHandler, &QLumarinHandler::requestZoom,
            Qt::AutoConnection);
    connect(this, &QLumarinServiceImpl::language, &m_sceneHandler, &QLumarinHandler::switchLanguage,
            Qt::AutoConnection);
    connect(&m_sceneHandler, &QLumarinHandler::error, this, &QLumarinServiceImpl::sendError,
            Qt::DirectConnection);
    connect(&m_sceneHandler, &QLumarinHandler::fps, this, &QLumarinServiceImpl::sendFps,
            Qt::DirectConnection);
    m_sceneHandler.setSubscription(&m_subscription);
    m_sceneHandler.setChangeSource([loader] {
        QLumarinFileLoader::Changes changes = loader->takeChanges();
        return QLumarinReloadScope::Changes { std::move(changes.files), std::move(changes.folders),
                                              changes.everything };
    });
    connect(&m_sceneHandler, &QLumarinHandler::sceneShown, this,
            &QLumarinServiceImpl::sendSceneShown, Qt::DirectConnection);
    connect(&m_sceneHandler, &QLumarinHandler::stateKept, this, &QLumarinServiceImpl::sendStateKept,
            Qt::DirectConnection);
    // The scene probe queues the work to the GUI thread itself.
    connect(this, &QLumarinServiceImpl::screenshot, &m_sceneProbe,
            &QLumarinSceneProbe::requestScreenshot, Qt::DirectConnection);
    connect(this, &QLumarinServiceImpl::inspect, &m_sceneProbe, &QLumarinSceneProbe::requestTree,
            Qt::DirectConnection);
    connect(this, &QLumarinServiceImpl::input, &m_sceneProbe, &QLumarinSceneProbe::requestInput,
            Qt::DirectConnection);
    connect(this, &QLumarinServiceImpl::banner, &m_sceneProbe, &QLumarinSceneProbe::requestBanner,
            Qt::DirectConnection);
    connect(&m_sceneProbe, &QLumarinSceneProbe::screenshotTaken, this,
            &QLumarinServiceImpl::sendScreenshotTaken, Qt::DirectConnection);
    connect(&m_sceneProbe, &QLumarinSceneProbe::treeWalked, this, &QLumarinServiceImpl::sendTree,
            Qt::DirectConnection);
    connect(&m_sceneProbe, &QLumarinSceneProbe::inputDone, this,
            &QLumarinServiceImpl::sendInputDone, Qt::DirectConnection);
}

QLumarinServiceImpl::~QLumarinServiceImpl()
{
    m_connection->serviceAlive = false;
    // The application's messages stop reaching this service before any of it goes.
    subscribe(0);
    if (m_connectionWatch)
        m_connectionWatch->deleteLater();
}

void QLumarinServiceImpl::stateChanged(State newState)
{
    // Waiters are released before the hook goes: Qt holds its handler lock while a thread
    // waits inside the hook, so removing the hook first would block until the wait ends.
    if (m_fileLoader)
        m_fileLoader->setClientAttached(newState == Enabled);
    // On a repeated Enabled the new hook is installed before the old one goes.
    QLumarinFileEngineHandler *next = nullptr;
    if (newState == Enabled)
        next = new QLumarinFileEngineHandler(m_fileLoader.data());
    m_interceptor.reset(next);
    // A subscription belongs to the connection: a new one starts without. Qt's server keeps
    // the service enabled from one client to the next, so the watch tells when one starts.
    if (newState != Enabled)
        subscribe(0);
    else if (!m_connectionWatch && QQmlDebugConnector::instance()) {
        m_connectionWatch = new QLumarinConnectionWatch(QQmlDebugConnector::instance());
        connect(m_connectionWatch, &QLumarinConnectionWatch::connectionStarted, this,
                &QLumarinServiceImpl::startConnection, Qt::DirectConnection);
    }
}

void QLumarinServiceImpl::startConnection()
{
    ++m_connection->number;
    subscribe(0);
    m_backlog.forgetSocket();
    m_subscription.dropKeptState();
}

void QLumarinServiceImpl::subscribe(quint32 flags)
{
    m_subscription.setFlags(flags);
    const bool messages = (flags & QLumarinProtocol::ConsoleMessages) != 0;
    if (messages && !m_consoleForwarder) {
        m_consoleForwarder.reset(new QLumarinConsoleForwarder(&m_backlog));
        connect(m_consoleForwarder.data(), &QLumarinConsoleForwarder::message, this,
                &QLumarinServiceImpl::sendConsoleMessage, Qt::DirectConnection);
        connect(m_consoleForwarder.data(), &QLumarinConsoleForwarder::packet, this,
                &QLumarinServiceImpl::postToThisConnection, Qt::DirectConnection);
    } else if (!messages) {
        m_consoleForwarder.reset();
    }
}

void QLumarinServiceImpl::messageReceived(const QByteArray &message)
{
    // Whatever Qt reports about the connection on its own thread must not travel over it.
    if (QCoreApplication::instance()
        && QThread::currentThread() != QCoreApplication::instance()->thread())
        QLumarinConsoleForwarder::markSendingThread();
    // Scene reports count from here.
    const qint64 arrival = QLumarinSubscription::now();
    QPacket packet(QQmlDebugConnector::dataStreamVersion(), message);
    qint8 kind = 0;
    packet >> kind;

    // Any packet shows the client is (back) there.
    m_fileLoader->noteClientActivity();

    // What a packet cut short does is the table's business (Schema<Kind>::atService).
    using namespace QLumarinProtocol;
    switch (kind) {
    case File:
        if (const auto fields = readForService<File>(packet)) {
            const auto &[path, contents] = *fields;
            Q_EMIT file(path, contents);
            loadIfFirstQmlFile(path, arrival);
        }
        break;
    case Load:
        if (const auto fields = readForService<Load>(packet)) {
            QUrl url = std::get<0>(*fields);
            if (url.isEmpty())
                url = m_activeUrl;
            else
                m_activeUrl = url;
            m_subscription.noteSceneRequest(kind, arrival);
            emitLoad(url);
        }
        break;
    case Error:
        if (const auto fields = readForService<Error>(packet))
            Q_EMIT error(std::get<0>(*fields));
        break;
    case Rerun:
        m_subscription.noteSceneRequest(kind, arrival);
        emitRerun();
        break;
    case Directory:
        if (const auto fields = readForService<Directory>(packet)) {
            const auto &[path, entries] = *fields;
            Q_EMIT directory(path, entries);
        }
        break;
    case ClearCache:
        // A reload after it starts fresh, here before the Load that follows is queued.
        m_subscription.dropKeptState();
        Q_EMIT clearCache();
        break;
    case Zoom:
        if (const auto fields = readForService<Zoom>(packet))
            Q_EMIT zoom(double(std::get<0>(*fields)));
        break;
    case Language:
        if (const auto fields = readForService<Language>(packet)) {
            const auto &[context, localeName] = *fields;
            const QLocale locale = localeName.isEmpty() ? QLocale() : QLocale(localeName);
            Q_EMIT language(context.isEmpty() ? m_activeUrl : context, locale);
        }
        break;
#ifndef LUMARIN_WITHOUT_EXTENSION
    case Subscribe:
        if (const auto fields = readForService<Subscribe>(packet))
            subscribe(std::get<0>(*fields));
        break;
    case Screenshot:
        if (const auto fields = readForService<Screenshot>(packet))
            Q_EMIT screenshot(std::get<0>(*fields));
        break;
    case Inspect:
        if (const auto fields = readForService<Inspect>(packet)) {
            const auto &[id, depth, properties] = *fields;
            Q_EMIT inspect(id, depth, properties);
        }
        break;
    case Input:
        if (const auto fields = readForService<Input>(packet)) {
            const auto &[id, action, x, y, text] = *fields;
            Q_EMIT input(id, action, x, y, text);
        }
        break;
    case Banner:
        if (const auto fields = readForService<Banner>(packet)) {
            const auto &[shown, place, text] = *fields;
            Q_EMIT banner(shown, place, text);
        }
        break;
#endif
    default:
        sendError(QStringLiteral("Invalid command: %1").arg(int(kind)));
        break;
    }
}

void QLumarinServiceImpl::loadIfFirstQmlFile(const QString &path, qint64 arrival)
{
    if (!m_activeUrl.isEmpty() || !path.endsWith(QLatin1String(".qml"), Qt::CaseSensitive))
        return;
    if (path.startsWith(QLatin1Char(':')))
        m_activeUrl = QUrl(QLatin1String("qrc") + path, QUrl::TolerantMode);
    else
        m_activeUrl = QUrl::fromLocalFile(path);
    m_subscription.noteSceneRequest(QLumarinProtocol::File, arrival);
    emitLoad(m_activeUrl);
}

void QLumarinServiceImpl::emitLoad(const QUrl &url)
{
    ++m_queuedLoads;
    Q_EMIT load(url);
}

void QLumarinServiceImpl::emitRerun()
{
    ++m_queuedReruns;
    Q_EMIT rerun();
}

void QLumarinServiceImpl::runLoad(const QUrl &url)
{
    if (m_queuedLoads.fetch_sub(1) > 1)
        return; // a later load replaces this one
    m_sceneHandler.loadScene(url);
}

void QLumarinServiceImpl::runRerun()
{
    const bool replaced = m_queuedReruns.fetch_sub(1) > 1;
    if (replaced || m_queuedLoads.load() > 0)
        return; // a later rerun or load shows the scene anew anyway
    m_sceneHandler.reloadScene();
}

void QLumarinServiceImpl::engineAboutToBeAdded(QJSEngine *engine)
{
    if (QQmlEngine *qmlEngine = qobject_cast<QQmlEngine *>(engine))
        m_sceneHandler.attachEngine(qmlEngine);
    Q_EMIT attachedToEngine(engine);
}

void QLumarinServiceImpl::engineAboutToBeRemoved(QJSEngine *engine)
{
    if (QQmlEngine *qmlEngine = qobject_cast<QQmlEngine *>(engine))
        m_sceneHandler.detachEngine(qmlEngine);
    Q_EMIT detachedFromEngine(engine);
}

void QLumarinServiceImpl::sendRequest(const QString &file)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::Request>(packet, file);
    post(packet.data());
}

void QLumarinServiceImpl::sendError(const QString &message)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::Error>(packet, message);
    post(packet.data());
}

void QLumarinServiceImpl::sendFps(const FpsInfo &info)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::Fps>(packet, info);
    post(packet.data());
}

void QLumarinServiceImpl::sendConsoleMessage(const QLumarinConsoleEntry &entry)
{
    if (!m_subscription.has(QLumarinProtocol::ConsoleMessages))
        return;
    // Only the text of a count without a message is null.
    const auto nonNull
        = [](const QString &text) { return text.isNull() ? QString(QLatin1String("")) : text; };
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::ConsoleMessage>(
        packet, entry.type, nonNull(entry.category), entry.text, nonNull(entry.file), entry.line,
        entry.column, entry.dropped);
    postToThisConnection(packet.data());
}

void QLumarinServiceImpl::sendSceneShown(const QUrl &url, bool ok, quint64 microseconds,
                                         qint8 cause)
{
    if (!m_subscription.has(QLumarinProtocol::SceneShownReports))
        return;
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    if (m_subscription.has(QLumarinProtocol::ReloadChanges)) {
        QLumarinProtocol::write<
            QLumarinProtocol::SceneShown,
            QLumarinProtocol::Schema<QLumarinProtocol::SceneShown>::FieldsWithPath>(
            packet, url, ok, microseconds, cause, m_sceneHandler.reloadPath());
    } else {
        QLumarinProtocol::write<QLumarinProtocol::SceneShown>(packet, url, ok, microseconds, cause);
    }
    if (m_subscription.has(QLumarinProtocol::SceneGenerations)) {
        // Just before its report, so that the client knows which scene the report is of.
        QPacket generation(QQmlDebugConnector::dataStreamVersion());
        QLumarinProtocol::write<QLumarinProtocol::SceneGeneration>(
            generation, m_sceneHandler.sceneGeneration());
        if (!QLumarinConsoleForwarder::postBehindMessages(generation.data()))
            postToThisConnection(generation.data());
    }
    // What the scene printed on its way to the screen arrives before the report.
    if (!QLumarinConsoleForwarder::postBehindMessages(packet.data()))
        postToThisConnection(packet.data());
}

void QLumarinServiceImpl::sendStateKept(quint32 kept, quint32 skipped)
{
    if (!m_subscription.has(QLumarinProtocol::KeepState))
        return;
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::StateKept>(packet, kept, skipped);
    // The same way as the scene reports: each one stays between its reload's messages and its
    // SceneShown, and after the report of the reload before.
    if (!QLumarinConsoleForwarder::postBehindMessages(packet.data()))
        postToThisConnection(packet.data());
}

void QLumarinServiceImpl::sendScreenshotTaken(quint32 id, quint64 generation, qint32 width,
                                              qint32 height, const QByteArray &png,
                                              const QString &error)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::ScreenshotTaken>(packet, id, generation, width,
                                                               height, png, error);
    postToThisConnection(packet.data());
}

void QLumarinServiceImpl::sendTree(quint32 id, quint64 generation, const QByteArray &json,
                                   const QString &error)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::Tree>(packet, id, generation, json, error);
    postToThisConnection(packet.data());
}

void QLumarinServiceImpl::sendInputDone(quint32 id, const QString &error)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::InputDone>(packet, id, error);
    postToThisConnection(packet.data());
}

void QLumarinServiceImpl::post(const QByteArray &packet)
{
    // A message that the connector raises while this packet goes out is printed, not sent.
    QLumarinConsoleForwarder::SendingScope sending;
    Q_EMIT messageToClient(name(), packet);
}

void QLumarinServiceImpl::postToThisConnection(const QByteArray &packet)
{
    // Qt's server writes what it is given to the connection it has when it gets to it, which
    // may be one that began since: the check is made there, in turn with new connections.
    QObject *server = QQmlDebugConnector::instance();
    if (!server || QThread::currentThread() == server->thread()) {
        post(packet);
        return;
    }
    const std::shared_ptr<Connection> connection = m_connection;
    const quint64 number = connection->number.load();
    QMetaObject::invokeMethod(
        server,
        [this, connection, number, packet] {
            if (connection->serviceAlive.load() && connection->number.load() == number)
                post(packet);
        },
        Qt::QueuedConnection);
}

QT_END_NAMESPACE
