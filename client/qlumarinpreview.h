// The live preview's coordinator: starts the app in `run` and the sessions to every app,
// hands each Request and each save to the serving policy and carries out its plan (sending to
// the apps, watching, reloading), passes what the apps report to the console, and turns keys
// into commands. Emits finished() with the exit status once the preview is over.
//
// What an app asks for is read in turn, each app's Requests before its pushed files: small
// files at once, folders and large files on reader threads, so that the event loop (other
// apps, keys, the watcher, --timeout) is never held up for long. No more is read for an app
// while what it was sent is still waiting to go out (an app that reads slowly, or not at all):
// the client's memory stays within a few times the size limit. Lives in the GUI thread.
#ifndef QLUMARINPREVIEW_H
#define QLUMARINPREVIEW_H

#include "qlumarinappmessage.h"
#include "qlumarinconsole.h"
#include "qlumarindebugclient.h"
#include "qlumarinechofilter.h"
#include "qlumarinexitstatus.h"
#include "qlumarinkeyboard.h"
#include "qlumarinoncerule.h"
#include "qlumarinoptions.h"
#include "qlumarinservingpolicy.h"
#include "qlumarinstatistics.h"
#include "qlumarinwatcher.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qqueue.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qthreadpool.h>
#include <QtCore/qtimer.h>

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
    void onConnected(QLumarinSession *session);
    void onDisconnected(QLumarinSession *session);
    void onServiceMissing(QLumarinSession *session);
    void onAppError(QLumarinSession *session, const QString &message);
    void reportAppError(QLumarinSession *session, QLumarinAppMessage *error);
    void onStatistics(QLumarinSession *session, const FpsInfo &info);
    void onConsoleMessage(QLumarinSession *session, const QLumarinConsoleMessage &message);
    void onSceneShown(QLumarinSession *session, const QLumarinSceneReport &report);
    // What the Subscribe asks for: always the app's output and scene reports; keeping the
    // scene's state while that is on.
    quint32 subscription() const;
    void onExtensionMissing(QLumarinSession *session);
    // A line of an app's own output, from its standard error or its service.
    void showAppLine(QLumarinSession *session, const QString &line, bool standardError);
    // Holds the run app's standard error while its service may send the same messages.
    void updateEchoFilter();
    void showReleasedLines(const QStringList &lines);
    void expireEchoes();
    void onMalformedPacket(const QByteArray &packet);
    void onCommand(QLumarinKeyboard::Command command, const QString &argument);
    void onPrompting(const QString &answer);
    void onAppOutput(const QString &line, bool standardError);
    void onAppFinished(int exitCode, bool crashed);
    void onAppFailedToStart(const QString &message);
    void onConnectTimeout();
    void onOverallTimeout();
    void onStillWaiting();
    // What is still to be read and sent for one app.
    struct Backlog
    {
        QQueue<QLumarinServingPolicy::Reading> requests;
        QQueue<QString> pushes; // local paths
        int reading = 0; // on reader threads
        qint64 readingBytes = 0;
        bool pumpScheduled = false;
    };
    void enqueueRequest(QLumarinSession *session, const QString &path);
    void startPush(QLumarinSession *session);
    // Reads and sends what the app's backlog holds while its connection takes more.
    void pump(QLumarinSession *session);
    void readElsewhere(QLumarinSession *session, QLumarinServingPolicy::Reading reading,
                       qint64 bytes);
    void finishReading(QLumarinSession *session, QLumarinServingPolicy::Reading reading);
    // Tells, sends to the apps given, watches and reloads as the plan says.
    void carryOut(QLumarinServingPolicy::Plan plan, const QList<QLumarinSession *> &apps);
    // Sends one answer to an app; false when it is not connected. The last app may take the
    // contents, so that they are not held while the connection copies them.
    bool deliver(QLumarinSession *session, QLumarinServingPolicy::Send &send, bool last);
    void reloadAll(const QStringList &changed, const QStringList &deleted);
    QList<QLumarinDebugClient *> clients() const;
    int fail(int status, const QString &message);

    QLumarinOptions m_options;
    QLumarinStatistics m_statistics;
    QScopedPointer<QLumarinConsole> m_console;
    QLumarinServingPolicy m_policy;
    QLumarinOnceRule m_once;
    QLumarinWatcher m_watcher;
    QScopedPointer<QLumarinKeyboard> m_keyboard;
    QScopedPointer<QLumarinAppProcess> m_app;
    QList<QLumarinSession *> m_sessions;
    QLumarinSession *m_runSession = nullptr; // the app that run started, while it lives
    double m_zoom = 1.0;
    bool m_keepState = true; // k switches it
    // What each app's current reload kept of the scene's state: it comes before the reload's
    // scene report, which shows it.
    QHash<QLumarinSession *, QLumarinStateKept> m_stateKept;
    QTimer m_connectTimeout;
    QTimer m_overallTimeout;
    QTimer m_waitingHint;
    QElapsedTimer m_reloadClock;
    QHash<QLumarinSession *, Backlog> m_backlogs;
    // The client's part of the last reload: from the first change it saw to the Load sent.
    qint64 m_reloadClientMs = 0;
    QLumarinEchoFilter m_echo;
    QTimer m_echoTimer;
    QElapsedTimer m_clock; // the echo filter's time
    bool m_everConnected = false;
    bool m_finished = false;
    // Last: its threads are waited for before anything they report to goes.
    QThreadPool m_readers;
};

QT_END_NAMESPACE

#endif // QLUMARINPREVIEW_H
