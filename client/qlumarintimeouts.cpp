/*
 * Turns three single-shot timers into signals that carry a finished message. The text is put
 * together when a timer fires, so it quotes the port and limits held at that moment. The connect
 * and hint clocks share one port and one flag; once connected() sets the flag, neither can start
 * again, while the overall clock ignores it.
 */
#include "qlumarintimeouts.h"

#include "qlumarinexitstatus.h"

QT_BEGIN_NAMESPACE

QLumarinTimeouts::QLumarinTimeouts(QObject *parent) : QObject(parent)
{
    for (QTimer *timer : { &m_connect, &m_hint, &m_overall })
        timer->setSingleShot(true);
    setIntervals(20000, 3000);
    connect(
        &m_connect, &QTimer::timeout, this,
        [this] {
            // Whole seconds by integer division: 20000 ms reads "20 s", an interval under 1000 ms
            // reads "0 s".
            Q_EMIT expired(QLumarinExitStatus::ConnectionFailed,
                           QStringLiteral("the app did not accept the debug connection on port "
                                          "%1 within %2 s; is QML debugging enabled in it?")
                               .arg(m_port)
                               .arg(m_connect.interval() / 1000));
        },
        Qt::DirectConnection);
    connect(
        &m_hint, &QTimer::timeout, this,
        [this] {
            Q_EMIT hint(QStringLiteral("still waiting for the app on port %1; start it with "
                                       "-qmljsdebugger=port:%1,host:127.0.0.1,block,services:"
                                       "Lumarin")
                            .arg(m_port));
        },
        Qt::DirectConnection);
    connect(
        &m_overall, &QTimer::timeout, this,
        [this] {
            Q_EMIT expired(QLumarinExitStatus::TimedOut,
                           QStringLiteral("gave up after %1 s").arg(m_overallSeconds));
        },
        Qt::DirectConnection);
}

void QLumarinTimeouts::setIntervals(int connectMs, int hintMs)
{
    m_connect.setInterval(connectMs);
    m_hint.setInterval(hintMs);
}

void QLumarinTimeouts::expectConnection(quint16 port)
{
    m_port = port;
    // Before the first connection, a repeated call restarts the clock from its full interval.
    if (!m_everConnected)
        m_connect.start();
}

void QLumarinTimeouts::hintWhileWaiting(quint16 port)
{
    m_port = port;
    if (!m_everConnected)
        m_hint.start();
}

void QLumarinTimeouts::limitOverall(int seconds)
{
    m_overallSeconds = seconds;
    // Zero or less starts no clock.
    if (seconds > 0)
        m_overall.start(seconds * 1000);
}

void QLumarinTimeouts::turnedAway(const QString &app, quint16 port)
{
    // A refusal on another port leaves the pending hint alone; the connect clock runs on either
    // way.
    if (port == m_port)
        m_hint.stop();
    Q_EMIT hint(QStringLiteral("the app at %1 already has a client: stop that one first; "
                               "connecting when it leaves")
                    .arg(app));
}

void QLumarinTimeouts::connected()
{
    // Nothing resets this, so a later disconnection does not bring the clocks back.
    m_everConnected = true;
    m_connect.stop();
    m_hint.stop();
}

QT_END_NAMESPACE
