#include "qlumarinpreview.h"

#include "qlumarinappprocess.h"
#include "qlumarinjsonconsole.h"
#include "qlumarinsession.h"
#include "qlumarinsyntaxcheck.h"
#include "qlumarinterminalconsole.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qcryptographichash.h>
#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qregularexpression.h>
#include <QtNetwork/qtcpserver.h>

QT_BEGIN_NAMESPACE

namespace {

const qint64 s_pushSizeCap = 8 * 1024 * 1024;
const qint64 s_folderFileSizeCap = 256 * 1024;
// The service restarts its one-second statistics period when it shows a new scene.
const qint64 s_statisticsPeriodMs = 1000;

QByteArray digest(const QLumarinFileServer::Answer &answer)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(answer.kind == QLumarinProtocol::File ? "f" : "d", 1);
    if (answer.kind == QLumarinProtocol::File)
        hash.addData(answer.contents);
    else
        hash.addData(answer.entries.join(QLatin1Char('\n')).toUtf8());
    return hash.result();
}

// Port 0 asks for a free one. Zero when the port cannot be had.
quint16 claimablePort(quint16 wanted)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, wanted))
        return 0;
    return probe.serverPort();
}

} // namespace

QLumarinPreview::QLumarinPreview(const QLumarinOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_console(options.json ? static_cast<QLumarinConsole *>(new QLumarinJsonConsole)
                             : new QLumarinTerminalConsole(options.verbose, &m_statistics))
{
    connect(&m_watcher, &QLumarinWatcher::changed, this, &QLumarinPreview::onFilesChanged,
            Qt::DirectConnection);
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(20000);
    connect(&m_connectTimeout, &QTimer::timeout, this, &QLumarinPreview::onConnectTimeout,
            Qt::DirectConnection);
    m_waitingHint.setSingleShot(true);
    m_waitingHint.setInterval(3000);
    connect(&m_waitingHint, &QTimer::timeout, this, &QLumarinPreview::onStillWaiting,
            Qt::DirectConnection);
    m_overallTimeout.setSingleShot(true);
    connect(&m_overallTimeout, &QTimer::timeout, this, &QLumarinPreview::onOverallTimeout,
            Qt::DirectConnection);
}

QLumarinPreview::~QLumarinPreview()
{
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

bool QLumarinPreview::prepareFiles()
{
    QString error;
    for (const QLumarinOptions::Map &mapping : qAsConst(m_options.maps)) {
        if (!m_map.add(mapping.appPrefix, mapping.localDir, QDir::currentPath(), &error)) {
            fail(QLumarinExitStatus::MissingFile, error);
            return false;
        }
    }
    // The main file may be named as the app knows it (qrc:/qml/main.qml).
    QString mainFile = m_options.mainFile;
    if (mainFile.startsWith(QLatin1String("qrc:")) || mainFile.startsWith(QLatin1String(":/"))) {
        const QString local = m_map.toLocal(QLumarinPathMap::normalizedAppPath(mainFile));
        if (!local.isEmpty())
            mainFile = local;
    }
    const QFileInfo main(mainFile);
    if (!main.isFile() || !main.isReadable()) {
        fail(QLumarinExitStatus::MissingFile,
             main.exists() ? QStringLiteral("cannot read the main file %1").arg(m_options.mainFile)
                           : QStringLiteral("main file not found: %1").arg(m_options.mainFile));
        return false;
    }
    m_server.addRoot(main.canonicalPath());
    for (const QString &importPath : qAsConst(m_options.importPaths)) {
        if (!m_server.addRoot(importPath, &error)) {
            fail(QLumarinExitStatus::MissingFile, error);
            return false;
        }
    }
    for (const QString &pattern : qAsConst(m_options.ignorePatterns))
        m_ignored.append(
            QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
    // Mapped folders obey the rules of roots: the map only translates names.
    for (const QLumarinPathMap::Mapping &mapping : m_map.mappings())
        m_server.addRoot(mapping.localDir);
    for (const QString &root : qAsConst(m_options.roots)) {
        if (!m_server.addRoot(root, &error)) {
            fail(QLumarinExitStatus::MissingFile, error);
            return false;
        }
    }
    m_mainUrl = QUrl::fromLocalFile(main.canonicalFilePath());
    const QString mainAppPath = m_map.toApp(main.canonicalFilePath());
    if (mainAppPath.startsWith(QLatin1Char(':')))
        m_mainUrl = QUrl(QLatin1String("qrc") + mainAppPath);
    else if (!mainAppPath.isEmpty())
        m_mainUrl = QUrl::fromLocalFile(mainAppPath);
    return true;
}

bool QLumarinPreview::start()
{
    if (!prepareFiles())
        return false;

    if (m_options.mode == QLumarinOptions::Run && !startApp())
        return false;
    if (m_options.mode == QLumarinOptions::Connect) {
        QLumarinSession *session = addSession(m_options.host, m_options.port);
        session->setReconnecting(true);
        m_waitingHint.start();
        m_console->info(QStringLiteral("connecting to %1 (serving %2)")
                            .arg(session->name(), m_server.roots().join(QLatin1String(", "))));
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
    // The app is starting: look often; a dropped connection is tried again while it lives.
    session->setMaximumRetryDelay(250);
    session->setReconnecting(true);
    m_runSession = session;
    m_console->info(QStringLiteral("starting %1 on port %2 (serving %3)")
                        .arg(QFileInfo(program).fileName())
                        .arg(port)
                        .arg(m_server.roots().join(QLatin1String(", "))));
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
    connect(session, &QLumarinSession::connected, this, &QLumarinPreview::onConnected,
            Qt::DirectConnection);
    connect(session, &QLumarinSession::disconnected, this, &QLumarinPreview::onDisconnected,
            Qt::DirectConnection);
    connect(session, &QLumarinSession::serviceMissing, this, &QLumarinPreview::onServiceMissing,
            Qt::DirectConnection);
    connect(session, &QLumarinSession::requested, this, &QLumarinPreview::onRequested,
            Qt::DirectConnection);
    connect(session, &QLumarinSession::errorReported, this, &QLumarinPreview::onAppError,
            Qt::DirectConnection);
    connect(session, &QLumarinSession::statisticsReceived, this, &QLumarinPreview::onStatistics,
            Qt::DirectConnection);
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

void QLumarinPreview::onConnected()
{
    auto *session = qobject_cast<QLumarinSession *>(sender());
    if (!session || !session->client())
        return;
    m_everConnected = true;
    m_connectTimeout.stop();
    m_waitingHint.stop();
    m_console->connected(session->name());
    QLumarinDebugClient *client = session->client();
    // An app that is reached again may still hold files as they were before.
    client->sendClearCache();
    client->sendLoad(m_mainUrl);
    m_reloadClock.start();
    if (m_options.push)
        push(session);
    if (!qFuzzyCompare(m_zoom, 1.0))
        client->sendZoom(m_zoom);
}

void QLumarinPreview::onDisconnected()
{
    auto *session = qobject_cast<QLumarinSession *>(sender());
    if (!session)
        return;
    // Ending the preview closes the connection on purpose: only events need to know.
    if (m_finished) {
        m_console->disconnectedOnQuit(session->name());
        return;
    }
    QString reason = QStringLiteral("connection closed");
    if (session != m_runSession)
        reason += QStringLiteral("; reconnecting");
    m_statistics.forget(session->name());
    m_console->disconnected(session->name(), reason);
}

void QLumarinPreview::onServiceMissing()
{
    auto *session = qobject_cast<QLumarinSession *>(sender());
    fail(QLumarinExitStatus::ServiceMissing,
         QStringLiteral("the app at %1 has no Lumarin service: the qmldbg_lumarin plugin was "
                        "not found (install it into Qt's qmltooling folder, or point "
                        "QT_PLUGIN_PATH at its plugins folder)")
             .arg(session ? session->name() : QString()));
}

void QLumarinPreview::onRequested(const QString &path)
{
    auto *session = qobject_cast<QLumarinSession *>(sender());
    if (!session)
        return;
    const QString local = m_map.toLocal(path);
    if (!local.isEmpty()) {
        m_appPaths.insert(local, path);
        answerRequest(session, local, path);
        return;
    }
    // A folder above a mapped prefix: like one above a root, it lists the way there only.
    const QStringList toward = m_map.namesTowardPrefixes(path);
    if (!toward.isEmpty()) {
        QLumarinFileServer::Answer answer = m_server.answer(path);
        if (answer.kind != QLumarinProtocol::Directory)
            answer = QLumarinFileServer::Answer { QLumarinProtocol::Directory, {}, {}, {} };
        for (const QString &name : toward) {
            if (!answer.entries.contains(name))
                answer.entries.append(name);
        }
        send(session, path, answer, false, path);
        return;
    }
    answerRequest(session, path, path);
}

void QLumarinPreview::answerRequest(QLumarinSession *session, const QString &localPath,
                                    const QString &appPath)
{
    const QLumarinFileServer::Answer answer = m_server.answer(localPath);
    send(session, localPath, answer, false, appPath);
    if (answer.kind != QLumarinProtocol::Directory || !m_server.isInsideRoot(localPath))
        return;
    // An app lists a folder before it reads from it (a QML import reads the qmldir and every
    // component next): its files go along at once, instead of one round trip each.
    for (const QString &name : answer.entries) {
        const QString file = localPath + QLatin1Char('/') + name;
        const QFileInfo info(file);
        if (!info.isFile() || info.size() > s_folderFileSizeCap)
            continue;
        const QLumarinFileServer::Answer contents = m_server.answer(file);
        if (contents.kind != QLumarinProtocol::File)
            continue;
        const QString appFile = appPath + QLatin1Char('/') + name;
        if (appFile != file)
            m_appPaths.insert(file, appFile);
        send(session, file, contents, true, appFile);
    }
}

QString QLumarinPreview::appPathOf(const QString &localPath) const
{
    const QString asked = m_appPaths.value(localPath);
    if (!asked.isEmpty())
        return asked;
    const QString mapped = m_map.toApp(localPath);
    return mapped.isEmpty() ? localPath : mapped;
}

bool QLumarinPreview::isIgnored(const QString &localPath) const
{
    if (m_ignored.isEmpty())
        return false;
    const QString name = localPath.section(QLatin1Char('/'), -1);
    for (const QString &root : m_server.roots()) {
        if (!localPath.startsWith(root + QLatin1Char('/')))
            continue;
        const QString relative = localPath.mid(root.size() + 1);
        for (const QRegularExpression &pattern : m_ignored) {
            if (pattern.match(relative).hasMatch() || pattern.match(name).hasMatch())
                return true;
        }
    }
    return false;
}

QString QLumarinPreview::localizedMessage(const QString &message) const
{
    // The app names mapped files by its own URLs ("qrc:/qml/main.qml:5 ..."): show the local
    // file the developer edits instead, so editors can jump to it.
    static const QRegularExpression location(
        QStringLiteral("(?m)^(qrc:/[^\\s:]*|file://[^\\s:]*)(?=:\\d)"));
    QString result = message;
    QRegularExpressionMatchIterator it = location.globalMatch(message);
    QList<QRegularExpressionMatch> matches;
    while (it.hasNext())
        matches.prepend(it.next());
    for (const QRegularExpressionMatch &match : qAsConst(matches)) {
        const QUrl url(match.captured(1));
        const QString appPath = url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path()
                                                                     : url.toLocalFile();
        const QString local = m_map.toLocal(appPath);
        result.replace(match.capturedStart(1), match.capturedLength(1),
                       local.isEmpty() ? match.captured(1) : local);
    }
    return result;
}

bool QLumarinPreview::send(QLumarinSession *session, const QString &localPath,
                           const QLumarinFileServer::Answer &answer, bool pushed,
                           const QString &appPath)
{
    QLumarinDebugClient *client = session->client();
    if (!client)
        return false;
    const QString name = appPath.isEmpty() ? appPathOf(localPath) : appPath;
    switch (answer.kind) {
    case QLumarinProtocol::File:
        client->sendFile(name, answer.contents);
        if (!isIgnored(localPath))
            m_watcher.watchFile(localPath);
        m_sentDigests.insert(localPath, digest(answer));
        m_console->served(name, QLumarinConsole::Served::File, answer.contents.size(), QString(),
                          pushed);
        break;
    case QLumarinProtocol::Directory:
        client->sendDirectory(name, answer.entries);
        // Folders above a root are answered with a made-up listing: nothing to watch there.
        if (m_server.isInsideRoot(localPath) && !isIgnored(localPath)) {
            m_watcher.watchDirectory(localPath);
            m_sentDigests.insert(localPath, digest(answer));
            m_sentListings.insert(localPath, answer.entries);
        }
        m_console->served(name, QLumarinConsole::Served::Directory, answer.entries.size(),
                          QString(), pushed);
        break;
    default:
        client->sendError(name);
        m_console->served(name, QLumarinConsole::Served::Refused, 0, answer.reason, pushed);
        break;
    }
    m_console->filesServed(m_watcher.watchedCount());
    return true;
}

void QLumarinPreview::push(QLumarinSession *session)
{
    const QStringList paths = m_server.pushablePaths(s_pushSizeCap);
    for (const QString &path : paths) {
        if (isIgnored(path))
            continue;
        const QLumarinFileServer::Answer answer = m_server.answer(path);
        if (answer.kind != QLumarinProtocol::Error)
            send(session, path, answer, true);
    }
}

void QLumarinPreview::onFilesChanged(const QStringList &paths)
{
    QStringList changed;
    for (const QString &path : paths) {
        const QLumarinFileServer::Answer answer = m_server.answer(path);
        if (answer.kind == QLumarinProtocol::Error) {
            m_brokenFiles.remove(path);
            m_console->warning(
                QStringLiteral("%1 can no longer be served: %2").arg(path, answer.reason));
            continue;
        }
        // A half-written save must not replace the running scene: the app keeps the last
        // version that parsed until the file parses again.
        if (answer.kind == QLumarinProtocol::File && QLumarinSyntaxCheck::isCheckable(path)) {
            const QList<QLumarinSyntaxCheck::Problem> problems
                = QLumarinSyntaxCheck::check(path, answer.contents);
            if (!problems.isEmpty()) {
                m_console->syntaxErrors(problems);
                // Only a file the app runs holds the reload; a new one waits for a good save.
                if (m_sentDigests.contains(path))
                    m_brokenFiles.insert(path);
                continue;
            }
            if (m_brokenFiles.remove(path))
                m_console->info(QStringLiteral("%1 parses again").arg(path));
        }
        if (m_sentDigests.value(path) == digest(answer))
            continue;
        changed.append(path);
        const QStringList before = m_sentListings.value(path);
        for (QLumarinSession *session : qAsConst(m_sessions))
            send(session, path, answer, true);
        // Recorded without a connection too: a new connection starts from cleared caches.
        m_sentDigests.insert(path, digest(answer));
        if (answer.kind == QLumarinProtocol::Directory)
            m_sentListings.insert(path, answer.entries);

        // The app may have been refused a new entry before it existed (a component it looked
        // for, say), and would not ask again: hand it over now.
        for (const QString &entry : answer.entries) {
            if (before.contains(entry) || answer.kind != QLumarinProtocol::Directory)
                continue;
            const QString entryPath = path + QLatin1Char('/') + entry;
            if (QFileInfo(entryPath).size() > s_pushSizeCap)
                continue;
            const QLumarinFileServer::Answer added = m_server.answer(entryPath);
            if (added.kind == QLumarinProtocol::Error)
                continue;
            // A new file that does not parse yet (an editor's first, empty write) is handed
            // over with its first save that does.
            if (added.kind == QLumarinProtocol::File && QLumarinSyntaxCheck::isCheckable(entryPath)
                && !QLumarinSyntaxCheck::check(entryPath, added.contents).isEmpty()) {
                m_watcher.watchFile(entryPath);
                continue;
            }
            for (QLumarinSession *session : qAsConst(m_sessions))
                send(session, entryPath, added, true);
            m_sentDigests.insert(entryPath, digest(added));
        }
    }
    for (const QString &path : qAsConst(changed)) {
        if (!m_heldChanges.contains(path))
            m_heldChanges.append(path);
    }
    if (!m_brokenFiles.isEmpty() || m_heldChanges.isEmpty())
        return;
    reloadAll(m_heldChanges);
    m_heldChanges.clear();
}

void QLumarinPreview::reloadAll(const QStringList &changed)
{
    m_console->reloading(changed);
    m_reloadClock.start();
    for (QLumarinDebugClient *client : clients())
        client->sendLoad(QUrl());
}

void QLumarinPreview::onAppError(const QString &message)
{
    if (m_reloadClock.isValid()) {
        m_console->reloaded(m_reloadClock.elapsed());
        m_reloadClock.invalidate();
    }
    auto *session = qobject_cast<QLumarinSession *>(sender());
    m_console->appError(session ? session->name() : QString(), localizedMessage(message));
    if (m_options.once)
        quit(QLumarinExitStatus::AppReportedError);
}

void QLumarinPreview::onMalformedPacket(const QByteArray &packet)
{
    m_console->warning(QStringLiteral("ignored a packet this client does not understand (%1 bytes, "
                                      "kind %2)")
                           .arg(packet.size())
                           .arg(packet.isEmpty() ? -1 : int(qint8(packet.at(0)))));
}

void QLumarinPreview::onStatistics(const FpsInfo &info)
{
    if (m_reloadClock.isValid()) {
        m_console->reloaded(qMax<qint64>(0, m_reloadClock.elapsed() - s_statisticsPeriodMs));
        m_reloadClock.invalidate();
    }
    auto *session = qobject_cast<QLumarinSession *>(sender());
    const QString name = session ? session->name() : QString();
    m_statistics.record(name, info);
    m_console->statistics(name, info);
    if (m_options.once && info.renderCount > 0)
        m_rendered.insert(session);
    // Once every app has shown frames.
    if (m_options.once && info.renderCount > 0 && m_rendered.size() >= m_sessions.size()) {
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
        for (QLumarinDebugClient *client : targets)
            client->sendRerun();
        return;
    case QLumarinKeyboard::Reload:
        m_console->info(QStringLiteral("clearing the app's caches and reloading"));
        m_reloadClock.start();
        for (QLumarinDebugClient *client : targets) {
            client->sendClearCache();
            client->sendLoad(QUrl());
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
        // The app looks for translations in the context's local path followed by "/i18n":
        // the main file's folder makes that the i18n folder beside the main file.
        for (QLumarinDebugClient *client : targets)
            client->sendLanguage(QUrl::fromLocalFile(QFileInfo(m_mainUrl.toLocalFile()).path()),
                                 argument);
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
    m_console->appOutput(line, standardError);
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
        m_rendered.remove(m_runSession);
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
    quit(m_options.once ? QLumarinExitStatus::AppReportedError : QLumarinExitStatus::Success);
}

void QLumarinPreview::onAppFailedToStart(const QString &message)
{
    fail(QLumarinExitStatus::AppFailedToStart, message);
}

void QLumarinPreview::onStillWaiting()
{
    m_console->info(QStringLiteral("still waiting for the app on port %1; start it with "
                                   "-qmljsdebugger=port:%1,block,services:Lumarin")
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
