// The live preview's coordinator: starts the app in `run` and the sessions to every app,
// hands each Request and each save to the serving policy and carries out its plan (sending to
// the apps, watching, reloading), passes what the apps report to the console, and turns keys
// into commands. Emits finished() with the exit status once the preview is over.
// What an app asks for is read by the reading backlog, which hands each plan back to be carried
// out. Lives in the GUI thread.
#ifndef QLUMARINPREVIEW_H
#define QLUMARINPREVIEW_H

#include "qlumarinappmessage.h"
#include "qlumarinappoutput.h"
#include "qlumarinbannerdecision.h"
#include "qlumarinchangebatch.h"
#include "qlumarincommandreader.h"
#include "qlumarinconsole.h"
#include "qlumarindebugclient.h"
#include "qlumarindelivery.h"
#include "qlumarinexitstatus.h"
#include "qlumarinkeyboard.h"
#include "qlumarinkeycommands.h"
#include "qlumarinoptions.h"
#include "qlumarinreadingbacklog.h"
#include "qlumarinreloadclock.h"
#include "qlumarinservingpolicy.h"
#include "qlumarinstatistics.h"
#include "qlumarintimeouts.h"
#include "qlumarinwatcher.h"

#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qscopedpointer.h>

QT_BEGIN_NAMESPACE

class QLumarinAppProcess;
class QLumarinDebugClient;
class QLumarinSession;

class QLumarinPreview : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinPreview(const QLumarinOptions &options, QObject *parent = nullptr);
    ~QLumarinPreview() override;

    // Checks the files and the port and starts. False when it cannot start; finished() has
    // been emitted with the status then.
    bool start();
    void quit(int status);
    void quitOnSignal() { quit(QLumarinExitStatus::Success); }

Q_SIGNALS:
    void finished(int status);

private:
    bool startApp();
    QLumarinSession *addSession(const QString &host, quint16 port);
    // Connects a session's signal to a handler that is told the session too.
    template<typename Receiver, typename... Args>
    static void forward(QLumarinSession *session, void (QLumarinSession::*signal)(Args...),
                        Receiver *receiver, void (Receiver::*handler)(QLumarinSession *, Args...));
    void onConnected(QLumarinSession *session);
    void onDisconnected(QLumarinSession *session);
    void onServiceMissing(QLumarinSession *session);
    // An app that is no longer previewed, while others are.
    void dropApp(QLumarinSession *session);
    void onAppError(QLumarinSession *session, const QString &message);
    void reportAppError(QLumarinSession *session, QLumarinAppMessage *error);
    void onStatistics(QLumarinSession *session, const FpsInfo &info);
    void onConsoleMessage(QLumarinSession *session, const QLumarinConsoleMessage &message);
    void onSceneShown(QLumarinSession *session, const QLumarinSceneReport &report);
    void onExtensionMissing(QLumarinSession *session);
    // Holds the run app's standard error while its service may send the same messages.
    void updateEchoFilter();
    void onMalformedPacket(const QByteArray &packet);
    void onAppOutput(const QString &line, bool standardError);
    void onPortReplaced(quint16 taken, quint16 port);
    void onAppFinished(int exitCode, bool crashed);
    void onAppFailedToStart(const QString &message);
    // Tells, sends to the apps given, watches and reloads as the plan says.
    void carryOut(QLumarinServingPolicy::Plan plan, const QList<QLumarinSession *> &apps);
    void reloadAll(const QStringList &changed, const QStringList &deleted);
    int fail(int status, const QString &message);

    QLumarinOptions m_options;
    QLumarinStatistics m_statistics;
    QScopedPointer<QLumarinConsole> m_console;
    QLumarinServingPolicy m_policy;
    QLumarinChangeBatch m_changes { &m_policy };
    QLumarinAppOutput m_output;
    QLumarinReloadClock m_reload;
    QLumarinKeyCommands m_commands;
    QLumarinWatcher m_watcher;
    QLumarinDelivery m_delivery;
    QLumarinCommandReader m_commandReader;
    QLumarinBannerDecision m_banner;
    QScopedPointer<QLumarinKeyboard> m_keyboard;
    QScopedPointer<QLumarinAppProcess> m_app;
    QList<QLumarinSession *> m_sessions;
    QLumarinSession *m_runSession = nullptr; // the app that run started, while it lives
    QLumarinTimeouts m_timeouts;
    bool m_finished = false;
    // Last: its reader threads are waited for before anything they report to goes.
    QLumarinReadingBacklog m_backlog;
};

QT_END_NAMESPACE

#endif // QLUMARINPREVIEW_H
