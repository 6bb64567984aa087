/*
 * Runs a host process for a test and hands it over once its output shows that it listens for the
 * debug client. start() builds an environment around the temporary folders, starts Xvfb if asked,
 * then launches the host, on a new port after a clash. Output gathers in m_output through
 * collectOutput(), which the waits search while the event loop runs, so they belong in the thread
 * that owns the object. The process object outlives the process, so exit code and status stay
 * readable after kill().
 */
#include "qlumarintesthost.h"

#include "lumarintestfiles.h"
#include "lumarintestharness.h"
#include "qlumarinappprocess.h"
#include "qlumarintestprocess.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtTest/qtest.h>

QT_BEGIN_NAMESPACE

namespace {

// A port that was free when picked can be taken before the host binds it, so start() tries again
// with another.
const int s_portAttempts = 5;

} // namespace

QLumarinTestHost::QLumarinTestHost(QObject *parent) : QObject(parent) { }

QLumarinTestHost::~QLumarinTestHost()
{
    // Killing first collects the last output for the warning below, and ends the host before the X
    // server it may be using.
    kill();
    stopXvfb();
    if (QTest::currentTestFailed() && !m_output.isEmpty())
        qWarning().noquote() << "Output of the host:\n" << output();
}

QString QLumarinTestHost::defaultProgram()
{
    return QStringLiteral(LUMARIN_HOST);
}

QString QLumarinTestHost::homePath() const
{
    return m_root.filePath(QStringLiteral("home"));
}

QString QLumarinTestHost::configHome() const
{
    return m_root.filePath(QStringLiteral("config"));
}

QString QLumarinTestHost::dataHome() const
{
    return m_root.filePath(QStringLiteral("data"));
}

QString QLumarinTestHost::cacheHome() const
{
    return m_root.filePath(QStringLiteral("cache"));
}

QString QLumarinTestHost::runtimeDir() const
{
    return m_root.filePath(QStringLiteral("runtime"));
}

bool QLumarinTestHost::start(const Options &options)
{
    // Holds after the host has exited too: one object serves one successful start.
    if (m_process) {
        qWarning("QLumarinTestHost: already started");
        return false;
    }
    if (!m_root.isValid()) {
        qWarning("QLumarinTestHost: no temporary folder");
        return false;
    }
    for (const QString &dir : { homePath(), configHome(), dataHome(), cacheHome(), runtimeDir() })
        QDir().mkpath(dir);
    // The XDG rules want the runtime folder open to its owner only (0700).
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(LUMARIN_PLUGIN_ROOT));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("HOME"), homePath());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    // The inherited file belongs to the user's own display, while the Xvfb used here is started
    // without -auth.
    env.remove(QStringLiteral("XAUTHORITY"));
    if (options.xvfb) {
        if (!startXvfb())
            return false;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
    }
    // Coming last, these replace the values above. The first '=' splits, so "A=b=c" sets A to
    // "b=c"; entries without '=' or with an empty name are skipped.
    for (const QString &entry : options.environment) {
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    // Hosts that are not ours (qmlscene) are not linked to the runtimes.
    const QString preload = lumarinPreloadWithSanitizers(env.value(QStringLiteral("LD_PRELOAD")));
    if (!preload.isEmpty())
        env.insert(QStringLiteral("LD_PRELOAD"), preload);

    const QString program = options.program.isEmpty() ? defaultProgram() : options.program;
    // A caller that names a port needs that very one, so a clash is final.
    const int attempts = options.port ? 1 : s_portAttempts;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_port = options.port ? options.port : lumarinFreePort();
        m_process.reset(new QLumarinTestProcess);
        // Merged, so that the messages searched for below are found whichever stream the host
        // writes them to.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setProcessEnvironment(env);
        if (!options.workingDirectory.isEmpty())
            m_process->setWorkingDirectory(options.workingDirectory);
        connect(m_process.data(), &QProcess::readyRead, this, &QLumarinTestHost::collectOutput,
                Qt::DirectConnection);
        // m_output keeps the output of earlier attempts; searching from here stops an old message
        // from deciding this one.
        const int outputStart = m_output.size();
        const QByteArray listening = "Waiting for connection on port " + QByteArray::number(m_port);
        const QByteArray clash = "Unable to listen to port " + QByteArray::number(m_port);
        const QStringList debugger = options.portOption
            ? QStringList { QStringLiteral("--port"), QString::number(m_port) }
            : QStringList { QLumarinAppProcess::debuggerArgument(m_port) };
        m_process->start(program, debugger + options.arguments);
        if (!m_process->waitForStarted(LumarinTestTimeout::ListenMs)) {
            qWarning().noquote() << "QLumarinTestHost: cannot start" << program << ':'
                                 << m_process->errorString();
            stopXvfb();
            return false;
        }
        (void)QTest::qWaitFor(
            [&] {
                // A clash or an early exit ends the wait too, instead of using up the timeout, so
                // the text is checked again afterwards.
                const int from = outputStart;
                return m_output.indexOf(listening, from) >= 0 || m_output.indexOf(clash, from) >= 0
                    || m_process->state() == QProcess::NotRunning;
            },
            LumarinTestTimeout::ListenMs);
        if (m_output.indexOf(listening, outputStart) >= 0)
            return true;
        const bool clashed = m_output.indexOf(clash, outputStart) >= 0;
        // Ends this attempt's process before the next one replaces it, and collects its last
        // output for the warning.
        kill();
        if (!clashed)
            break;
    }
    qWarning().noquote() << "QLumarinTestHost:" << program
                         << "did not listen for the client. Output:\n"
                         << output();
    // With no process left, start() can be called again and exitCode() gives -1; the output is
    // kept.
    m_process.reset();
    stopXvfb();
    return false;
}

bool QLumarinTestHost::startXvfb()
{
    // -displayfd makes the server pick a free display itself and write its number to stdout.
    m_xvfb.reset(new QLumarinTestProcess);
    // Standard output must carry the display number alone; errors stay apart for the warning.
    m_xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb->start(QStringLiteral("Xvfb"),
                  { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-noreset") });
    QByteArray number;
    const bool started
        = m_xvfb->waitForStarted(LumarinTestTimeout::ListenMs)
        && QTest::qWaitFor(
              [&] {
                  // The number can arrive in pieces: without the newline, the "1" of "12\n" could
                  // pass for the whole. The final check is for a server that exited before writing
                  // it.
                  number += m_xvfb->readAllStandardOutput();
                  return number.contains('\n') || m_xvfb->state() == QProcess::NotRunning;
              },
              LumarinTestTimeout::ListenMs)
        && number.contains('\n');
    if (!started) {
        qWarning().noquote() << "QLumarinTestHost: Xvfb did not start:"
                             << QString::fromLocal8Bit(m_xvfb->readAllStandardError());
        stopXvfb();
        return false;
    }
    // "99\n" becomes ":99".
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

void QLumarinTestHost::stopXvfb()
{
    // start() calls this on its failure paths whether or not an X server was used.
    if (!m_xvfb)
        return;
    if (m_xvfb->state() != QProcess::NotRunning) {
        // A server asked to terminate can remove its lock file and socket; a killed one cannot.
        m_xvfb->terminate();
        if (!m_xvfb->waitForFinished(5000)) {
            m_xvfb->kill();
            m_xvfb->waitForFinished(5000);
        }
    }
    m_xvfb.reset();
    m_display.clear();
}

void QLumarinTestHost::collectOutput()
{
    // Kept as raw bytes and decoded as a whole in output(), so a multibyte character split between
    // two reads survives.
    m_output += m_process->readAll();
    Q_EMIT outputReceived();
}

bool QLumarinTestHost::waitForOutput(const QString &needle, int timeoutMs)
{
    // Searches everything since the start, so text that came before the call counts.
    return lumarinWaitFor([&] { return output().contains(needle); }, timeoutMs);
}

bool QLumarinTestHost::waitForFinished(int timeoutMs)
{
    if (!m_process)
        return true;
    return lumarinWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
}

qint64 QLumarinTestHost::processId() const
{
    return m_process ? m_process->processId() : 0;
}

bool QLumarinTestHost::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

int QLumarinTestHost::exitCode() const
{
    // Together with CrashExit from exitStatus(), -1 keeps a host that never started from looking
    // like a normal exit.
    return m_process ? m_process->exitCode() : -1;
}

QProcess::ExitStatus QLumarinTestHost::exitStatus() const
{
    return m_process ? m_process->exitStatus() : QProcess::CrashExit;
}

void QLumarinTestHost::kill()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    // Takes what is still buffered, so output() is complete on return.
    collectOutput();
}

QT_END_NAMESPACE
