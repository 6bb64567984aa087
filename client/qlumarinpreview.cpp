/*
 * Runs one preview: it starts or connects to the apps, keeps a session for each and joins them to
 * the parts that watch, read, deliver, print and time. Control comes in as signals on direct
 * connections. A saved file passes from the watcher through the change batch to a plan, which
 * carryOut() delivers and, where needed, follows with a reload; what a session reports arrives
 * with that session as first argument. start() has to come first, and quit() is the common way out
 * for failures, the user and --once. m_finished, set there, tells later handlers that the end is
 * deliberate.
 */
#include "qlumarinpreview.h"

#include "qlumarinappbinary.h"
#include "qlumarinappprocess.h"
#include "qlumarinimportscan.h"
#include "qlumarinjsonconsole.h"
#include "qlumarinsession.h"
#include "qlumarinterminalconsole.h"

#include <QtCore/qfileinfo.h>

QT_BEGIN_NAMESPACE

QLumarinPreview::QLumarinPreview(const QLumarinOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_console(options.json ? static_cast<QLumarinConsole *>(new QLumarinJsonConsole)
                             : new QLumarinTerminalConsole(options.verbose, &m_statistics)),
      m_output(m_console.data()),
      m_reload(options.once),
      m_commands(m_console.data(), &m_policy, options.keepState),
      m_delivery(m_console.data(), &m_watcher, &m_backlog),
      m_commandReader(m_console.data()),
      m_banner(options.overlay),
      m_backlog(&m_policy, [](QLumarinSession *app) { return app->unsentBytes(); })
{
    connect(
        &m_watcher, &QLumarinWatcher::changed, this,
        [this](const QStringList &paths) { m_changes.add(paths, m_watcher.seenExisting(paths)); },
        Qt::DirectConnection);
    // The plan comes as a pointer and is moved from, which works because a direct connection runs
    // the handler before the emitter goes on.
    connect(
        &m_changes, &QLumarinChangeBatch::planned, this,
        [this](const QStringList &paths, QLumarinServingPolicy::Plan *plan) {
            // The banner looks at the plan first, since the next line moves its contents out.
            m_banner.saved(paths, *plan, m_sessions);
            carryOut(std::move(*plan), m_sessions);
        },
        Qt::DirectConnection);
    connect(&m_timeouts, &QLumarinTimeouts::expired, this, &QLumarinPreview::fail,
            Qt::DirectConnection);
    connect(
        &m_timeouts, &QLumarinTimeouts::hint, this,
        [this](const QString &text) { m_console->info(text); }, Qt::DirectConnection);
    connect(
        &m_watcher, &QLumarinWatcher::limitReached, this,
        [this](const QString &message) { m_console->warning(message); }, Qt::DirectConnection);
    connect(
        &m_backlog, &QLumarinReadingBacklog::planned, this,
        [this](QLumarinSession *app, QLumarinServingPolicy::Plan *plan) {
            carryOut(std::move(*plan), { app });
        },
        Qt::DirectConnection);
    connect(
        &m_backlog, &QLumarinReadingBacklog::sendDue, this,
        [this](QLumarinSession *app, QLumarinServingPolicy::Send *send) {
            m_delivery.deliver(app, send);
        },
        Qt::DirectConnection);
    connect(
        &m_backlog, &QLumarinReadingBacklog::reloadDue, this,
        [this](QLumarinSession *app) { m_delivery.reload(app); }, Qt::DirectConnection);
    connect(
        &m_commands, &QLumarinKeyCommands::reloading, this, [this] { m_reload.start(); },
        Qt::DirectConnection);
    connect(&m_commands, &QLumarinKeyCommands::quitRequested, this, &QLumarinPreview::quitOnSignal,
            Qt::DirectConnection);
    connect(&m_output, &QLumarinAppOutput::appError, this, &QLumarinPreview::reportAppError,
            Qt::DirectConnection);
}

QLumarinPreview::~QLumarinPreview()
{
    // Stopped before the sessions are deleted, because the backlog's signals carry plain session
    // pointers. The sessions have no parent object, so this list is what owns them.
    m_backlog.stop();
    qDeleteAll(m_sessions);
}

// Prints the message even when the preview has already ended; the test for that is in quit(). The
// status is handed back unchanged.
int QLumarinPreview::fail(int status, const QString &message)
{
    m_console->fatal(message);
    quit(status);
    return status;
}

// Ends the preview; a call after that does nothing. Pending output is read while the handlers
// still work, then sessions and app are stopped, and finished() comes last, when the terminal has
// been restored.
void QLumarinPreview::quit(int status)
{
    if (m_finished)
        return;
    // What the app printed is shown, though its service's copy may not come any more.
    if (m_app)
        m_app->readPendingOutput();
    m_output.setHolding(false);
    // Set before the sessions are stopped: a disconnect reported in the course of it finds the
    // flag, and onDisconnected() prints the closing line instead of one about reconnecting.
    m_finished = true;
    m_backlog.stop();
    for (QLumarinSession *session : qAsConst(m_sessions))
        session->stop();
    if (m_app) {
        // Signals are cut before the process is stopped, so nothing it reports on the way out
        // arrives here. onAppOutput() and onAppFailedToStart() do not test m_finished themselves.
        m_app->disconnect(this);
        m_app->stop();
    }
    // Null when start() failed before it came to the keyboard.
    if (m_keyboard)
        m_keyboard->restoreTerminal();
    Q_EMIT finished(status);
}

bool QLumarinPreview::start()
{
    QString error;
    // Comes before any session exists: the messages below list the policy's roots, and
    // onConnected() loads its main URL.
    if (!m_policy.setUp(m_options, &error)) {
        fail(QLumarinExitStatus::MissingFile, error);
        return false;
    }

    if (m_options.mode == QLumarinOptions::Run && !startApp())
        return false;
    if (m_options.mode == QLumarinOptions::Connect) {
        QLumarinSession *session = addSession(m_options.host, m_options.port);
        session->setReconnecting(true);
        m_timeouts.hintWhileWaiting(m_options.port);
        m_console->info(
            QStringLiteral("connecting to %1 (serving %2)")
                .arg(session->name(), m_policy.fileServer().roots().join(QLatin1String(", "))));
        session->start();
    }
    // Every app gets the same files and reloads; each reports under its own name.
    for (const auto &address : qAsConst(m_options.connects)) {
        QLumarinSession *session = addSession(address.first, address.second);
        session->setReconnecting(true);
        m_console->info(QStringLiteral("connecting to %1").arg(session->name()));
        session->start();
    }
    // Told after every address has its session: the app that run started plus one from --connect
    // makes 2, so the console hears that there are several.
    m_console->severalApps(m_sessions.size() > 1);

    m_keyboard.reset(new QLumarinKeyboard);
    connect(
        m_keyboard.data(), &QLumarinKeyboard::command, &m_commands,
        [this](QLumarinKeyboard::Command command, const QString &argument) {
            // The screenshot is taken out here because it concerns one app, chosen from the
            // sessions, and needs the main URL. The other commands are handed the whole list of
            // sessions.
            if (command == QLumarinKeyboard::Screenshot)
                m_commandReader.screenshotBeside(
                    m_policy.mainUrl(), QLumarinCommandReader::target(m_sessions, m_runSession));
            else
                m_commands.carryOut(command, argument, m_sessions);
        },
        Qt::DirectConnection);
    connect(
        m_keyboard.data(), &QLumarinKeyboard::objectLine, this,
        [this](const QByteArray &line) {
            m_commandReader.read(line, QLumarinCommandReader::target(m_sessions, m_runSession));
        },
        Qt::DirectConnection);
    connect(m_keyboard.data(), &QLumarinKeyboard::prompting, &m_commands,
            &QLumarinKeyCommands::showPrompt, Qt::DirectConnection);
    m_timeouts.limitOverall(m_options.timeoutSeconds);
    return true;
}

// Starts the app's process first and adds its session after, so that a process that fails at once
// leaves no session behind. On false the preview has already ended with its status.
bool QLumarinPreview::startApp()
{
    const QLumarinAppProcess::StartUp checked
        = QLumarinAppProcess::checkStartUp(m_options.program, m_options.port);
    if (checked.failure != QLumarinExitStatus::Success) {
        fail(checked.failure, checked.message);
        return false;
    }
    const QString &program = checked.program;
    // The port to use from here on; m_options.port stays 0 when the user left the choice open,
    // which the number of further tries below depends on.
    const quint16 port = checked.port;

    m_app.reset(new QLumarinAppProcess);
    connect(m_app.data(), &QLumarinAppProcess::outputLine, this, &QLumarinPreview::onAppOutput,
            Qt::DirectConnection);
    connect(m_app.data(), &QLumarinAppProcess::ended, this, &QLumarinPreview::onAppFinished,
            Qt::DirectConnection);
    connect(m_app.data(), &QLumarinAppProcess::failedToStart, this,
            &QLumarinPreview::onAppFailedToStart, Qt::DirectConnection);
    connect(m_app.data(), &QLumarinAppProcess::portReplaced, this, &QLumarinPreview::onPortReplaced,
            Qt::DirectConnection);
    m_app->setImportPaths(m_options.importPaths);
    // Another port may be tried only when the user named none: port 0 gives three tries, while a
    // given port such as 5000 gives none, since the app was asked to listen there.
    m_app->setFreshPortTries(m_options.port == 0 ? 3 : 0);
    m_app->start(program, m_options.arguments, port);
    // A failure may be reported while start() still runs; the direct connections have then gone
    // through fail() and quit() already, and no session must follow.
    if (m_finished)
        return false;

    QLumarinSession *session = addSession(QStringLiteral("127.0.0.1"), port);
    // The app is starting: look often (its line saying that it listens usually comes first);
    // a dropped connection is tried again while it lives.
    session->setRetryDelays(10, 250);
    session->setReconnecting(true);
    // Set before the session starts, because the handlers compare against this pointer to tell the
    // app started here from those only connected to.
    m_runSession = session;
    m_output.setRunApp(session);
    m_console->info(QStringLiteral("starting %1 on port %2 (serving %3)")
                        .arg(QFileInfo(program).fileName())
                        .arg(port)
                        .arg(m_policy.fileServer().roots().join(QLatin1String(", "))));
    if (QLumarinAppProcess::runsOffscreen())
        m_console->info(QStringLiteral("no display found: the app runs offscreen"));
    session->start();
    m_timeouts.expectConnection(port);
    return true;
}

// Puts the session in front of a signal's arguments, so that one handler can serve all apps:
// sceneShown(report) becomes onSceneShown(session, report). The handler must take the session and
// then exactly the signal's types, or the template does not match. The receiver is the
// connection's context, so the plain pointers in the lambda are not used after either object is
// gone.
template<typename Receiver, typename... Args>
void QLumarinPreview::forward(QLumarinSession *session, void (QLumarinSession::*signal)(Args...),
                              Receiver *receiver,
                              void (Receiver::*handler)(QLumarinSession *, Args...))
{
    connect(
        session, signal, receiver,
        [session, receiver, handler](Args... args) { (receiver->*handler)(session, args...); },
        Qt::DirectConnection);
}

// Makes and wires a session but does not start it: the caller first sets how it reconnects, then
// calls start(), so no early signal is missed. The list owns the session until dropApp() or the
// destructor.
QLumarinSession *QLumarinPreview::addSession(const QString &host, quint16 port)
{
    auto *session = new QLumarinSession(host, port);
    m_sessions.append(session);
    forward(session, &QLumarinSession::connected, this, &QLumarinPreview::onConnected);
    forward(session, &QLumarinSession::disconnected, this, &QLumarinPreview::onDisconnected);
    forward(session, &QLumarinSession::serviceMissing, this, &QLumarinPreview::onServiceMissing);
    connect(
        session, &QLumarinSession::turnedAway, &m_timeouts,
        [this, session] { m_timeouts.turnedAway(session->name(), session->port()); },
        Qt::DirectConnection);
    forward(session, &QLumarinSession::requested, &m_backlog, &QLumarinReadingBacklog::request);
    forward(session, &QLumarinSession::bytesWritten, &m_backlog, &QLumarinReadingBacklog::pump);
    forward(session, &QLumarinSession::errorReported, this, &QLumarinPreview::onAppError);
    forward(session, &QLumarinSession::statisticsReceived, this, &QLumarinPreview::onStatistics);
    forward(session, &QLumarinSession::consoleMessage, this, &QLumarinPreview::onConsoleMessage);
    forward(session, &QLumarinSession::sceneShown, this, &QLumarinPreview::onSceneShown);
    forward(session, &QLumarinSession::extensionMissing, this,
            &QLumarinPreview::onExtensionMissing);
    m_commandReader.follow(session);
    connect(
        session, &QLumarinSession::stateKept, this,
        [this, session](const QLumarinStateKept &report) { m_reload.stateKept(session, report); },
        Qt::DirectConnection);
    // Joined directly, as its handler does not take the session.
    connect(session, &QLumarinSession::malformedPacket, this, &QLumarinPreview::onMalformedPacket,
            Qt::DirectConnection);
    return session;
}

void QLumarinPreview::onConnected(QLumarinSession *session)
{
    QLumarinDebugClient *client = session->client();
    if (!client)
        return;
    // What was read or held for the connection before is dropped.
    m_backlog.forget(session);
    m_timeouts.connected();
    m_console->connected(session->name());
    // First, so that everything the load prints and shows is reported; a service without the
    // extension answers with an Error and the rest comes the old way. A new connection starts
    // with no state kept in the app: the scene starts afresh.
    client->sendSubscribe(m_commands.subscription());
    m_reload.forgetStateKept(session);
    m_banner.forget(session);
    updateEchoFilter();
    // An app that is reached again may still hold files as they were before; the app that run
    // has just started holds none.
    if (session != m_runSession || session->connectionCount() > 1)
        client->sendClearCache();
    // Only the process started here can be asked for its own folders. The plan is carried out
    // before the Load goes out, ahead of the app's requests for that load.
    if (session == m_runSession && m_app)
        carryOut(m_policy.refuseAhead(m_app->ownFolders()), { session });
    client->sendLoad(m_policy.mainUrl());
    // With its disk cache warm from an earlier run, the app compiles nothing and would wait
    // for little but one listing after another: they go while it reads the main file (after
    // the Load: a .qml file before it would be loaded instead).
    m_backlog.ahead(session, QLumarinImportScan::aheadPaths(m_policy));
    // The first load is timed as a reload is, but from this moment, as there is no file change to
    // count from.
    m_reload.start();
    if (m_options.push)
        m_backlog.push(session);
    // A zoom chosen earlier is given to an app that connects later or again; 1.0 needs no message.
    // The comparison is fuzzy so that a rounding error does not pass for another level.
    if (!qFuzzyCompare(m_commands.zoom(), 1.0))
        client->sendZoom(m_commands.zoom());
}

void QLumarinPreview::onDisconnected(QLumarinSession *session)
{
    // Ending the preview closes the connection on purpose.
    if (m_finished) {
        m_console->disconnectedOnQuit(session->name());
        return;
    }
    // The session itself stays in the list, since it may connect again; what is dropped is what
    // was kept for the connection that closed.
    m_backlog.forget(session);
    m_reload.forgetStateKept(session);
    m_commandReader.forget(session);
    QString reason = QStringLiteral("connection closed");
    // The run app's line leaves this out, although startApp() lets its session try again too.
    if (session != m_runSession)
        reason += QStringLiteral("; reconnecting");
    m_statistics.forget(session->name());
    m_console->disconnected(session->name(), reason);
    updateEchoFilter();
}

void QLumarinPreview::onServiceMissing(QLumarinSession *session)
{
    const QString message
        = QLumarinAppBinary::serviceMissing(session->name(), session->dataStreamVersion());
    // The count at this moment decides. With three apps that all lack the service, the first two
    // are dropped with a warning, at sizes 3 and 2, and the third, now alone, ends the preview.
    if (m_sessions.size() == 1) {
        fail(QLumarinExitStatus::ServiceMissing, message);
        return;
    }
    // One app of several: the others go on. The app that run started shows nothing without it.
    m_console->warning(message);
    if (session == m_runSession && m_app) {
        // Cut first, so that stopping the process does not call onAppFinished() for an app that is
        // being dropped anyway.
        m_app->disconnect(this);
        m_app->stop();
    }
    dropApp(session);
}

// Takes one app out while the others go on. The parts that keep something under its pointer or
// name are told to forget it before the session goes.
void QLumarinPreview::dropApp(QLumarinSession *session)
{
    m_sessions.removeOne(session);
    m_reload.forget(session);
    m_backlog.forget(session);
    m_commandReader.forget(session);
    m_statistics.forget(session->name());
    // Before stop(), so that the close it causes does not reach onDisconnected() as a lost
    // connection.
    session->disconnect(this);
    session->stop();
    // Deleted later and not here, because onServiceMissing() calls this from within a signal of
    // the same session, which must outlive its own emission.
    session->deleteLater();
    if (session == m_runSession) {
        // The pointer would dangle once the session is deleted; onAppFinished(), onAppOutput() and
        // updateEchoFilter() test it for null.
        m_runSession = nullptr;
        m_output.setRunApp(nullptr);
    }
    updateEchoFilter();
}

// The files go to `apps` alone, but a reload goes to every connected session: a plan made for one
// app that lists a path under `reload` or `deleted` reloads the others as well. With both lists
// empty it only delivers.
void QLumarinPreview::carryOut(QLumarinServingPolicy::Plan plan,
                               const QList<QLumarinSession *> &apps)
{
    m_delivery.carryOut(&plan, apps);
    m_banner.planned(plan, apps);
    if (!plan.reload.isEmpty() || !plan.deleted.isEmpty())
        reloadAll(plan.reload, plan.deleted);
}

// Sends nothing itself. Each reload is put into the app's backlog, whose reloadDue signal the
// constructor has joined to the delivery.
void QLumarinPreview::reloadAll(const QStringList &changed, const QStringList &deleted)
{
    m_console->reloading(changed, deleted, QLumarinConsole::ReloadCause::Save);
    // From the change that caused it, though others may have been pending since before.
    m_reload.start(m_watcher.changeAge(changed + deleted));
    // After what each app is still to get of the change.
    for (QLumarinSession *session : qAsConst(m_sessions)) {
        // A session without a connection is passed over; when it connects, onConnected() has it
        // load the main file anyway.
        if (session->client())
            m_backlog.reload(session);
    }
}

// One message may hold several errors, and each is reported by itself. The loop works on copies
// because reportAppError() changes the error in place, so the banner then gets it with local
// paths. If the first one ends the preview, the rest are still printed.
void QLumarinPreview::onAppError(QLumarinSession *session, const QString &message)
{
    for (QLumarinAppMessage error : QLumarinAppMessage::errorsIn(message)) {
        reportAppError(session, &error);
        m_banner.appError(session, error);
    }
}

// Serves errors from the service and those that m_output finds alike. The two parts of the outcome
// are independent and negative when they do not apply: a reload time is printed before the error,
// and quitting waits until the error has been shown.
void QLumarinPreview::reportAppError(QLumarinSession *session, QLumarinAppMessage *error)
{
    const QLumarinReloadClock::Outcome outcome
        = m_reload.appError(session, session->extension() != QLumarinSession::Extension::Absent);
    if (outcome.reloadedMs >= 0)
        m_console->reloaded(outcome.reloadedMs);
    error->localize(m_policy.pathMap());
    m_console->appError(session->name(), *error);
    if (outcome.exitStatus >= 0)
        quit(outcome.exitStatus);
}

void QLumarinPreview::onConsoleMessage(QLumarinSession *session,
                                       const QLumarinConsoleMessage &message)
{
    // The app printed the message before its service sent it: read that copy first.
    if (session == m_runSession && m_app)
        m_app->readPendingOutput();
    // The name is given only when several apps need telling apart; a single app gets an empty one.
    m_output.serviceMessage(session, message, m_sessions.size() > 1 ? session->name() : QString());
}

void QLumarinPreview::onSceneShown(QLumarinSession *session, const QLumarinSceneReport &report)
{
    const QLumarinConsole::Shown shown
        = m_reload.shown(session, report, session->sceneGeneration());
    m_console->shown(session->name(), shown);
    m_banner.shown(session, report.ok);
    // Negative while the preview goes on; otherwise the exit status, which the branches below pass
    // to quit().
    const int status = m_reload.sceneShown(session, report.ok, m_sessions.size());
    // Only a scene that succeeded is pictured, in the app whose report completed the wait. quit()
    // is left to the callback, so the app stays alive until the outcome of the picture is known; a
    // picture that was not written turns success into AppReportedError.
    if (status >= 0 && report.ok && !m_options.screenshotFile.isEmpty()) {
        m_commandReader.screenshot(m_options.screenshotFile, session, [this, status](bool written) {
            quit(written ? status : int(QLumarinExitStatus::AppReportedError));
        });
    } else if (status >= 0) {
        m_console->info(
            report.ok
                ? QStringLiteral("rendered the scene in %1 ms").arg(qRound64(shown.milliseconds))
                : QStringLiteral("the scene failed"));
        quit(status);
    }
}

void QLumarinPreview::onExtensionMissing(QLumarinSession *session)
{
    updateEchoFilter();
    // Nothing to say for the app started here, since its output is read from the process itself.
    if (session != m_runSession) {
        m_console->info(QStringLiteral("the service of %1 does not forward the app's output: "
                                       "it shows only where the app runs")
                            .arg(session->name()));
    }
}

// Decides whether the run app's printed lines are held to be matched with its service's copy. It
// has to be called again whenever one of its inputs changes: on connecting, on disconnecting, when
// the extension proves missing and when an app is dropped. Only Absent switches holding off, so a
// connected app whose service has not yet been found to lack the extension is held.
void QLumarinPreview::updateEchoFilter()
{
    const bool holding = m_runSession && m_runSession->isConnected()
        && m_runSession->extension() != QLumarinSession::Extension::Absent;
    m_output.setHolding(holding);
}

void QLumarinPreview::onMalformedPacket(const QByteArray &packet)
{
    // The first byte is shown as a signed number, so 0xff reads as -1. An empty packet gives -1
    // too, and the size of 0 bytes tells them apart.
    m_console->warning(QStringLiteral("ignored a packet this client does not understand (%1 bytes, "
                                      "kind %2)")
                           .arg(packet.size())
                           .arg(packet.isEmpty() ? -1 : int(qint8(packet.at(0)))));
}

void QLumarinPreview::onStatistics(QLumarinSession *session, const FpsInfo &info)
{
    const QLumarinReloadClock::Outcome outcome
        = m_reload.statistics(session, session->extension() != QLumarinSession::Extension::Absent,
                              info.renderCount, m_sessions.size());
    if (outcome.reloadedMs >= 0)
        m_console->reloaded(outcome.reloadedMs);
    // Recorded before the console is called, because the terminal console was given a pointer to
    // m_statistics.
    m_statistics.record(session->name(), info);
    m_console->statistics(session->name(), info);
    if (outcome.exitStatus >= 0) {
        m_console->info(QStringLiteral("rendered %1 frames").arg(info.renderCount));
        quit(outcome.exitStatus);
    }
}

// Looks for two messages of Qt's debug server but passes every line on, and does so before
// failing, so that the app's own words precede the error. Once an app has connected, the message
// about the port counts as ordinary output.
void QLumarinPreview::onAppOutput(const QString &line, bool standardError)
{
    // Qt's debug server says when it listens: no need to wait for the next attempt.
    if (m_runSession && !m_runSession->isConnected()
        && line.startsWith(QLatin1String("QML Debugger: Waiting for connection on port")))
        m_runSession->attemptNow();
    m_output.runAppLine(line, standardError);
    // Qt's debug server says so when another program took the port after it was chosen.
    if (!m_timeouts.everConnected() && line.contains(QLatin1String("Unable to listen to port"))) {
        // startApp() adds its session before those of --connect, so the run app's is the first.
        // The line may also come while the process is being started, when the list is still empty.
        fail(QLumarinExitStatus::PortInUse,
             QStringLiteral("the app could not listen on port %1: it is already in use")
                 .arg(m_sessions.isEmpty() ? 0 : m_sessions.first()->port()));
    }
}

void QLumarinPreview::onPortReplaced(quint16 taken, quint16 port)
{
    m_console->info(QStringLiteral("port %1 was taken meanwhile: starting the app on port %2")
                        .arg(taken)
                        .arg(port));
    // The session is kept and only its port changes; the wait for the connection is then set up
    // anew for that port.
    m_runSession->setPort(port);
    m_timeouts.expectConnection(port);
}

// The order of the cases matters. An end before the first connection is a failed start whatever
// the exit code, even 0. After that, one app of several is only dropped, and the exit code counts
// when it was the last one.
void QLumarinPreview::onAppFinished(int exitCode, bool crashed)
{
    if (m_finished)
        return;
    if (!m_timeouts.everConnected()) {
        fail(QLumarinExitStatus::AppFailedToStart,
             QStringLiteral("the app ended (%1) before it accepted the debug connection")
                 .arg(crashed ? QStringLiteral("crashed")
                              : QStringLiteral("status %1").arg(exitCode)));
        return;
    }
    // The other apps go on being served; only the one that ended is dropped.
    if (m_runSession && m_sessions.size() > 1) {
        // Printed before dropApp(), which clears m_runSession and with it the name used here.
        m_console->warning(crashed ? QStringLiteral("the app %1 crashed").arg(m_runSession->name())
                                   : QStringLiteral("the app %1 ended with status %2")
                                         .arg(m_runSession->name())
                                         .arg(exitCode));
        dropApp(m_runSession);
        return;
    }
    if (crashed || exitCode != 0) {
        fail(QLumarinExitStatus::AppFailed,
             crashed ? QStringLiteral("the app crashed")
                     : QStringLiteral("the app ended with status %1").arg(exitCode));
        return;
    }
    m_console->info(QStringLiteral("the app ended"));
    // An exit code of 0 does not settle the status by itself: m_reload, which was told of --once,
    // supplies it.
    quit(m_reload.statusWhenAppEnds());
}

void QLumarinPreview::onAppFailedToStart(const QString &message)
{
    fail(QLumarinExitStatus::AppFailedToStart, message);
}

QT_END_NAMESPACE
