#include "qlumarinpreview.h"

#include "qlumarinappbinary.h"
#include "qlumarinappprocess.h"
#include "qlumarinimportscan.h"
#include "qlumarinjsonconsole.h"
#include "qlumarinsession.h"
#include "qlumarinterminalconsole.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qdatastream.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qlocale.h>
#include <QtCore/qstandardpaths.h>
#include <QtNetwork/qtcpserver.h>

#include <algorithm>

#include <sys/stat.h>

QT_BEGIN_NAMESPACE

namespace {

// The service restarts its one-second statistics period when it shows a new scene.
const qint64 s_statisticsPeriodMs = 1000;

// No more is read for an app while this much it was sent has not gone out yet; one answer of
// any size may always start once the connection is below it.
const qint64 s_backlogBytes = 16 * 1024 * 1024;
// Files up to this size are read on the GUI thread: faster than a hand-over, and brief.
const qint64 s_inlineReadBytes = 256 * 1024;
const qint64 s_inlineFolderBytes = 4096;
// The longest the GUI thread reads and sends for one app before it sees to other events.
const int s_pumpSliceMs = 10;

// What reading a path costs: -1 for a folder or a large file (read elsewhere), else the bytes.
qint64 inlineReadCost(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0; // refused at once
    // A folder of one block (a few hundred entries at most) is listed as fast as a small file
    // is read; an import asks for one listing after another, each a round trip the app waits for.
    if (S_ISDIR(status.st_mode))
        return status.st_size <= s_inlineFolderBytes ? status.st_size : -1;
    if (S_ISREG(status.st_mode) && status.st_size > s_inlineReadBytes)
        return -1;
    return S_ISREG(status.st_mode) ? status.st_size : 0;
}

// Port 0 asks for a free one. Zero when the port cannot be had.
quint16 claimablePort(quint16 wanted)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, wanted))
        return 0;
    return probe.serverPort();
}

// The translation files the app would look for a locale, as QTranslator does: each of the
// locale's languages, then shorter and shorter at each "_" (qml_de_AT.qm, then qml_de.qm).
QStringList translationFiles(const QString &localeName)
{
    QStringList files;
    for (QString language : QLocale(localeName).uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        for (;;) {
            const QString file = QStringLiteral("qml_%1.qm").arg(language);
            if (!files.contains(file))
                files.append(file);
            const int underscore = language.lastIndexOf(QLatin1Char('_'));
            if (underscore <= 0)
                break;
            language.truncate(underscore);
        }
    }
    return files;
}

} // namespace

QLumarinPreview::QLumarinPreview(const QLumarinOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_console(options.json ? static_cast<QLumarinConsole *>(new QLumarinJsonConsole)
                             : new QLumarinTerminalConsole(options.verbose, &m_statistics)),
      m_once(options.once),
      m_keepState(options.keepState)
{
    connect(
        &m_watcher, &QLumarinWatcher::changed, this,
        [this](const QStringList &paths) {
            QSet<QString> seenExisting;
            for (const QString &path : paths) {
                if (!m_watcher.isMissing(path))
                    seenExisting.insert(path);
            }
            carryOut(m_policy.change(paths, seenExisting), m_sessions);
        },
        Qt::DirectConnection);
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(20000);
    connect(&m_connectTimeout, &QTimer::timeout, this, &QLumarinPreview::onConnectTimeout,
            Qt::DirectConnection);
    m_waitingHint.setSingleShot(true);
    m_waitingHint.setInterval(3000);
    connect(&m_waitingHint, &QTimer::timeout, this, &QLumarinPreview::onStillWaiting,
            Qt::DirectConnection);
    connect(
        &m_watcher, &QLumarinWatcher::limitReached, this,
        [this](const QString &message) { m_console->warning(message); }, Qt::DirectConnection);
    // Two: a large folder being read leaves the other for everything else.
    m_readers.setMaxThreadCount(2);
    m_overallTimeout.setSingleShot(true);
    connect(&m_overallTimeout, &QTimer::timeout, this, &QLumarinPreview::onOverallTimeout,
            Qt::DirectConnection);
    m_echoTimer.setSingleShot(true);
    connect(&m_echoTimer, &QTimer::timeout, this, &QLumarinPreview::expireEchoes,
            Qt::DirectConnection);
    m_clock.start();
}

QLumarinPreview::~QLumarinPreview()
{
    m_readers.clear();
    m_readers.waitForDone();
    qDeleteAll(m_sessions);
}

int QLumarinPreview::fail(int status, const QString &message)
{
    m_console->fatal(message);
    quit(status);
    return status;
}

void QLumarinPreview::quit(int status)
{
    if (m_finished)
        return;
    // What the app printed is shown, though its service's copy may not come any more.
    if (m_app)
        m_app->readPendingOutput();
    showReleasedLines(m_echo.setHolding(false));
    m_finished = true;
    for (QLumarinSession *session : qAsConst(m_sessions))
        session->stop();
    if (m_app) {
        m_app->disconnect(this);
        m_app->stop();
    }
    if (m_keyboard)
        m_keyboard->restoreTerminal();
    Q_EMIT finished(status);
}

bool QLumarinPreview::start()
{
    QString error;
    if (!m_policy.setUp(m_options, &error)) {
        fail(QLumarinExitStatus::MissingFile, error);
        return false;
    }

    if (m_options.mode == QLumarinOptions::Run && !startApp())
        return false;
    if (m_options.mode == QLumarinOptions::Connect) {
        QLumarinSession *session = addSession(m_options.host, m_options.port);
        session->setReconnecting(true);
        m_waitingHint.start();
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
    m_console->severalApps(m_sessions.size() > 1);

    m_keyboard.reset(new QLumarinKeyboard);
    connect(m_keyboard.data(), &QLumarinKeyboard::command, this, &QLumarinPreview::onCommand,
            Qt::DirectConnection);
    connect(m_keyboard.data(), &QLumarinKeyboard::prompting, this, &QLumarinPreview::onPrompting,
            Qt::DirectConnection);
    if (m_options.timeoutSeconds > 0)
        m_overallTimeout.start(m_options.timeoutSeconds * 1000);
    return true;
}

bool QLumarinPreview::startApp()
{
    QString program = m_options.program;
    if (program.isEmpty()) {
        program = QLumarinAppProcess::defaultHost();
        if (program.isEmpty()) {
            fail(QLumarinExitStatus::AppFailedToStart,
                 QStringLiteral("lumarin-host was not found beside %1; build it, or give your "
                                "app after --")
                     .arg(QCoreApplication::applicationFilePath()));
            return false;
        }
    }
    // This build's plugin and preload library are of its own Qt: an app of the other Qt could
    // not load the first and would have two Qts with the second.
    const QString executable
        = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    const int appQt = QLumarinAppBinary::qtMajorVersion(executable);
    if (appQt != 0 && appQt != QT_VERSION_MAJOR) {
        fail(QLumarinExitStatus::AppFailedToStart,
             QStringLiteral("%1 is a Qt %2 app, and %3 previews Qt %4 apps: preview it with %5")
                 .arg(program)
                 .arg(appQt)
                 .arg(QLumarinAppBinary::clientFor(QT_VERSION_MAJOR))
                 .arg(QT_VERSION_MAJOR)
                 .arg(QLumarinAppBinary::clientFor(appQt)));
        return false;
    }
    const quint16 port = claimablePort(m_options.port);
    if (port == 0) {
        if (m_options.port != 0) {
            fail(QLumarinExitStatus::PortInUse,
                 QStringLiteral("port %1 is already in use; choose another with --port, or "
                                "leave it out to use a free one")
                     .arg(m_options.port));
        } else {
            fail(QLumarinExitStatus::PortInUse, QStringLiteral("no free port on this machine"));
        }
        return false;
    }

    m_app.reset(new QLumarinAppProcess);
    connect(m_app.data(), &QLumarinAppProcess::outputLine, this, &QLumarinPreview::onAppOutput,
            Qt::DirectConnection);
    connect(m_app.data(), &QLumarinAppProcess::ended, this, &QLumarinPreview::onAppFinished,
            Qt::DirectConnection);
    connect(m_app.data(), &QLumarinAppProcess::failedToStart, this,
            &QLumarinPreview::onAppFailedToStart, Qt::DirectConnection);
    m_app->setImportPaths(m_options.importPaths);
    m_app->start(program, m_options.arguments, port);
    if (m_finished)
        return false;

    QLumarinSession *session = addSession(QStringLiteral("127.0.0.1"), port);
    // The app is starting: look often (its line saying that it listens usually comes first);
    // a dropped connection is tried again while it lives.
    session->setRetryDelays(10, 250);
    session->setReconnecting(true);
    m_runSession = session;
    m_console->info(QStringLiteral("starting %1 on port %2 (serving %3)")
                        .arg(QFileInfo(program).fileName())
                        .arg(port)
                        .arg(m_policy.fileServer().roots().join(QLatin1String(", "))));
    if (QLumarinAppProcess::runsOffscreen())
        m_console->info(QStringLiteral("no display found: the app runs offscreen"));
    session->start();
    m_connectTimeout.start();
    return true;
}

QLumarinSession *QLumarinPreview::addSession(const QString &host, quint16 port)
{
    auto *session = new QLumarinSession(host, port);
    m_sessions.append(session);
    connect(
        session, &QLumarinSession::connected, this, [this, session] { onConnected(session); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::disconnected, this, [this, session] { onDisconnected(session); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::serviceMissing, this,
        [this, session] { onServiceMissing(session); }, Qt::DirectConnection);
    connect(
        session, &QLumarinSession::requested, this,
        [this, session](const QString &path) { enqueueRequest(session, path); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::bytesWritten, this, [this, session] { pump(session); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::errorReported, this,
        [this, session](const QString &message) { onAppError(session, message); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::statisticsReceived, this,
        [this, session](const FpsInfo &info) { onStatistics(session, info); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::consoleMessage, this,
        [this, session](const QLumarinConsoleMessage &message) {
            onConsoleMessage(session, message);
        },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::sceneShown, this,
        [this, session](const QLumarinSceneReport &report) { onSceneShown(session, report); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::stateKept, this,
        [this, session](const QLumarinStateKept &report) { m_stateKept.insert(session, report); },
        Qt::DirectConnection);
    connect(
        session, &QLumarinSession::extensionMissing, this,
        [this, session] { onExtensionMissing(session); }, Qt::DirectConnection);
    connect(session, &QLumarinSession::malformedPacket, this, &QLumarinPreview::onMalformedPacket,
            Qt::DirectConnection);
    return session;
}

QList<QLumarinDebugClient *> QLumarinPreview::clients() const
{
    QList<QLumarinDebugClient *> result;
    for (QLumarinSession *session : m_sessions) {
        if (QLumarinDebugClient *client = session->client())
            result.append(client);
    }
    return result;
}

void QLumarinPreview::onConnected(QLumarinSession *session)
{
    QLumarinDebugClient *client = session->client();
    if (!client)
        return;
    m_everConnected = true;
    m_connectTimeout.stop();
    m_waitingHint.stop();
    m_console->connected(session->name());
    // First, so that everything the load prints and shows is reported; a service without the
    // extension answers with an Error and the rest comes the old way. A new connection starts
    // with no state kept in the app: the scene starts afresh.
    client->sendSubscribe(subscription());
    m_stateKept.remove(session);
    updateEchoFilter();
    // An app that is reached again may still hold files as they were before; the app that run
    // has just started holds none.
    if (session != m_runSession || session->connectionCount() > 1)
        client->sendClearCache();
    if (session == m_runSession && m_app)
        carryOut(m_policy.refuseAhead(m_app->ownFolders()), { session });
    client->sendLoad(m_policy.mainUrl());
    // With its disk cache warm from an earlier run, the app compiles nothing and would wait
    // for little but one listing after another: they go while it asks for the main file. After
    // the Load, which makes the main file the active URL: a .qml file before it would be
    // loaded instead.
    QLumarinImportScan::planAhead(&m_policy, [this, session](QLumarinServingPolicy::Plan plan) {
        carryOut(std::move(plan), { session });
    });
    m_reloadClock.start();
    m_backlogs.remove(session);
    m_reloadClientMs = 0;
    if (m_options.push)
        startPush(session);
    if (!qFuzzyCompare(m_zoom, 1.0))
        client->sendZoom(m_zoom);
}

void QLumarinPreview::onDisconnected(QLumarinSession *session)
{
    // Ending the preview closes the connection on purpose.
    if (m_finished) {
        m_console->disconnectedOnQuit(session->name());
        return;
    }
    m_backlogs.remove(session);
    m_stateKept.remove(session);
    QString reason = QStringLiteral("connection closed");
    if (session != m_runSession)
        reason += QStringLiteral("; reconnecting");
    m_statistics.forget(session->name());
    m_console->disconnected(session->name(), reason);
    updateEchoFilter();
}

void QLumarinPreview::onServiceMissing(QLumarinSession *session)
{
    // The connection speaks the lower of the two Qts' stream versions: below this program's
    // own, the app is built against an older Qt, whose plugin this build does not provide.
    const int stream = session->dataStreamVersion();
    if (stream > 0 && stream < QDataStream::Qt_DefaultCompiledVersion && QT_VERSION_MAJOR > 5) {
        fail(QLumarinExitStatus::ServiceMissing,
             QStringLiteral("the app at %1 is a Qt 5 app, and %2 previews Qt %3 apps: preview it "
                            "with %4")
                 .arg(session->name(), QLumarinAppBinary::clientFor(QT_VERSION_MAJOR))
                 .arg(QT_VERSION_MAJOR)
                 .arg(QLumarinAppBinary::clientFor(5)));
        return;
    }
    fail(QLumarinExitStatus::ServiceMissing,
         QStringLiteral("the app at %1 has no Lumarin service: the qmldbg_lumarin plugin was "
                        "not found (install it into Qt's qmltooling folder, or point "
                        "QT_PLUGIN_PATH at its plugins folder)")
             .arg(session->name()));
}

void QLumarinPreview::enqueueRequest(QLumarinSession *session, const QString &path)
{
    m_backlogs[session].requests.enqueue(m_policy.prepareRequest(path));
    pump(session);
}

void QLumarinPreview::startPush(QLumarinSession *session)
{
    // The walk reads every folder below the roots: a reader thread's work.
    const QLumarinFileServer server = m_policy.fileServer();
    const QLumarinIgnorePatterns ignored = m_policy.ignorePatterns();
    const QPointer<QLumarinDebugClient> client = session->client();
    const QPointer<QLumarinSession> guard = session;
    m_readers.start([this, server, ignored, client, guard] {
        const QStringList paths = QLumarinServingPolicy::pushablePaths(server, ignored);
        QMetaObject::invokeMethod(
            this,
            [this, paths, client, guard] {
                if (!guard || !client || guard->client() != client)
                    return;
                Backlog &backlog = m_backlogs[guard.data()];
                for (const QString &path : paths)
                    backlog.pushes.enqueue(path);
                pump(guard.data());
            },
            Qt::QueuedConnection);
    });
}

void QLumarinPreview::pump(QLumarinSession *session)
{
    const auto found = m_backlogs.find(session);
    if (found == m_backlogs.end() || m_finished)
        return;
    Backlog &backlog = *found;
    if (!session->client()) {
        m_backlogs.erase(found);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (!backlog.requests.isEmpty() || !backlog.pushes.isEmpty()) {
        if (slice.elapsed() >= s_pumpSliceMs) {
            if (!backlog.pumpScheduled) {
                backlog.pumpScheduled = true;
                const QPointer<QLumarinSession> guard = session;
                QTimer::singleShot(0, this, [this, guard] {
                    if (!guard)
                        return;
                    const auto again = m_backlogs.find(guard.data());
                    if (again != m_backlogs.end()) {
                        again->pumpScheduled = false;
                        pump(guard.data());
                    }
                });
            }
            return;
        }
        // Requests first: the app waits for them; pushed files only save it a round trip.
        const bool request = !backlog.requests.isEmpty();
        const QString path = request ? backlog.requests.head().localPath : backlog.pushes.head();
        const qint64 cost = inlineReadCost(path);
        const qint64 unsent = session->unsentBytes();
        const qint64 size = cost >= 0 ? cost : qMax<qint64>(0, QLumarinFileServer::fileSize(path));
        const bool fits = unsent + backlog.readingBytes + size <= s_backlogBytes
            || (backlog.reading == 0 && unsent <= s_backlogBytes);
        if (!fits)
            return; // resumed when bytes go out or a read ends
        QLumarinServingPolicy::Reading reading
            = request ? backlog.requests.dequeue() : m_policy.preparePush(backlog.pushes.dequeue());
        if (cost < 0) {
            readElsewhere(session, std::move(reading), size);
            continue;
        }
        QLumarinServingPolicy::read(&reading, m_policy.fileServer());
        finishReading(session, std::move(reading));
        if (!m_backlogs.contains(session))
            return; // the plan ended the preview or the connection
    }
}

void QLumarinPreview::readElsewhere(QLumarinSession *session,
                                    QLumarinServingPolicy::Reading reading, qint64 bytes)
{
    Backlog &backlog = m_backlogs[session];
    ++backlog.reading;
    backlog.readingBytes += bytes;
    const QLumarinFileServer server = m_policy.fileServer();
    const QPointer<QLumarinDebugClient> client = session->client();
    const QPointer<QLumarinSession> guard = session;
    m_readers.start([this, server, reading, bytes, client, guard]() mutable {
        QLumarinServingPolicy::read(&reading, server);
        // Moved on, so that nothing here holds the contents once they are sent.
        QMetaObject::invokeMethod(
            this,
            [this, reading = std::move(reading), bytes, client, guard]() mutable {
                if (!guard || !client || guard->client() != client)
                    return;
                const auto found = m_backlogs.find(guard.data());
                if (found == m_backlogs.end())
                    return;
                --found->reading;
                found->readingBytes -= bytes;
                finishReading(guard.data(), std::move(reading));
                pump(guard.data());
            },
            Qt::QueuedConnection);
    });
}

void QLumarinPreview::finishReading(QLumarinSession *session,
                                    QLumarinServingPolicy::Reading reading)
{
    QLumarinServingPolicy::Plan plan;
    if (!m_policy.finish(reading, &plan)) {
        // A file changed on disk while it was read: read it again, first.
        Backlog &backlog = m_backlogs[session];
        if (reading.pushed)
            backlog.pushes.prepend(reading.localPath);
        else
            backlog.requests.prepend(m_policy.prepareRequest(reading.appPath));
        return;
    }
    reading.items.clear(); // the plan holds the contents now, and lets go of them once sent
    carryOut(std::move(plan), { session });
}

void QLumarinPreview::carryOut(QLumarinServingPolicy::Plan plan,
                               const QList<QLumarinSession *> &apps)
{
    using Message = QLumarinServingPolicy::Message;
    for (const Message &message : qAsConst(plan.messages)) {
        switch (message.kind) {
        case Message::Info:
            m_console->info(message.text);
            break;
        case Message::Warning:
            m_console->warning(message.text);
            break;
        case Message::SyntaxErrors:
            m_console->syntaxErrors(message.problems);
            break;
        }
    }
    for (QLumarinServingPolicy::Send &send : plan.sends) {
        bool sent = false;
        for (int i = 0; i < apps.size(); ++i)
            sent = deliver(apps.at(i), send, i == apps.size() - 1) || sent;
        if (sent && send.watch) {
            if (send.answer.kind == QLumarinProtocol::Directory)
                m_watcher.watchDirectory(send.localPath, send.answer.stamp);
            else
                m_watcher.watchFile(send.localPath, send.answer.stamp);
        }
        m_console->filesServed(m_watcher.watchedCount());
    }
    for (const QString &path : qAsConst(plan.watch))
        m_watcher.watchFile(path);
    if (!plan.reload.isEmpty() || !plan.deleted.isEmpty())
        reloadAll(plan.reload, plan.deleted);
}

bool QLumarinPreview::deliver(QLumarinSession *session, QLumarinServingPolicy::Send &send,
                              bool last)
{
    QLumarinDebugClient *client = session->client();
    if (!client)
        return false;
    QLumarinFileServer::Answer &answer = send.answer;
    switch (answer.kind) {
    case QLumarinProtocol::File: {
        const int size = answer.contents.size();
        if (last)
            client->sendFile(send.appPath, std::move(answer.contents));
        else
            client->sendFile(send.appPath, answer.contents);
        m_console->served(send.appPath, QLumarinConsole::Served::File, size, QString(),
                          send.pushed);
        break;
    }
    case QLumarinProtocol::Directory:
        client->sendDirectory(send.appPath, answer.entries);
        m_console->served(send.appPath, QLumarinConsole::Served::Directory, answer.entries.size(),
                          QString(), send.pushed);
        break;
    default:
        client->sendError(send.appPath);
        m_console->served(send.appPath, QLumarinConsole::Served::Refused, 0, answer.reason,
                          send.pushed);
        break;
    }
    return true;
}

void QLumarinPreview::reloadAll(const QStringList &changed, const QStringList &deleted)
{
    m_console->reloading(changed, deleted, QLumarinConsole::ReloadCause::Save);
    m_reloadClientMs = m_watcher.changeAge();
    m_reloadClock.start();
    for (QLumarinDebugClient *client : clients())
        client->sendLoad(QUrl());
}

void QLumarinPreview::onAppError(QLumarinSession *session, const QString &message)
{
    for (QLumarinAppMessage error : QLumarinAppMessage::errorsIn(message))
        reportAppError(session, &error);
}

void QLumarinPreview::reportAppError(QLumarinSession *session, QLumarinAppMessage *error)
{
    // With scene reports the reload's time and the end of --once come with the report.
    const bool reportsScenes = session->extension() != QLumarinSession::Extension::Absent;
    if (m_reloadClock.isValid() && !reportsScenes) {
        m_console->reloaded(m_reloadClock.elapsed());
        m_reloadClock.invalidate();
    }
    error->localize(m_policy.pathMap());
    m_console->appError(session->name(), *error);
    if (reportsScenes)
        m_once.noteError(session);
    else if (m_once.endsOnAppError())
        quit(QLumarinExitStatus::AppReportedError);
}

void QLumarinPreview::onConsoleMessage(QLumarinSession *session,
                                       const QLumarinConsoleMessage &message)
{
    const QStringList lines = message.text.isNull() ? QStringList() : message.lines();
    if (session == m_runSession && m_app) {
        // The app printed the message before its service sent it: read that copy first.
        m_app->readPendingOutput();
        showReleasedLines(m_echo.delivered(lines, message.dropped, m_clock.elapsed()));
    }
    if (message.dropped > 0) {
        const QString name
            = m_sessions.size() > 1 ? QStringLiteral("[%1] ").arg(session->name()) : QString();
        m_console->warning(name + QStringLiteral("%1 messages dropped").arg(message.dropped));
    }
    for (const QString &line : lines)
        showAppLine(session, line, true);
}

void QLumarinPreview::onSceneShown(QLumarinSession *session, const QLumarinSceneReport &report)
{
    QLumarinConsole::Shown shown;
    shown.url = report.url;
    shown.ok = report.ok;
    shown.appMilliseconds = double(report.microseconds) / 1000.0;
    switch (report.path) {
    case QLumarinProtocol::FullReload:
        shown.path = QStringLiteral("full");
        break;
    case QLumarinProtocol::PartialReload:
        shown.path = QStringLiteral("partial");
        break;
    case QLumarinProtocol::NothingCompiled:
        shown.path = QStringLiteral("none");
        break;
    default:
        break;
    }
    shown.milliseconds = double(m_reloadClientMs) + shown.appMilliseconds;
    const auto kept = m_stateKept.find(session);
    if (kept != m_stateKept.end()) {
        shown.stateReported = true;
        shown.kept = kept->kept;
        shown.skipped = kept->skipped;
        m_stateKept.erase(kept);
    }
    m_reloadClock.invalidate();
    m_console->shown(session->name(), shown);
    const int status = m_once.sceneShown(session, report.ok, m_sessions.size());
    if (status >= 0) {
        m_console->info(
            report.ok
                ? QStringLiteral("rendered the scene in %1 ms").arg(qRound64(shown.milliseconds))
                : QStringLiteral("the scene failed"));
        quit(status);
    }
}

quint32 QLumarinPreview::subscription() const
{
    // Every change goes to the apps before the Load that follows it, so an app may compile
    // only what changed; every listing sent is a folder's whole listing, so one sent ahead of
    // the app's asking spares it a Request for each name the folder lacks too.
    quint32 flags = QLumarinProtocol::ConsoleMessages | QLumarinProtocol::SceneShownReports
        | QLumarinProtocol::ReloadChanges | QLumarinProtocol::CompleteListings;
    if (m_keepState)
        flags |= QLumarinProtocol::KeepState;
    return flags;
}

void QLumarinPreview::onExtensionMissing(QLumarinSession *session)
{
    updateEchoFilter();
    if (session != m_runSession) {
        m_console->info(QStringLiteral("the service of %1 does not forward the app's output: "
                                       "it shows only where the app runs")
                            .arg(session->name()));
    }
}

void QLumarinPreview::showAppLine(QLumarinSession *session, const QString &line, bool standardError)
{
    // The engine's warnings that name a place in a file (a binding to a missing property, a
    // ReferenceError, a type a Loader cannot make) are errors in the scene, like those the
    // service reports.
    QLumarinAppMessage message = QLumarinAppMessage::classify(line);
    if (message.isError && session) {
        reportAppError(session, &message);
        return;
    }
    m_console->appOutput(line, standardError);
}

void QLumarinPreview::updateEchoFilter()
{
    const bool holding = m_runSession && m_runSession->isConnected()
        && m_runSession->extension() != QLumarinSession::Extension::Absent;
    if (holding != m_echo.isHolding())
        showReleasedLines(m_echo.setHolding(holding));
}

void QLumarinPreview::showReleasedLines(const QStringList &lines)
{
    for (const QString &line : lines)
        showAppLine(m_runSession, line, true);
    const qint64 next = m_echo.nextExpiry();
    if (next < 0)
        m_echoTimer.stop();
    else
        m_echoTimer.start(int(qMax<qint64>(0, next - m_clock.elapsed())));
}

void QLumarinPreview::expireEchoes()
{
    showReleasedLines(m_echo.expire(m_clock.elapsed()));
}

void QLumarinPreview::onMalformedPacket(const QByteArray &packet)
{
    m_console->warning(QStringLiteral("ignored a packet this client does not understand (%1 bytes, "
                                      "kind %2)")
                           .arg(packet.size())
                           .arg(packet.isEmpty() ? -1 : int(qint8(packet.at(0)))));
}

void QLumarinPreview::onStatistics(QLumarinSession *session, const FpsInfo &info)
{
    const bool reportsScenes = session->extension() != QLumarinSession::Extension::Absent;
    if (m_reloadClock.isValid() && !reportsScenes) {
        m_console->reloaded(qMax<qint64>(0, m_reloadClock.elapsed() - s_statisticsPeriodMs));
        m_reloadClock.invalidate();
    }
    m_statistics.record(session->name(), info);
    m_console->statistics(session->name(), info);
    if (reportsScenes)
        return;
    if (m_once.framesRendered(session, info.renderCount, m_sessions.size())) {
        m_console->info(QStringLiteral("rendered %1 frames").arg(info.renderCount));
        quit(QLumarinExitStatus::Success);
    }
}

void QLumarinPreview::onCommand(QLumarinKeyboard::Command command, const QString &argument)
{
    const QList<QLumarinDebugClient *> targets = clients();
    switch (command) {
    case QLumarinKeyboard::Rerun:
        m_console->info(QStringLiteral("rerun"));
        m_console->reloading(QStringList(), QStringList(), QLumarinConsole::ReloadCause::Rerun);
        m_reloadClientMs = 0;
        m_reloadClock.start();
        for (QLumarinDebugClient *client : targets)
            client->sendRerun();
        return;
    case QLumarinKeyboard::Reload:
        m_console->info(QStringLiteral("clearing the app's caches and reloading"));
        m_console->reloading(QStringList(), QStringList(),
                             QLumarinConsole::ReloadCause::ClearCaches);
        m_reloadClientMs = 0;
        m_reloadClock.start();
        // ClearCache also drops the state the app keeps: the scene starts afresh.
        for (QLumarinDebugClient *client : targets) {
            client->sendClearCache();
            client->sendLoad(QUrl());
        }
        return;
    case QLumarinKeyboard::ToggleKeepState:
        m_keepState = !m_keepState;
        m_console->info(QStringLiteral("keeping the scene's state across reloads: %1")
                            .arg(m_keepState ? QStringLiteral("on") : QStringLiteral("off")));
        // A later Subscribe replaces the flags; an app without the extension is left alone.
        for (QLumarinSession *session : qAsConst(m_sessions)) {
            QLumarinDebugClient *client = session->client();
            if (client && session->extension() != QLumarinSession::Extension::Absent)
                client->sendSubscribe(subscription());
        }
        return;
    case QLumarinKeyboard::ZoomIn:
    case QLumarinKeyboard::ZoomOut:
    case QLumarinKeyboard::ZoomReset:
        if (command == QLumarinKeyboard::ZoomIn)
            m_zoom = qMin(m_zoom * 1.25, 8.0);
        else if (command == QLumarinKeyboard::ZoomOut)
            m_zoom = qMax(m_zoom / 1.25, 0.125);
        else
            m_zoom = 1.0;
        m_console->info(QStringLiteral("zoom %1").arg(m_zoom, 0, 'g', 3));
        for (QLumarinDebugClient *client : targets)
            client->sendZoom(m_zoom);
        return;
    case QLumarinKeyboard::Language:
        m_console->info(argument.isEmpty() ? QStringLiteral("language: the app's default")
                                           : QStringLiteral("language: %1").arg(argument));
        if (!argument.isEmpty()) {
            const QDir i18n(QFileInfo(m_policy.mainFile()).path() + QLatin1String("/i18n"));
            const QStringList files = translationFiles(argument);
            if (std::none_of(files.cbegin(), files.cend(),
                             [&](const QString &file) { return i18n.exists(file); })
                && !i18n.exists(QStringLiteral("qml.qm"))) {
                m_console->warning(
                    QStringLiteral("no translation for %1: neither %2 in %3")
                        .arg(argument, files.join(QLatin1String(" nor ")), i18n.path()));
            }
        }
        // The app looks for translations in the context's local path followed by "/i18n":
        // the main file's folder makes that the i18n folder beside the main file.
        for (QLumarinDebugClient *client : targets) {
            client->sendLanguage(
                QUrl::fromLocalFile(QFileInfo(m_policy.mainUrl().toLocalFile()).path()), argument);
        }
        return;
    case QLumarinKeyboard::Quit:
        quit(QLumarinExitStatus::Success);
        return;
    }
}

void QLumarinPreview::onPrompting(const QString &answer)
{
    m_console->prompt(QStringLiteral("locale (such as de_DE, empty for the default): "), answer);
}

void QLumarinPreview::onAppOutput(const QString &line, bool standardError)
{
    // Qt's debug server says when it listens: no need to wait for the next attempt.
    if (m_runSession && !m_runSession->isConnected()
        && line.startsWith(QLatin1String("QML Debugger: Waiting for connection on port")))
        m_runSession->attemptNow();
    if (standardError)
        showReleasedLines(m_echo.standardErrorLine(line, m_clock.elapsed()));
    else
        showAppLine(m_runSession, line, false);
    // Qt's debug server says so when another program took the port after it was chosen.
    if (!m_everConnected && line.contains(QLatin1String("Unable to listen to port"))) {
        fail(QLumarinExitStatus::PortInUse,
             QStringLiteral("the app could not listen on port %1: it is already in use")
                 .arg(m_sessions.isEmpty() ? 0 : m_sessions.first()->port()));
    }
}

void QLumarinPreview::onAppFinished(int exitCode, bool crashed)
{
    if (m_finished)
        return;
    if (!m_everConnected) {
        fail(QLumarinExitStatus::AppFailedToStart,
             QStringLiteral("the app ended (%1) before it accepted the debug connection")
                 .arg(crashed ? QStringLiteral("crashed")
                              : QStringLiteral("status %1").arg(exitCode)));
        return;
    }
    // The other apps go on being served; only the one that ended is dropped.
    if (m_runSession && m_sessions.size() > 1) {
        m_console->warning(crashed ? QStringLiteral("the app %1 crashed").arg(m_runSession->name())
                                   : QStringLiteral("the app %1 ended with status %2")
                                         .arg(m_runSession->name())
                                         .arg(exitCode));
        m_sessions.removeOne(m_runSession);
        m_stateKept.remove(m_runSession);
        m_once.forget(m_runSession);
        m_runSession->disconnect(this);
        m_runSession->stop();
        m_runSession->deleteLater();
        m_runSession = nullptr;
        return;
    }
    if (crashed || exitCode != 0) {
        fail(QLumarinExitStatus::AppFailed,
             crashed ? QStringLiteral("the app crashed")
                     : QStringLiteral("the app ended with status %1").arg(exitCode));
        return;
    }
    m_console->info(QStringLiteral("the app ended"));
    quit(m_once.statusWhenAppEnds());
}

void QLumarinPreview::onAppFailedToStart(const QString &message)
{
    fail(QLumarinExitStatus::AppFailedToStart, message);
}

void QLumarinPreview::onStillWaiting()
{
    m_console->info(QStringLiteral("still waiting for the app on port %1; start it with "
                                   "-qmljsdebugger=port:%1,host:127.0.0.1,block,services:Lumarin")
                        .arg(m_options.port));
}

void QLumarinPreview::onOverallTimeout()
{
    fail(QLumarinExitStatus::TimedOut,
         QStringLiteral("gave up after %1 s").arg(m_options.timeoutSeconds));
}

void QLumarinPreview::onConnectTimeout()
{
    if (m_everConnected)
        return;
    fail(QLumarinExitStatus::ConnectionFailed,
         QStringLiteral("the app did not accept the debug connection on port %1 within %2 s; "
                        "is QML debugging enabled in it?")
             .arg(m_sessions.isEmpty() ? 0 : m_sessions.first()->port())
             .arg(m_connectTimeout.interval() / 1000));
}

QT_END_NAMESPACE
