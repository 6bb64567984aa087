// The app that `lumarin run` starts: lumarin-host by default or any program after `--`, with
// QML debugging for our service only, on a port of this machine's loopback interface,
// blocking until the client attaches. Its output is passed on line by line; it dies with the
// client. Lives in the GUI thread.
#ifndef QLUMARINAPPPROCESS_H
#define QLUMARINAPPPROCESS_H

#include <QtCore/qprocess.h>

QT_BEGIN_NAMESPACE

class QLumarinAppProcess : public QProcess
{
    Q_OBJECT
public:
    explicit QLumarinAppProcess(QObject *parent = nullptr);
    ~QLumarinAppProcess() override;

    // The lumarin-host installed or built beside this program; empty when there is none.
    static QString defaultHost();
    // The library preloaded into the app to enable QML debugging in an app built without it;
    // empty when it is not installed beside this program.
    static QString preloadLibrary();
    // True when no display is known and no platform chosen: the app then runs offscreen.
    static bool runsOffscreen();
    // The argument that enables our debug service, and only it, on the port.
    static QString debuggerArgument(quint16 port);
    // Run in a child between fork and exec: the child gets SIGTERM when this process dies.
    static void dieWithParent();

    // What is checked before the app is started: the program (lumarin-host beside this
    // program when none is given), that it is not an app of the other Qt, and the port (0: a
    // free one), which is free when checked. On failure the exit status and the message.
    struct StartUp
    {
        QString program;
        quint16 port = 0;
        int failure = 0; // a QLumarinExitStatus; 0: the app may start
        QString message;
    };
    static StartUp checkStartUp(const QString &program, quint16 port);
    // A port of the loopback interface that is free now, above the range the system hands
    // out to outgoing connections, which could take it before the app listens; 0: none.
    static quint16 freePort();

    // When the app cannot listen on the port it was given, it is started again on a fresh
    // one, up to `tries` times (0, the default: a port the user chose is kept).
    void setFreshPortTries(int tries) { m_freshPortTries = tries; }

    // Folders put in front of the app's QML import path (QML2_IMPORT_PATH).
    void setImportPaths(const QStringList &paths) { m_importPaths = paths; }
    void start(const QString &program, const QStringList &arguments, quint16 port);
    // The folders of the app's own files that it looks into for imports and plugins: the
    // program's folder and the plugin folder given to it.
    QStringList ownFolders() const { return m_ownFolders; }
    // Ends the app: politely first, then for good.
    void stop();
    // Passes on at once the lines the app has written so far, without waiting for the event
    // loop to notice them.
    void readPendingOutput();

Q_SIGNALS:
    void failedToStart(const QString &message);
    void outputLine(const QString &line, bool standardError);
    void ended(int exitCode, bool crashed);
    // Another program took `taken` before the app could listen on it: the app is starting
    // again on `port`.
    void portReplaced(quint16 taken, quint16 port);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif

private:
    void readOutput(QProcess::ProcessChannel channel);
    void flushOutput();
    void onError(QProcess::ProcessError error);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void readStandardOutputLines()
    {
        readOutput(QProcess::StandardOutput);
    }
    void readStandardErrorLines()
    {
        readOutput(QProcess::StandardError);
    }

    QByteArray m_partial[2];
    QStringList m_importPaths;
    QStringList m_ownFolders;
    QString m_program;
    QStringList m_arguments;
    quint16 m_port = 0;
    int m_freshPortTries = 0;
    bool m_replacingPort = false;
};

QT_END_NAMESPACE

#endif // QLUMARINAPPPROCESS_H
