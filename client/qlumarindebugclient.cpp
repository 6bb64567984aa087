#include "qlumarindebugclient.h"

#include <QtQmlDebug/private/qqmldebugconnection_p.h>

#include <QtCore/qdatastream.h>

QT_BEGIN_NAMESPACE

QLumarinDebugClient::QLumarinDebugClient(QQmlDebugConnection *connection)
    : QQmlDebugClient(QStringLiteral("Lumarin"), connection)
{ }

int QLumarinDebugClient::streamVersion() const
{
    return connection() ? connection()->currentDataStreamVersion() : QDataStream::Qt_4_7;
}

void QLumarinDebugClient::sendFile(const QString &path, const QByteArray &contents)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::File>(streamVersion(), path, contents));
}

void QLumarinDebugClient::sendFile(const QString &path, QByteArray &&contents)
{
    const QByteArray packet
        = QLumarinProtocol::encode<QLumarinProtocol::File>(streamVersion(), path, contents);
    contents = QByteArray();
    sendMessage(packet);
}

void QLumarinDebugClient::sendDirectory(const QString &path, const QStringList &entries)
{
    sendMessage(
        QLumarinProtocol::encode<QLumarinProtocol::Directory>(streamVersion(), path, entries));
}

void QLumarinDebugClient::sendError(const QString &path)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Error>(streamVersion(), path));
}

void QLumarinDebugClient::sendLoad(const QUrl &url)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Load>(streamVersion(), url));
}

void QLumarinDebugClient::sendRerun()
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Rerun>(streamVersion()));
}

void QLumarinDebugClient::sendClearCache()
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::ClearCache>(streamVersion()));
}

void QLumarinDebugClient::sendZoom(double factor)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Zoom>(streamVersion(), factor));
}

void QLumarinDebugClient::sendLanguage(const QUrl &context, const QString &localeName)
{
    sendMessage(
        QLumarinProtocol::encode<QLumarinProtocol::Language>(streamVersion(), context, localeName));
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
        stream >> info;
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
