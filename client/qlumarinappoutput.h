// What the apps print themselves, on its way to the console: the standard output and error of
// the app that `run` started, and the messages the apps' services forward. A line that names a
// place in a file (a binding to a missing property, a ReferenceError, a type a Loader cannot
// make) is an error in the scene and is reported as the app's error; the rest shows as output.
// While the run app's service may forward its messages, its standard error passes the echo
// filter, so that each message shows once; held lines show when their time is up. Lives in the
// GUI thread.
#ifndef QLUMARINAPPOUTPUT_H
#define QLUMARINAPPOUTPUT_H

#include "qlumarinappmessage.h"
#include "qlumarinechofilter.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qobject.h>
#include <QtCore/qtimer.h>

QT_BEGIN_NAMESPACE

class QLumarinConsole;
class QLumarinSession;
struct QLumarinConsoleMessage;

class QLumarinAppOutput : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinAppOutput(QLumarinConsole *console, QObject *parent = nullptr);

    // The app that run started, whose standard output and error these are; null while there
    // is none.
    void setRunApp(QLumarinSession *app) { m_runApp = app; }
    // Whether the run app's service may forward its messages now; while it may not, nothing
    // is held and what was held shows.
    void setHolding(bool holding);
    // A line of the run app's standard output or error.
    void runAppLine(const QString &line, bool standardError);
    // A message an app's service forwarded, after the run app's output up to now has been
    // read; label names the app in a warning (empty when only one app is previewed).
    void serviceMessage(QLumarinSession *app, const QLumarinConsoleMessage &message,
                        const QString &label);

Q_SIGNALS:
    // A line that is an error in the app's scene (direct connections only: it may be
    // localized in place).
    void appError(QLumarinSession *app, QLumarinAppMessage *message);

private:
    void show(QLumarinSession *app, const QString &line, bool standardError);
    // Shows the lines the echo filter lets go and sets its timer for the next.
    void showReleased(const QStringList &lines);

    QLumarinConsole *m_console;
    QLumarinSession *m_runApp = nullptr;
    QLumarinEchoFilter m_echo;
    QTimer m_echoTimer;
    QElapsedTimer m_clock; // the echo filter's time
};

QT_END_NAMESPACE

#endif // QLUMARINAPPOUTPUT_H
