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

void QLumarinDebugClient::sendSubscribe(quint32 flags)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(streamVersion(), flags));
}

QStringList QLumarinConsoleMessage::lines() const
{
    const bool named = !category.isEmpty() && category != QLatin1String("default");
    QStringList result = text.split(QLatin1Char('\n'));
    if (named)
        result.first().prepend(category + QLatin1String(": "));
    return result;
}

template<typename Value>
void QLumarinDebugClient::deliver(const QDataStream &stream, const QByteArray &message,
                                  void (QLumarinDebugClient::*signal)(const Value &),
                                  const Value &value)
{
    if (stream.status() == QDataStream::Ok)
        Q_EMIT(this->*signal)(value);
    else
        Q_EMIT malformedPacket(message);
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
        deliver(stream, message, &QLumarinDebugClient::statisticsReceived, info);
        return;
    }
    case QLumarinProtocol::ConsoleMessage: {
        QLumarinConsoleMessage console;
        stream >> console.type >> console.category >> console.text >> console.file >> console.line
            >> console.column >> console.dropped;
        deliver(stream, message, &QLumarinDebugClient::consoleMessage, console);
        return;
    }
    case QLumarinProtocol::SceneShown: {
        QLumarinSceneReport report;
        stream >> report.url >> report.ok >> report.microseconds >> report.cause;
        // The reload path follows only for a client that subscribed to it.
        if (!stream.atEnd()) {
            quint8 path = 0;
            stream >> path;
            report.path = path;
        }
        deliver(stream, message, &QLumarinDebugClient::sceneShown, report);
        return;
    }
    case QLumarinProtocol::StateKept: {
        QLumarinStateKept report;
        stream >> report.kept >> report.skipped;
        deliver(stream, message, &QLumarinDebugClient::stateKept, report);
        return;
    }
    default:
        Q_EMIT malformedPacket(message);
        return;
    }
}

QT_END_NAMESPACE
