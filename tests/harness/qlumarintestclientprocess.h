#ifndef QLUMARINTESTCLIENTPROCESS_H
#define QLUMARINTESTCLIENTPROCESS_H

#include "lumarintesttimeouts.h"

#include <QtCore/qjsonobject.h>
#include <QtCore/qlist.h>
#include <QtCore/qobject.h>
#include <QtCore/qprocess.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qtemporarydir.h>

#include <functional>

QT_BEGIN_NAMESPACE

class QLumarinTestProcess;

// The `lumarin` client as a real process, with its own temporary HOME and XDG folders; the app
// it starts inherits them and the headless platform. Standard input is a pipe (no terminal),
// so commands are lines written with writeLine(). The destructor ends the client (and with it
// its app) and prints the client's output when the current test failed. With --json, the events
// of standard output are read with events() and waitForEvent().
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

    // Every complete line of standard output that is a JSON object, in order: the events of a
    // --json run.
    QList<QJsonObject> events() const;
    // The complete lines of standard output that are not JSON objects (none with --json).
    QStringList otherLines() const;
    // Waits for the first event named `name` (of any name when empty) that the predicate accepts
    // after the event the previous call returned, so that a test reads the events in order, and
    // returns it; an empty object, with a warning naming the events that did come, if none came.
    QJsonObject waitForEvent(const QString &name,
                             const std::function<bool(const QJsonObject &)> &predicate = nullptr,
                             int timeoutMs = LumarinTestTimeout::EventMs);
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
    void parseLines() const;

    QTemporaryDir m_root;
    QScopedPointer<QLumarinTestProcess> m_process;
    QString m_program;
    QByteArray m_stdout;
    QByteArray m_stderr;
    // Standard output up to m_parsedBytes, split into lines; parsed only when asked for, since
    // callers that time the client must not pay for it.
    mutable QList<QJsonObject> m_events;
    mutable QStringList m_otherLines;
    mutable int m_parsedBytes = 0;
    int m_nextEvent = 0; // where the next waitForEvent starts
};

QT_END_NAMESPACE

#endif // QLUMARINTESTCLIENTPROCESS_H
