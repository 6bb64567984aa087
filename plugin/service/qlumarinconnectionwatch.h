// Tells the service when Qt's debug server takes a new client. The server says nothing to its
// services when a client leaves, nor when the next one says hello for a service that is still
// enabled; but it reads each connection through a protocol object of its own, a new child of
// the server for every connection. Watching the server's children from the server's own
// thread shows a new connection before any of its packets is read or written.
#ifndef QLUMARINCONNECTIONWATCH_H
#define QLUMARINCONNECTIONWATCH_H

#include <QtCore/qobject.h>

QT_BEGIN_NAMESPACE

class QLumarinConnectionWatch : public QObject
{
    Q_OBJECT
public:
    // Lives in the server's thread from here on, as the server's child; watches from the next
    // turn of its event loop. Destroy with deleteLater(), or leave it to the server.
    explicit QLumarinConnectionWatch(QObject *server);

Q_SIGNALS:
    // On the server's thread, before the new connection's first packet.
    void connectionStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *m_server;
};

QT_END_NAMESPACE

#endif // QLUMARINCONNECTIONWATCH_H
