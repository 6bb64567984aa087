#include "qlumarinserviceimpl.h"

#include "fileengine/qlumarinfileenginehandler.h"
#include "loader/qlumarinfileloader.h"

#include <QtQml/qqmlengine.h>
#include <private/qpacket_p.h>
#include <private/qqmldebugconnector_p.h>

QT_BEGIN_NAMESPACE

const QString QLumarinServiceImpl::s_serviceName = QStringLiteral("Lumarin");

QLumarinServiceImpl::QLumarinServiceImpl(QObject *parent)
    : QQmlDebugService(s_serviceName, 1.0f, parent)
{
    m_fileLoader.reset(new QLumarinFileLoader(this));

    // The loader admits the URL's path before the handler starts loading it.
    connect(this, &QLumarinServiceImpl::load, m_fileLoader.data(), &QLumarinFileLoader::admitUrl,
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
}

QLumarinServiceImpl::~QLumarinServiceImpl() = default;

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
}

void QLumarinServiceImpl::messageReceived(const QByteArray &message)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion(), message);
    qint8 kind = 0;
    packet >> kind;

    // Any packet shows the client is (back) there.
    m_fileLoader->noteClientActivity();

    switch (kind) {
    case QLumarinProtocol::File: {
        QString path;
        QByteArray contents;
        packet >> path >> contents;
        // A file cut short would be kept and served as if whole: drop it, and load nothing.
        if (packet.status() != QDataStream::Ok)
            break;
        Q_EMIT file(path, contents);
        loadIfFirstQmlFile(path);
        break;
    }
    case QLumarinProtocol::Load: {
        QUrl url;
        packet >> url;
        if (url.isEmpty())
            url = m_activeUrl;
        else
            m_activeUrl = url;
        emitLoad(url);
        break;
    }
    case QLumarinProtocol::Error: {
        QString path;
        packet >> path;
        Q_EMIT error(path);
        break;
    }
    case QLumarinProtocol::Rerun:
        emitRerun();
        break;
    case QLumarinProtocol::Directory: {
        QString path;
        packet >> path;
        const QStringList entries = QLumarinProtocol::readStringList(packet);
        // As for a file: a listing cut short is not the folder's.
        if (packet.status() != QDataStream::Ok)
            break;
        Q_EMIT directory(path, entries);
        break;
    }
    case QLumarinProtocol::ClearCache:
        Q_EMIT clearCache();
        break;
    case QLumarinProtocol::Zoom: {
        float factor = 0;
        packet >> factor;
        Q_EMIT zoom(double(factor));
        break;
    }
    case QLumarinProtocol::Language: {
        QUrl context;
        QString localeName;
        packet >> context >> localeName;
        const QLocale locale = localeName.isEmpty() ? QLocale() : QLocale(localeName);
        Q_EMIT language(context.isEmpty() ? m_activeUrl : context, locale);
        break;
    }
    default:
        sendError(QStringLiteral("Invalid command: %1").arg(int(kind)));
        break;
    }
}

void QLumarinServiceImpl::loadIfFirstQmlFile(const QString &path)
{
    if (!m_activeUrl.isEmpty() || !path.endsWith(QLatin1String(".qml"), Qt::CaseSensitive))
        return;
    if (path.startsWith(QLatin1Char(':')))
        m_activeUrl = QUrl(QLatin1String("qrc") + path, QUrl::TolerantMode);
    else
        m_activeUrl = QUrl::fromLocalFile(path);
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
    Q_EMIT messageToClient(name(), packet.data());
}

void QLumarinServiceImpl::sendError(const QString &message)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::Error>(packet, message);
    Q_EMIT messageToClient(name(), packet.data());
}

void QLumarinServiceImpl::sendFps(const FpsInfo &info)
{
    QPacket packet(QQmlDebugConnector::dataStreamVersion());
    QLumarinProtocol::write<QLumarinProtocol::Fps>(packet, info);
    Q_EMIT messageToClient(name(), packet.data());
}

QT_END_NAMESPACE
