/*
 * Plays the far end of the Lumarin protocol inside the process, on a QThread that the client
 * object owns. The service's messageToClient signal is queued to takePacket, which logs each
 * Request and hands a stored answer, or the fallback chosen by m_unknown, back to messageReceived
 * on that same thread. The answer table, the request log, the hold state and the fallback are
 * shared with test threads under m_mutex. The service is held by a raw pointer, so it must stay
 * alive as long as packets can flow.
 */
#include "qlumarinlocalclient.h"

#include "loader/qlumarinfileloader.h"
#include "service/qlumarinserviceimpl.h"

#include <private/qpacket_p.h>
#include <private/qqmldebugconnector_p.h>
#include <qlumarinprotocol.h>

QLumarinLocalClient::QLumarinLocalClient(QLumarinServiceImpl *service, Unknown unknown)
    : m_service(service), m_loader(service->fileLoader()), m_unknown(unknown)
{
    connect(service, &QLumarinServiceImpl::messageToClient, this, &QLumarinLocalClient::takePacket,
            Qt::QueuedConnection);
    // A queued slot runs in the thread its receiver lives in, so this move is what brings
    // takePacket onto m_thread.
    moveToThread(&m_thread);
    m_thread.start();
}

QLumarinLocalClient::~QLumarinLocalClient()
{
    // The thread must have ended before the members go: destroying a QThread that still runs
    // aborts the process.
    m_thread.quit();
    m_thread.wait();
}

void QLumarinLocalClient::setUnknown(Unknown unknown)
{
    QMutexLocker locker(&m_mutex);
    m_unknown = unknown;
}

void QLumarinLocalClient::addFile(const QString &path, const QByteArray &contents)
{
    QMutexLocker locker(&m_mutex);
    m_answers.insert(path, filePacket(path, contents));
}

void QLumarinLocalClient::addDirectory(const QString &path, const QStringList &entries)
{
    QMutexLocker locker(&m_mutex);
    m_answers.insert(path, directoryPacket(path, entries));
}

void QLumarinLocalClient::holdUntil(int requests)
{
    QMutexLocker locker(&m_mutex);
    m_holdUntil = requests;
}

void QLumarinLocalClient::send(const QByteArray &packet)
{
    // Blocks until the client's thread has run the call, so calling send from that thread, or from
    // the loader's, would deadlock.
    QMetaObject::invokeMethod(
        this, [this, packet] { m_service->messageReceived(packet); }, Qt::BlockingQueuedConnection);
    // The loader takes answers in on its own thread, in order: once this empty call has run
    // there, everything the packet caused has been taken in.
    if (m_loader)
        QMetaObject::invokeMethod(
            m_loader, [] {}, Qt::BlockingQueuedConnection);
}

QStringList QLumarinLocalClient::requests() const
{
    QMutexLocker locker(&m_mutex);
    return m_requests;
}

int QLumarinLocalClient::requestCount(const QString &path) const
{
    return requests().count(path);
}

void QLumarinLocalClient::takePacket(const QString &service, const QByteArray &message)
{
    Q_UNUSED(service);
    QPacket packet(QQmlDebugConnector::dataStreamVersion(), message);
    qint8 kind = -1;
    packet >> kind;
    if (kind != QLumarinProtocol::Request)
        return;
    const auto fields = QLumarinProtocol::read<QLumarinProtocol::Request>(packet);
    if (!fields)
        return;
    const QString path = std::get<0>(*fields);

    QList<QByteArray> answers;
    {
        QMutexLocker locker(&m_mutex);
        m_requests.append(path);
        // With holdUntil(3) and requests a, b, c, the first two return here without an answer; the
        // third resets the limit to 0 and queues the answers for c, b, a. Later requests are
        // answered at once.
        if (m_holdUntil > 0) {
            m_held.append(path);
            if (m_held.size() < m_holdUntil)
                return;
            m_holdUntil = 0;
            for (auto it = m_held.crbegin(); it != m_held.crend(); ++it)
                answers.append(answerFor(*it));
            m_held.clear();
        } else {
            answers.append(answerFor(path));
        }
    }
    // Sent with the mutex released, so other threads can call addFile or requests while the
    // service handles an answer.
    for (const QByteArray &answer : qAsConst(answers)) {
        if (!answer.isEmpty())
            m_service->messageReceived(answer);
    }
}

// The caller must hold m_mutex. An empty result means no answer, and takePacket skips it.
QByteArray QLumarinLocalClient::answerFor(const QString &path) const
{
    const auto known = m_answers.constFind(path);
    if (known != m_answers.constEnd())
        return known.value();
    switch (m_unknown) {
    case AnswerError:
        return errorPacket(path);
    case AnswerWithName:
        return filePacket(path, path.toUtf8());
    case StaySilent:
        break;
    }
    return QByteArray();
}

QByteArray QLumarinLocalClient::filePacket(const QString &path, const QByteArray &contents)
{
    return QLumarinProtocol::encode<QLumarinProtocol::File>(QQmlDebugConnector::dataStreamVersion(),
                                                            path, contents);
}

QByteArray QLumarinLocalClient::directoryPacket(const QString &path, const QStringList &entries)
{
    return QLumarinProtocol::encode<QLumarinProtocol::Directory>(
        QQmlDebugConnector::dataStreamVersion(), path, entries);
}

QByteArray QLumarinLocalClient::errorPacket(const QString &path)
{
    return QLumarinProtocol::encode<QLumarinProtocol::Error>(
        QQmlDebugConnector::dataStreamVersion(), path);
}

QByteArray QLumarinLocalClient::clearCachePacket()
{
    return QLumarinProtocol::encode<QLumarinProtocol::ClearCache>(
        QQmlDebugConnector::dataStreamVersion());
}

QByteArray QLumarinLocalClient::subscribePacket(quint32 flags)
{
    return QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
        QQmlDebugConnector::dataStreamVersion(), flags);
}
