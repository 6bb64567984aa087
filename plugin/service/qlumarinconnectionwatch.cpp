#include "qlumarinconnectionwatch.h"

#include <QtCore/qcoreevent.h>
#include <QtCore/qthread.h>

QT_BEGIN_NAMESPACE

QLumarinConnectionWatch::QLumarinConnectionWatch(QObject *server) : m_server(server)
{
    moveToThread(server->thread());
    // An event filter is installed from the thread of the object it watches.
    QMetaObject::invokeMethod(
        this, [this] { m_server->installEventFilter(this); }, Qt::QueuedConnection);
}

bool QLumarinConnectionWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_server && event->type() == QEvent::ChildAdded)
        Q_EMIT connectionStarted();
    return false;
}

QT_END_NAMESPACE
