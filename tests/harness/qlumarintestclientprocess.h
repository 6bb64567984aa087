#ifndef QLUMARINTESTCLIENTPROCESS_H
#define QLUMARINTESTCLIENTPROCESS_H

#include "lumarintesttimeouts.h"

#include <QtCore/qobject.h>
#include <QtCore/qprocess.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qtemporarydir.h>

QT_BEGIN_NAMESPACE

class QLumarinTestProcess;

// The `lumarin` client as a real process, with its own temporary HOME and XDG folders; the app
// it starts inherits them and the headless platform. Standard input is a pipe (no terminal),
// so commands are lines written with writeLine(). The destructor ends the client (and with it
// its app) and prints the client's output when the current test failed.
class QLumarinTestClientProcess : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinTestClientProcess(QObject *parent = nullptr);
    ~QLumarinTestClientProcess() override;

    // Starts the client with the arguments; false (with a warning) when it does not start.
    bool start(const QStringList &arguments, const QStringList &environment = QStringList(),
               const QString &workingDirectory = QString());
    QString standardOutput() const { return QString::fromLocal8Bit(m_stdout); }
    // The same bytes unconverted, for callers that scan a long output again and again.
    const QByteArray &standardOutputBytes() const { return m_stdout; }
    QString standardError() const { return QString::fromLocal8Bit(m_stderr); }
    // Waits until standard output holds the needle `count` times.
    bool waitForOutput(const QString &needle, int timeoutMs = LumarinTestTimeout::EventMs,
                       int count = 1);
    bool waitForFinished(int timeoutMs = LumarinTestTimeout::EventMs);
    bool isRunning() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    void writeLine(const QByteArray &line);
    void terminate();
    void kill();
    QString homePath() const;
    qint64 processId() const;

    static QString defaultProgram();
    // Another build of the client (an installed one, say); before start().
    void setProgram(const QString &program) { m_program = program; }

Q_SIGNALS:
    void outputReceived(); // more of the client's output is in standardOutput() or standardError()

private:
    void collectOutput();

    QTemporaryDir m_root;
    QScopedPointer<QLumarinTestProcess> m_process;
    QString m_program;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

QT_END_NAMESPACE

#endif // QLUMARINTESTCLIENTPROCESS_H
