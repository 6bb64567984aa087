#include "qlumarinappprocess.h"

#include "qlumarinappbinary.h"
#include "qlumarinexitstatus.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qrandom.h>
#include <QtCore/qstandardpaths.h>
#include <QtNetwork/qtcpserver.h>

#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>

namespace {

// SIGTERM ends an app that does not handle it within milliseconds.
const int s_terminateGraceMs = 200;

// What the client handles itself, and sends to stop the app.
sigset_t quitSignals()
{
    sigset_t quitSet;
    sigemptyset(&quitSet);
    sigaddset(&quitSet, SIGTERM);
    sigaddset(&quitSet, SIGINT);
    sigaddset(&quitSet, SIGHUP);
    return quitSet;
}

// What the app says when the port it was given is taken: Qt's debug server, and lumarin-host,
// which ends then rather than wait for a client that cannot come.
bool saysPortTaken(const QString &line)
{
    return line.contains(QLatin1String("QML Debugger: Unable to listen to port"))
        || line.startsWith(QLatin1String("lumarin-host: cannot listen for the client on port"));
}

} // namespace

QT_BEGIN_NAMESPACE

QLumarinAppProcess::QLumarinAppProcess(QObject *parent) : QProcess(parent)
{
    connect(this, &QProcess::readyReadStandardOutput, this,
            &QLumarinAppProcess::readStandardOutputLines, Qt::DirectConnection);
    connect(this, &QProcess::readyReadStandardError, this,
            &QLumarinAppProcess::readStandardErrorLines, Qt::DirectConnection);
    connect(this, &QProcess::errorOccurred, this, &QLumarinAppProcess::onError,
            Qt::DirectConnection);
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &QLumarinAppProcess::onFinished, Qt::DirectConnection);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(&QLumarinAppProcess::dieWithParent);
#endif
}

QLumarinAppProcess::~QLumarinAppProcess()
{
    // stop() waits for the process, and waiting emits QProcess's signals. With the connections to
    // itself cut first, no outputLine() or ended() goes out from an object being destroyed.
    disconnect(this, nullptr, this, nullptr);
    stop();
}

QString QLumarinAppProcess::defaultHost()
{
    const QString path
        = QCoreApplication::applicationDirPath() + QLatin1String("/lumarin-host" LUMARIN_QT_SUFFIX);
    return QFileInfo(path).isExecutable() ? path : QString();
}

QString QLumarinAppProcess::preloadLibrary()
{
    // Installed and built alike in lib/lumarin (lib/lumarin-qt6) beside bin/.
    const QString path = QDir::cleanPath(
        QCoreApplication::applicationDirPath()
        + QLatin1String("/../lib/lumarin" LUMARIN_QT_SUFFIX "/liblumarinpreload.so"));
    return QFileInfo(path).isFile() ? path : QString();
}

bool QLumarinAppProcess::runsOffscreen()
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString QLumarinAppProcess::debuggerArgument(quint16 port)
{
    return QStringLiteral("-qmljsdebugger=port:%1,host:127.0.0.1,block,services:Lumarin").arg(port);
}

QLumarinAppProcess::StartUp QLumarinAppProcess::checkStartUp(const QString &program, quint16 port)
{
    StartUp result;
    result.program = program.isEmpty() ? defaultHost() : program;
    if (result.program.isEmpty()) {
        result.failure = QLumarinExitStatus::AppFailedToStart;
        result.message = QStringLiteral("lumarin-host was not found beside %1; build it, or give "
                                        "your app after --")
                             .arg(QCoreApplication::applicationFilePath());
        return result;
    }
    // This build's plugin and preload library are of its own Qt: an app of the other Qt could
    // not load the first and would have two Qts with the second.
    const QString executable = result.program.contains(QLatin1Char('/'))
        ? result.program
        : QStandardPaths::findExecutable(result.program);
    const int appQt = QLumarinAppBinary::qtMajorVersion(executable);
    if (appQt != 0 && appQt != QT_VERSION_MAJOR) {
        result.failure = QLumarinExitStatus::AppFailedToStart;
        result.message
            = QStringLiteral("%1 is a Qt %2 app, and %3 previews Qt %4 apps: preview it with %5")
                  .arg(result.program)
                  .arg(appQt)
                  .arg(QLumarinAppBinary::clientFor(QT_VERSION_MAJOR))
                  .arg(QT_VERSION_MAJOR)
                  .arg(QLumarinAppBinary::clientFor(appQt));
        return result;
    }
    if (port == 0) {
        result.port = freePort();
        if (result.port != 0)
            return result;
    }
    QTcpServer probe;
    if (port != 0 && probe.listen(QHostAddress::LocalHost, port)) {
        result.port = port;
        return result;
    }
    result.failure = QLumarinExitStatus::PortInUse;
    result.message = port != 0
        ? QStringLiteral("port %1 is already in use; choose another with --port, or leave it "
                         "out to use a free one")
              .arg(port)
        : QStringLiteral("no free port on this machine");
    return result;
}

quint16 QLumarinAppProcess::freePort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    int highest = 0;
    if (range.open(QIODevice::ReadOnly))
        highest = QString::fromLatin1(range.readAll())
                      .simplified()
                      .section(QLatin1Char(' '), 1, 1)
                      .toInt();
    QTcpServer probe;
    if (highest > 0 && highest < 65000) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const quint16 port = quint16(QRandomGenerator::global()->bounded(highest + 1, 65536));
            if (probe.listen(QHostAddress::LocalHost, port))
                return port;
        }
    }
    // Any the system has, then.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void QLumarinAppProcess::start(const QString &program, const QStringList &arguments, quint16 port)
{
    m_program = program;
    m_arguments = arguments;
    m_port = port;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    m_ownFolders.clear();
    const QFileInfo executable(
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program));
    if (!executable.canonicalPath().isEmpty())
        m_ownFolders.append(executable.canonicalPath());
    // Run from the build tree, the plugin is not in Qt's own folder yet.
    const QString buildPlugins
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1String("/../plugins"));
    if (QFileInfo::exists(buildPlugins + QLatin1String("/qmltooling/libqmldbg_lumarin.so"))) {
        const QString current = environment.value(QStringLiteral("QT_PLUGIN_PATH"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                           current.isEmpty() ? buildPlugins
                                             : buildPlugins + QLatin1Char(':') + current);
        m_ownFolders.append(QFileInfo(buildPlugins).canonicalFilePath());
    }
    if (!m_importPaths.isEmpty()) {
        QStringList imports = m_importPaths;
        const QString current = environment.value(QStringLiteral("QML2_IMPORT_PATH"));
        if (!current.isEmpty())
            imports.append(current);
        environment.insert(QStringLiteral("QML2_IMPORT_PATH"), imports.join(QLatin1Char(':')));
    }
    // Makes an app built without QML debugging debuggable; harmless for one built with it.
    const QString preload = preloadLibrary();
    if (!preload.isEmpty()) {
        // Last: what the user preloads already (a sanitizer runtime, say) may need to be first.
        const QString current = environment.value(QStringLiteral("LD_PRELOAD"));
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           current.isEmpty() ? preload : current + QLatin1Char(':') + preload);
    }
    // Without a display a Qt Quick app cannot even start: let it render offscreen.
    if (runsOffscreen()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!environment.contains(QStringLiteral("QT_QUICK_BACKEND")))
            environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }
    setProcessEnvironment(environment);
    setProcessChannelMode(QProcess::SeparateChannels);
    // The child is forked with the signals that stop it blocked (dieWithParent()).
    const sigset_t quitSet = quitSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &quitSet, &before);
    QProcess::start(program, QStringList(debuggerArgument(port)) + arguments, QIODevice::ReadOnly);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void QLumarinAppProcess::dieWithParent()
{
    // Runs in the child between fork and exec: the app must not outlive a killed client.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The child has the client's handlers until exec; they would pass a signal on to the
    // client instead of ending the app, and a stop right after the start was lost. They are
    // blocked since the fork (start()): one that came meanwhile ends the app now.
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    const sigset_t quitSet = quitSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &quitSet, nullptr);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void QLumarinAppProcess::setupChildProcess()
{
    dieWithParent();
}
#endif

void QLumarinAppProcess::stop()
{
    // Ended on purpose: not started again on another port.
    m_freshPortTries = 0;
    m_replacingPort = false;
    if (state() == QProcess::NotRunning)
        return;
    // An app that has not ended a moment after SIGTERM (one that handles it, or one that got
    // it before it could act on it) is killed: q must end the preview at once.
    terminate();
    if (!waitForFinished(s_terminateGraceMs)) {
        kill();
        waitForFinished(3000);
    }
}

void QLumarinAppProcess::readPendingOutput()
{
    // A timeout of zero takes what is there without blocking; the signals it emits run
    // readOutput() before the call returns.
    if (state() == QProcess::Running)
        waitForReadyRead(0);
}

void QLumarinAppProcess::readOutput(QProcess::ProcessChannel channel)
{
    setReadChannel(channel);
    QByteArray &partial = m_partial[channel];
    partial += readAll();
    int newline;
    while ((newline = partial.indexOf('\n')) >= 0) {
        QByteArray line = partial.left(newline);
        partial.remove(0, newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Listening, the app keeps its port: a line of its own later is only output.
        if (line.startsWith("QML Debugger: Waiting for connection on port"))
            m_freshPortTries = 0;
        if (m_freshPortTries > 0 && saysPortTaken(QString::fromLocal8Bit(line))) {
            // Not the app's fault, nor the user's: the port was free when it was chosen.
            m_replacingPort = true;
            kill();
            continue;
        }
        Q_EMIT outputLine(QString::fromLocal8Bit(line), channel == QProcess::StandardError);
    }
}

void QLumarinAppProcess::flushOutput()
{
    readOutput(QProcess::StandardOutput);
    readOutput(QProcess::StandardError);
    // What is left has no newline, so readOutput() would keep holding it. Index 0 is standard
    // output and 1 standard error, as in QProcess::ProcessChannel.
    for (int channel = 0; channel < 2; ++channel) {
        if (!m_partial[channel].isEmpty()) {
            Q_EMIT outputLine(QString::fromLocal8Bit(m_partial[channel]), channel == 1);
            m_partial[channel].clear();
        }
    }
}

void QLumarinAppProcess::onError(QProcess::ProcessError error)
{
    // QProcess emits no finished() for a program that failed to start, so that is reported here; a
    // crash arrives through onFinished().
    if (error == QProcess::FailedToStart)
        Q_EMIT failedToStart(QStringLiteral("cannot start %1: %2").arg(program(), errorString()));
}

void QLumarinAppProcess::onFinished(int exitCode, QProcess::ExitStatus status)
{
    flushOutput();
    if (m_replacingPort) {
        m_replacingPort = false;
        --m_freshPortTries;
        const quint16 port = freePort();
        if (port != 0) {
            Q_EMIT portReplaced(m_port, port);
            start(m_program, m_arguments, port);
            return;
        }
    }
    Q_EMIT ended(exitCode, status == QProcess::CrashExit);
}

QT_END_NAMESPACE
