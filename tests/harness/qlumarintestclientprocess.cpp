/*
 * Runs the client program as a child process in an environment confined to a temporary folder and
 * gathers what it prints. collectOutput appends both channels to m_stdout and m_stderr as they
 * arrive. parseLines turns complete lines of standard output into JSON events or plain lines, on
 * demand and from where it last stopped. waitForEvent moves a cursor, m_nextEvent, over those
 * events, so consecutive waits follow the order in which the client reported them. An object
 * starts one process at most.
 */
#include "qlumarintestclientprocess.h"

#include "lumarintestfiles.h"
#include "lumarintestharness.h"
#include "qlumarintestprocess.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsondocument.h>
#include <QtTest/qtest.h>

QT_BEGIN_NAMESPACE

QLumarinTestClientProcess::QLumarinTestClientProcess(QObject *parent) : QObject(parent) { }

QLumarinTestClientProcess::~QLumarinTestClientProcess()
{
    // Politely first, so the client ends its app too.
    terminate();
    // Succeeds at once if nothing was started. It also collects the remaining output, which the
    // report below prints when the test has failed.
    if (!waitForFinished(5000))
        kill();
    if (QTest::currentTestFailed() && m_process) {
        qWarning().noquote() << "Output of the client:\n"
                             << standardOutput() << "\nStandard error of the client:\n"
                             << standardError();
    }
}

QString QLumarinTestClientProcess::defaultProgram()
{
    return QStringLiteral(LUMARIN_CLIENT);
}

QString QLumarinTestClientProcess::homePath() const
{
    return m_root.filePath(QStringLiteral("home"));
}

bool QLumarinTestClientProcess::start(const QStringList &arguments, const QStringList &environment,
                                      const QString &workingDirectory)
{
    const QString program = m_program.isEmpty() ? defaultProgram() : m_program;
    // m_process stays set after a failed launch too, so a second start on the same object is
    // refused; use a new object instead.
    if (m_process || !m_root.isValid() || program.isEmpty()) {
        qWarning("QLumarinTestClientProcess: already started, no temporary folder or no client");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = m_root.filePath(QStringLiteral("runtime"));
    for (const QString &dir : { homePath(), m_root.filePath(QStringLiteral("config")),
                                m_root.filePath(QStringLiteral("data")),
                                m_root.filePath(QStringLiteral("cache")), runtime })
        QDir().mkpath(dir);
    // The XDG runtime directory must be accessible to its owner alone, and Qt checks this.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(LUMARIN_PLUGIN_ROOT));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // Home, configuration, data and cache all point into the temporary folder, so the user's own
    // settings neither influence a test nor get changed by it.
    env.insert(QStringLiteral("HOME"), homePath());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("XAUTHORITY"));
    // The apps the client starts inherit it.
    const QString preload = lumarinPreloadWithSanitizers(env.value(QStringLiteral("LD_PRELOAD")));
    if (!preload.isEmpty())
        env.insert(QStringLiteral("LD_PRELOAD"), preload);
    // Applied last, so the caller's entries override the defaults above. The split is at the first
    // equals sign: A=b=c sets A to b=c. Entries without a name or without an equals sign are
    // ignored.
    for (const QString &entry : environment) {
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    m_process.reset(new QLumarinTestProcess);
    m_process->setProcessEnvironment(env);
    // Keeps messages on standard error out of the lines that parseLines reads as JSON.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    if (!workingDirectory.isEmpty())
        m_process->setWorkingDirectory(workingDirectory);
    // Connected before the start, so that output is collected from the first byte.
    connect(m_process.data(), &QProcess::readyReadStandardOutput, this,
            &QLumarinTestClientProcess::collectOutput, Qt::DirectConnection);
    connect(m_process.data(), &QProcess::readyReadStandardError, this,
            &QLumarinTestClientProcess::collectOutput, Qt::DirectConnection);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(10000)) {
        qWarning().noquote() << "QLumarinTestClientProcess: cannot start the client:"
                             << m_process->errorString();
        return false;
    }
    return true;
}

void QLumarinTestClientProcess::collectOutput()
{
    if (!m_process)
        return;
    // Appends only; m_parsedBytes is an offset into m_stdout and would point to the wrong place if
    // the front were cut off.
    m_stdout += m_process->readAllStandardOutput();
    m_stderr += m_process->readAllStandardError();
    Q_EMIT outputReceived();
}

bool QLumarinTestClientProcess::waitForOutput(const QString &needle, int timeoutMs, int count)
{
    // Counts the occurrences of needle, so a count of 2 waits until it has been printed twice.
    return lumarinWaitFor([&] { return standardOutput().count(needle) >= count; }, timeoutMs);
}

bool QLumarinTestClientProcess::waitForFinished(int timeoutMs)
{
    if (!m_process)
        return true;
    const bool finished
        = lumarinWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
    // Takes in what is still unread after the exit, and after a timeout whatever has come so far.
    collectOutput();
    return finished;
}

bool QLumarinTestClientProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

int QLumarinTestClientProcess::exitCode() const
{
    // Without a process the result is -1, and exitStatus reports CrashExit, so a client that was
    // never started does not look like a success.
    return m_process ? m_process->exitCode() : -1;
}

QProcess::ExitStatus QLumarinTestClientProcess::exitStatus() const
{
    return m_process ? m_process->exitStatus() : QProcess::CrashExit;
}

void QLumarinTestClientProcess::writeLine(const QByteArray &line)
{
    if (m_process)
        m_process->write(line + '\n');
}

void QLumarinTestClientProcess::terminate()
{
    if (isRunning())
        m_process->terminate();
}

qint64 QLumarinTestClientProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void QLumarinTestClientProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    // Waits up to 5 seconds for the process to be gone, so that the final read gets its last
    // output.
    m_process->waitForFinished(5000);
    collectOutput();
}

void QLumarinTestClientProcess::parseLines() const
{
    // Handles complete lines only. After {"a":1}, a newline and ab, the object becomes an event,
    // m_parsedBytes is 8, and ab waits for its newline. This lets a line arrive in several pieces.
    for (int end = m_stdout.indexOf('\n', m_parsedBytes); end >= 0;
         end = m_stdout.indexOf('\n', m_parsedBytes)) {
        const QByteArray line = m_stdout.mid(m_parsedBytes, end - m_parsedBytes);
        m_parsedBytes = end + 1;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // A JSON array or an empty line is no object either and goes to m_otherLines.
        if (error.error == QJsonParseError::NoError && document.isObject())
            m_events.append(document.object());
        else
            m_otherLines.append(QString::fromUtf8(line));
    }
}

QList<QJsonObject> QLumarinTestClientProcess::events() const
{
    parseLines();
    return m_events;
}

QStringList QLumarinTestClientProcess::otherLines() const
{
    parseLines();
    return m_otherLines;
}

QJsonObject QLumarinTestClientProcess::waitForEvent(
    const QString &name, const std::function<bool(const QJsonObject &)> &predicate, int timeoutMs)
{
    // Lives outside the lambda, so repeated polls continue where the last one stopped and the
    // predicate sees each event once per wait.
    int checked = m_nextEvent;
    int found = -1;
    const auto arrived = [&] {
        parseLines();
        for (; found < 0 && checked < m_events.size(); ++checked) {
            const QJsonObject &event = m_events.at(checked);
            if ((name.isEmpty() || event.value(QLatin1String("event")).toString() == name)
                && (!predicate || predicate(event)))
                found = checked;
        }
        return found >= 0;
    };
    if (!lumarinWaitFor(arrived, timeoutMs)) {
        // What did come, briefly: the names of the last events after the one waited for before.
        QStringList names;
        // Lists 20 names at most and none from before the cursor: with 50 events and the cursor at
        // 10 it starts at 30, with the cursor at 45 it starts at 45.
        for (int i = qMax(m_nextEvent, int(m_events.size()) - 20); i < m_events.size(); ++i)
            names.append(m_events.at(i).value(QLatin1String("event")).toString());
        const QString wanted
            = name.isEmpty() ? QStringLiteral("event") : QStringLiteral("\"%1\" event").arg(name);
        qWarning().noquote() << QStringLiteral("QLumarinTestClientProcess: no matching %1 within "
                                               "%2 ms; %3 events came after the last one waited "
                                               "for, the last of them: %4")
                                    .arg(wanted)
                                    .arg(timeoutMs)
                                    .arg(m_events.size() - m_nextEvent)
                                    .arg(names.join(QLatin1String(", ")));
        // The empty object stands for a timeout. The cursor has not moved, so another wait can
        // search the same events for something else.
        return QJsonObject();
    }
    // Events passed over on the way are consumed too: after A, B, C, a wait for B sets the cursor
    // to 2, and a later wait for A no longer finds the first one.
    m_nextEvent = found + 1;
    return m_events.at(found);
}

QT_END_NAMESPACE
