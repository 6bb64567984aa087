// The client end of the "Lumarin" debug service: writes and reads its packets.
//
// Every packet is one QDataStream message at the connection's current data stream version: a
// qint8 kind, then the kind's fields. Lives in the thread of its connection.
#ifndef QLUMARINDEBUGCLIENT_H
#define QLUMARINDEBUGCLIENT_H

#include <QtQmlDebug/private/qqmldebugclient_p.h>

#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>
#include <qlumarinprotocol.h>

QT_BEGIN_NAMESPACE

// A message the app printed, as the protocol's extension carries it.
struct QLumarinConsoleMessage
{
    quint8 type = 0; // QLumarinProtocol::ConsoleMessageType
    QString category;
    QString text; // null: the packet only counts dropped messages
    QString file;
    qint32 line = 0;
    qint32 column = 0;
    quint32 dropped = 0; // messages the app dropped just before this one

    // The message as Qt's default handler prints it: "category: text" unless the category is
    // "default", one line for each line of the text.
    QStringList lines() const;
};

// The report after a load or rerun, as the protocol's extension carries it.
struct QLumarinSceneReport
{
    QUrl url;
    bool ok = false;
    quint64 microseconds = 0; // from the packet's arrival in the app to the first frame
    qint8 cause = 0; // the kind of the packet that asked for the scene
    // What the app compiled for it (QLumarinProtocol::ReloadPath), when it said so; else -1.
    int path = -1;

    // The path as the console names it: "full", "partial" or "none"; empty when not said.
    QString pathName() const
    {
        switch (path) {
        case QLumarinProtocol::FullReload:
            return QStringLiteral("full");
        case QLumarinProtocol::PartialReload:
            return QStringLiteral("partial");
        case QLumarinProtocol::NothingCompiled:
            return QStringLiteral("none");
        default:
            return QString();
        }
    }
};

// What a reload kept of the scene's state, as the protocol's extension carries it: sent before
// that reload's scene report.
struct QLumarinStateKept
{
    quint32 kept = 0; // values put back into the new scene
    quint32 skipped = 0; // values whose object was gone, had changed type or refused the value
};

// The answer to a Screenshot (error empty) or why there is none.
struct QLumarinScreenshot
{
    quint32 id = 0;
    quint64 generation = 0; // of the scene in the picture
    qint32 width = 0;
    qint32 height = 0;
    QByteArray png;
    QString error;
};

// The answer to an Inspect: the root object as compact JSON (error empty), or why there is none.
struct QLumarinTree
{
    quint32 id = 0;
    quint64 generation = 0;
    QByteArray json;
    QString error;
};

// The answer to an Input: empty when done, otherwise why not.
struct QLumarinInputDone
{
    quint32 id = 0;
    QString error;
};

class QLumarinDebugClient : public QQmlDebugClient
{
    Q_OBJECT
public:
    explicit QLumarinDebugClient(QQmlDebugConnection *connection);

    void sendFile(const QString &path, const QByteArray &contents);
    // The same, releasing the contents before the packet is handed on, so that a large file
    // is not held once more while the connection copies it.
    void sendFile(const QString &path, QByteArray &&contents);
    void sendDirectory(const QString &path, const QStringList &entries);
    void sendError(const QString &path);
    void sendLoad(const QUrl &url);
    void sendRerun();
    void sendClearCache();
    void sendZoom(double factor);
    void sendLanguage(const QUrl &context, const QString &localeName);
    void sendSubscribe(quint32 flags);
    void sendScreenshot(quint32 id);
    void sendInspect(quint32 id, qint32 depth, const QStringList &properties);
    void sendInput(quint32 id, QLumarinProtocol::InputAction action, double x, double y,
                   const QString &text);
    void sendBanner(bool shown, const QString &place, const QString &message);

Q_SIGNALS:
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
    // The generation of the scene the SceneShown that follows reports.
    void sceneGeneration(const quint64 &generation);
    void malformedPacket(const QByteArray &packet);

private:
    void messageReceived(const QByteArray &message) override;
    int streamVersion() const;
};

QT_END_NAMESPACE

#endif // QLUMARINDEBUGCLIENT_H
