/*
 * Translates between the client's calls and signals and the packets of the "Lumarin" debug
 * service. Each send method encodes its arguments as one packet and passes it to sendMessage();
 * messageReceived() reads the kind of an incoming packet, decodes its fields and emits the
 * matching signal. Both directions use streamVersion(), since the two ends must agree on the
 * QDataStream format. Nothing is remembered between packets here: matching answers to requests by
 * id is left to the receivers of the signals.
 */
#include "qlumarindebugclient.h"

#include <QtQmlDebug/private/qqmldebugconnection_p.h>

#include <QtCore/qdatastream.h>

QT_BEGIN_NAMESPACE

QLumarinDebugClient::QLumarinDebugClient(QQmlDebugConnection *connection)
    : QQmlDebugClient(QStringLiteral("Lumarin"), connection)
{ }

// Asked anew for each packet instead of being stored, so a version the connection changes later is
// picked up. Without a connection it falls back to the old Qt 4.7 format.
int QLumarinDebugClient::streamVersion() const
{
    return connection() ? connection()->currentDataStreamVersion() : QDataStream::Qt_4_7;
}

void QLumarinDebugClient::sendFile(const QString &path, const QByteArray &contents)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::File>(streamVersion(), path, contents));
}

// For callers that are done with the contents. The caller's array is null afterwards.
void QLumarinDebugClient::sendFile(const QString &path, QByteArray &&contents)
{
    const QByteArray packet
        = QLumarinProtocol::encode<QLumarinProtocol::File>(streamVersion(), path, contents);
    // The packet already holds its own encoding of the bytes. Dropping the contents before sending
    // means a large file need not be in memory twice during the send; it must not move above the
    // encoding.
    contents = QByteArray();
    sendMessage(packet);
}

void QLumarinDebugClient::sendDirectory(const QString &path, const QStringList &entries)
{
    sendMessage(
        QLumarinProtocol::encode<QLumarinProtocol::Directory>(streamVersion(), path, entries));
}

// The Error kind works in both directions with one string: going out it is the path that could not
// be served, coming in it is the app's message (see messageReceived).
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

// The id comes back in the ScreenshotTaken answer, which lets QLumarinCommandReader find the
// request it belongs to. Inspect and Input work the same way with Tree and InputDone.
void QLumarinDebugClient::sendScreenshot(quint32 id)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Screenshot>(streamVersion(), id));
}

void QLumarinDebugClient::sendInspect(quint32 id, qint32 depth, const QStringList &properties)
{
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Inspect>(streamVersion(), id, depth,
                                                                    properties));
}

void QLumarinDebugClient::sendInput(quint32 id, QLumarinProtocol::InputAction action, double x,
                                    double y, const QString &text)
{
    // The action is cast to the quint8 that the packet carries, the enum's own size being no part
    // of the format.
    sendMessage(QLumarinProtocol::encode<QLumarinProtocol::Input>(streamVersion(), id,
                                                                  quint8(action), x, y, text));
}

void QLumarinDebugClient::sendBanner(bool shown, const QString &place, const QString &message)
{
    sendMessage(
        QLumarinProtocol::encode<QLumarinProtocol::Banner>(streamVersion(), shown, place, message));
}

// Only the first line gets the category: category "qml" with the text "a\nb" gives "qml: a" and
// "b". "default" is the name of Qt's unnamed logging category and would tell the reader nothing.
QStringList QLumarinConsoleMessage::lines() const
{
    const bool named = !category.isEmpty() && category != QLatin1String("default");
    QStringList result = text.split(QLatin1Char('\n'));
    // first() is valid even for an empty text, as split() then returns one empty string.
    if (named)
        result.first().prepend(category + QLatin1String(": "));
    return result;
}

namespace {

// Hands the fields of a whole packet of the kind on; false when the packet is cut short.
template<QLumarinProtocol::MessageType Kind, typename HandOn>
bool take(QDataStream &stream, const HandOn &handOn)
{
    // The fields are complete or absent as a whole, so handOn never sees a half-read packet. It
    // runs before take() returns, which is what lets a handler use the stream by reference.
    const auto fields = QLumarinProtocol::read<Kind>(stream);
    if (fields)
        std::apply(handOn, *fields);
    return fields.has_value();
}

} // namespace

void QLumarinDebugClient::messageReceived(const QByteArray &message)
{
    QDataStream stream(message);
    // Has to be set before the first read, because the version decides how the fields are decoded.
    stream.setVersion(streamVersion());
    qint8 kind = -1;
    stream >> kind;
    using namespace QLumarinProtocol;
    // Stays false for a kind without a case and for a packet cut short; both end in
    // malformedPacket with the raw message.
    bool taken = false;
    switch (kind) {
    case Request:
        taken = take<Request>(stream, [this](const QString &path) { Q_EMIT requested(path); });
        break;
    case Error:
        // From the app, its message.
        taken = take<Error>(stream, [this](const QString &text) { Q_EMIT errorReported(text); });
        break;
    case Fps:
        taken = take<Fps>(stream, [this](const FpsInfo &info) { Q_EMIT statisticsReceived(info); });
        break;
    case ConsoleMessage:
        taken = take<ConsoleMessage>(
            stream,
            [this](quint8 type, const QString &category, const QString &text, const QString &file,
                   qint32 line, qint32 column, quint32 dropped) {
                // The struct is filled by position, so the order here must follow its members, as
                // in the other reports built below.
                Q_EMIT consoleMessage(
                    QLumarinConsoleMessage { type, category, text, file, line, column, dropped });
            });
        break;
    case SceneShown:
        taken = take<SceneShown>(
            stream, [this, &stream](const QUrl &url, bool ok, quint64 microseconds, qint8 cause) {
                QLumarinSceneReport report { url, ok, microseconds, cause };
                // The reload path follows only for a client that subscribed to it.
                quint8 path = 0;
                // The path is optional and so not one of the fixed fields: it is read from what is
                // left of the stream after them. An absent path is no error, and report.path then
                // keeps its initial value.
                if (!stream.atEnd()) {
                    stream >> path;
                    if (stream.status() == QDataStream::Ok)
                        report.path = path;
                }
                Q_EMIT sceneShown(report);
            });
        break;
    case StateKept:
        taken = take<StateKept>(stream, [this](quint32 kept, quint32 skipped) {
            Q_EMIT stateKept(QLumarinStateKept { kept, skipped });
        });
        break;
    case ScreenshotTaken:
        taken = take<ScreenshotTaken>(
            stream,
            [this](quint32 id, quint64 generation, qint32 width, qint32 height,
                   const QByteArray &png, const QString &error) {
                Q_EMIT screenshotTaken(
                    QLumarinScreenshot { id, generation, width, height, png, error });
            });
        break;
    case Tree:
        taken = take<Tree>(
            stream,
            [this](quint32 id, quint64 generation, const QByteArray &json, const QString &error) {
                Q_EMIT treeWalked(QLumarinTree { id, generation, json, error });
            });
        break;
    case InputDone:
        taken = take<InputDone>(stream, [this](quint32 id, const QString &error) {
            Q_EMIT inputDone(QLumarinInputDone { id, error });
        });
        break;
    // Sent without an id, as it answers no request.
    case SceneGeneration:
        taken = take<SceneGeneration>(
            stream, [this](quint64 generation) { Q_EMIT sceneGeneration(generation); });
        break;
    default:
        break;
    }
    // Cut short, or of a kind the app does not send.
    if (!taken)
        Q_EMIT malformedPacket(message);
}

QT_END_NAMESPACE
