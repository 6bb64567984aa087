// The live preview: serves the roots to the app's sessions, watches what was served, reloads
// on every save, and turns keys into commands. Owns the app in `run`. Emits finished() with
// the exit status once the preview is over. Lives in the GUI thread.
#ifndef QLUMARINPREVIEW_H
#define QLUMARINPREVIEW_H

#include "qlumarinconsole.h"
#include "qlumarinexitstatus.h"
#include "qlumarinfileserver.h"
#include "qlumarinkeyboard.h"
#include "qlumarinoptions.h"
#include "qlumarinpathmap.h"
#include "qlumarinstatistics.h"
#include "qlumarinwatcher.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qset.h>
#include <QtCore/qtimer.h>
#include <QtCore/qurl.h>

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
    bool prepareFiles();
    bool startApp();
    QLumarinSession *addSession(const QString &host, quint16 port);
    void onConnected();
    void onDisconnected();
    void onServiceMissing();
    void onRequested(const QString &path);
    void onAppError(const QString &message);
    void onStatistics(const FpsInfo &info);
    void onMalformedPacket(const QByteArray &packet);
    void onFilesChanged(const QStringList &paths);
    void onCommand(QLumarinKeyboard::Command command, const QString &argument);
    void onPrompting(const QString &answer);
    void onAppOutput(const QString &line, bool standardError);
    void onAppFinished(int exitCode, bool crashed);
    void onAppFailedToStart(const QString &message);
    void onConnectTimeout();
    void onOverallTimeout();
    void onStillWaiting();
    void push(QLumarinSession *session);
    void reloadAll(const QStringList &changed);
    // Answers a Request; a folder of the project goes out with its small files after it.
    void answerRequest(QLumarinSession *session, const QString &localPath, const QString &appPath);
    // Sends the answer for a local path, under the name the app knows it by (appPath, or
    // else appPathOf(localPath)); watches what it sent.
    bool send(QLumarinSession *session, const QString &localPath,
              const QLumarinFileServer::Answer &answer, bool pushed,
              const QString &appPath = QString());
    QString appPathOf(const QString &localPath) const;
    bool isIgnored(const QString &localPath) const;
    QString localizedMessage(const QString &message) const;
    QList<QLumarinDebugClient *> clients() const;
    int fail(int status, const QString &message);

    QLumarinOptions m_options;
    QLumarinStatistics m_statistics;
    QScopedPointer<QLumarinConsole> m_console;
    QLumarinFileServer m_server;
    QLumarinPathMap m_map;
    QVector<QRegularExpression> m_ignored; // --ignore, matched below the roots and by name
    QHash<QString, QString> m_appPaths; // local path -> the mapped name the app asked for
    QLumarinWatcher m_watcher;
    QScopedPointer<QLumarinKeyboard> m_keyboard;
    QScopedPointer<QLumarinAppProcess> m_app;
    QList<QLumarinSession *> m_sessions;
    QLumarinSession *m_runSession = nullptr; // the app that run started, while it lives
    QSet<QLumarinSession *> m_rendered; // --once: the apps that have shown frames
    QHash<QString, QByteArray> m_sentDigests; // what the app was last sent, by path
    QHash<QString, QStringList> m_sentListings; // the folder listings among them
    // Saved files that do not parse: not sent, and no reload until every one parses again.
    QSet<QString> m_brokenFiles;
    QStringList m_heldChanges; // sent while a file was broken, reloaded once all parse
    QUrl m_mainUrl;
    double m_zoom = 1.0;
    QTimer m_connectTimeout;
    QTimer m_overallTimeout;
    QTimer m_waitingHint;
    QElapsedTimer m_reloadClock;
    bool m_everConnected = false;
    bool m_finished = false;
};

QT_END_NAMESPACE

#endif // QLUMARINPREVIEW_H
