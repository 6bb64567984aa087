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

Q_SIGNALS:
    void requested(const QString &path);
    void errorReported(const QString &message);
    // FpsInfo is not a meta-type: connect this signal directly.
    void statisticsReceived(const FpsInfo &info);
    void malformedPacket(const QByteArray &packet);

private:
    void messageReceived(const QByteArray &message) override;
    int streamVersion() const;
};

QT_END_NAMESPACE

#endif // QLUMARINDEBUGCLIENT_H
