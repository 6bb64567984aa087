#ifndef QLUMARINTESTHOST_H
#define QLUMARINTESTHOST_H

#include "lumarintesttimeouts.h"

#include <QtCore/qobject.h>
#include <QtCore/qprocess.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qtemporarydir.h>

QT_BEGIN_NAMESPACE

class QLumarinTestProcess;

// A real host process with the plugin, listening for the debug client on a free port, with its
// own temporary HOME and XDG folders. Headless (offscreen, software Qt Quick) unless xvfb is set.
// The destructor ends the process (and the X server) and prints the host's output when the
// current test failed.
class QLumarinTestHost : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString program; // default: lumarin-host
        QStringList arguments; // appended after the -qmljsdebugger argument
        QStringList environment; // extra KEY=VALUE entries, applied last
        bool xvfb = false; // run on an Xvfb display the harness starts (xcb platform)
        QString workingDirectory;
        quint16 port = 0; // 0: a free one; a restarted app may keep the port it had
        // lumarin-host only: pass "--port P", which the host turns into the same debugger
        // argument, instead of -qmljsdebugger.
        bool portOption = false;
    };

    explicit QLumarinTestHost(QObject *parent = nullptr);
    ~QLumarinTestHost() override;

    // Starts the host and waits until it listens for the client; false (with a warning) if not.
    bool start(const Options &options);
    bool start() { return start(Options()); }
    quint16 port() const { return m_port; }
    QString output() const { return QString::fromLocal8Bit(m_output); }
    bool waitForOutput(const QString &needle, int timeoutMs = LumarinTestTimeout::EventMs);
    bool waitForFinished(int timeoutMs = LumarinTestTimeout::EventMs);
    bool isRunning() const;
    qint64 processId() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    void kill();

    QString homePath() const;
    QString configHome() const;
    QString dataHome() const;
    QString cacheHome() const;
    QString runtimeDir() const;
    QString display() const { return m_display; } // ":N" when on Xvfb

    static QString defaultProgram();

Q_SIGNALS:
    void outputReceived(); // more of the host's output is in output()

private:
    bool startXvfb();
    void stopXvfb();
    void collectOutput();

    QTemporaryDir m_root;
    QScopedPointer<QLumarinTestProcess> m_process;
    QScopedPointer<QLumarinTestProcess> m_xvfb;
    QByteArray m_output;
    QString m_display;
    quint16 m_port = 0;
};

QT_END_NAMESPACE

#endif // QLUMARINTESTHOST_H
