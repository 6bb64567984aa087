#include "qlumarinconnectionwatch.h"

#include <QtCore/qcoreevent.h>
#include <QtCore/qthread.h>

QT_BEGIN_NAMESPACE

QLumarinConnectionWatch::QLumarinConnectionWatch(QObject *server) : m_server(server)
{
    moveToThread(server->thread());
    // An event filter is installed from the thread of the object it watches. The watch becomes
    // the server's child there, so that it goes with the server, which outlives every service.
    QMetaObject::invokeMethod(
        this,
        [this] {
            setParent(m_server);
            m_server->installEventFilter(this);
        },
        Qt::QueuedConnection);
}

bool QLumarinConnectionWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_server && event->type() == QEvent::ChildAdded)
        Q_EMIT connectionStarted();
    return false;
}

QT_END_NAMESPACE
