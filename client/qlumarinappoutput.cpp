/*
 * Sorts the apps' lines into scene errors, emitted as appError, and plain lines, handed to the
 * console. The run app's standard error goes through the echo filter first, its standard output
 * does not, and both end in show(). Calls that let lines out of the filter pass them to
 * showReleased(), which also sets the timer again; all times come from one clock.
 */
#include "qlumarinappoutput.h"

#include "qlumarinconsole.h"
#include "qlumarindebugclient.h"

QT_BEGIN_NAMESPACE

QLumarinAppOutput::QLumarinAppOutput(QLumarinConsole *console, QObject *parent)
    : QObject(parent), m_console(console)
{
    m_echoTimer.setSingleShot(true);
    connect(
        &m_echoTimer, &QTimer::timeout, this,
        [this] { showReleased(m_echo.expire(m_clock.elapsed())); }, Qt::DirectConnection);
    m_clock.start();
}

void QLumarinAppOutput::setHolding(bool holding)
{
    if (holding != m_echo.isHolding())
        showReleased(m_echo.setHolding(holding));
}

void QLumarinAppOutput::runAppLine(const QString &line, bool standardError)
{
    if (standardError)
        showReleased(m_echo.standardErrorLine(line, m_clock.elapsed()));
    else
        show(m_runApp, line, false);
}

void QLumarinAppOutput::serviceMessage(QLumarinSession *app, const QLumarinConsoleMessage &message,
                                       const QString &label)
{
    // A null text gives no lines, so a message can carry a count of dropped ones alone.
    const QStringList lines = message.text.isNull() ? QStringList() : message.lines();
    if (app && app == m_runApp)
        showReleased(m_echo.delivered(lines, message.dropped, m_clock.elapsed()));
    if (message.dropped > 0) {
        const QString name = label.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(label);
        m_console->warning(name + QStringLiteral("%1 messages dropped").arg(message.dropped));
    }
    for (const QString &line : lines)
        show(app, line, true);
}

void QLumarinAppOutput::show(QLumarinSession *app, const QString &line, bool standardError)
{
    QLumarinAppMessage message = QLumarinAppMessage::classify(line);
    // Without an app there is nobody to report the error for, so the line shows as output.
    if (message.isError && app) {
        Q_EMIT appError(app, &message);
        return;
    }
    m_console->appOutput(line, standardError);
}

void QLumarinAppOutput::showReleased(const QStringList &lines)
{
    for (const QString &line : lines)
        show(m_runApp, line, true);
    const qint64 next = m_echo.nextExpiry();
    // A negative expiry stops the timer. Otherwise, with an expiry at 1500 and the clock at 1480,
    // it runs for 20 ms; an overdue one gets 0.
    if (next < 0)
        m_echoTimer.stop();
    else
        m_echoTimer.start(int(qMax<qint64>(0, next - m_clock.elapsed())));
}

QT_END_NAMESPACE
