#include "qlumarindebugclient.h"

#include <QtQmlDebug/private/qqmldebugconnection_p.h>

#include <QtCore/qdatastream.h>

QT_BEGIN_NAMESPACE

namespace {

template<typename... Fields>
QByteArray encode(int version, QLumarinProtocol::MessageType kind, const Fields &...fields)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << qint8(kind);
    ((stream << fields), ...);
    return data;
}

} // namespace

QLumarinDebugClient::QLumarinDebugClient(QQmlDebugConnection *connection)
    : QQmlDebugClient(QStringLiteral("Lumarin"), connection)
{ }

int QLumarinDebugClient::streamVersion() const
{
    return connection() ? connection()->currentDataStreamVersion() : QDataStream::Qt_4_7;
}

void QLumarinDebugClient::sendFile(const QString &path, const QByteArray &contents)
{
    sendMessage(encode(streamVersion(), QLumarinProtocol::File, path, contents));
}

void QLumarinDebugClient::sendDirectory(const QString &path, const QStringList &entries)
{
    sendMessage(encode(streamVersion(), QLumarinProtocol::Directory, path, entries));
}

void QLumarinDebugClient::sendError(const QString &path)
{
    sendMessage(encode(streamVersion(), QLumarinProtocol::Error, path));
}

void QLumarinDebugClient::sendLoad(const QUrl &url)
{
    sendMessage(encode(streamVersion(), QLumarinProtocol::Load, url));
}

void QLumarinDebugClient::sendRerun()
{
    sendMessage(encode(streamVersion(), QLumarinProtocol::Rerun));
}

void QLumarinDebugClient::sendClearCache()
{
    sendMessage(encode(streamVersion(), QLumarinProtocol::ClearCache));
}

void QLumarinDebugClient::sendZoom(double factor)
{
    // The service reads a float: at the default double precision the stream writes it as an
    // 8-byte double (4 bytes below stream version 12), exactly as the reader expects.
    sendMessage(encode(streamVersion(), QLumarinProtocol::Zoom, float(factor)));
}

void QLumarinDebugClient::sendLanguage(const QUrl &context, const QString &localeName)
{
    sendMessage(encode(streamVersion(), QLumarinProtocol::Language, context, localeName));
}

void QLumarinDebugClient::messageReceived(const QByteArray &message)
{
    QDataStream stream(message);
    stream.setVersion(streamVersion());
    qint8 kind = -1;
    stream >> kind;
    switch (kind) {
    case QLumarinProtocol::Request:
    case QLumarinProtocol::Error: {
        // A Request carries a path, an Error from the app its message.
        QString text;
        stream >> text;
        if (stream.status() != QDataStream::Ok)
            Q_EMIT malformedPacket(message);
        else if (kind == QLumarinProtocol::Request)
            Q_EMIT requested(text);
        else
            Q_EMIT errorReported(text);
        return;
    }
    case QLumarinProtocol::Fps: {
        FpsInfo info;
        stream >> info.syncCount >> info.syncShortestMs >> info.syncLongestMs >> info.syncSumMs
            >> info.renderCount >> info.renderShortestMs >> info.renderLongestMs
            >> info.renderSumMs;
        if (stream.status() == QDataStream::Ok)
            Q_EMIT statisticsReceived(info);
        else
            Q_EMIT malformedPacket(message);
        return;
    }
    default:
        Q_EMIT malformedPacket(message);
        return;
    }
}

QT_END_NAMESPACE
