#include "qlumarinservingpolicy.h"

#include <QtCore/qcryptographichash.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qregularexpression.h>

#include <algorithm>
#include <iterator>

QT_BEGIN_NAMESPACE

namespace {

using Answer = QLumarinFileServer::Answer;

const qint64 s_pushSizeCap = 8 * 1024 * 1024;

bool isFolderFileFirst(const QString &name)
{
    return name == QLatin1String("qmldir") || name.endsWith(QLatin1String(".qml"))
        || name.endsWith(QLatin1String(".js")) || name.endsWith(QLatin1String(".mjs"));
}

QByteArray digest(const Answer &answer)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(answer.kind == QLumarinProtocol::File ? QByteArrayLiteral("f")
                                                       : QByteArrayLiteral("d"));
    if (answer.kind == QLumarinProtocol::File)
        hash.addData(answer.contents);
    else
        hash.addData(answer.entries.join(QLatin1Char('\n')).toUtf8());
    return hash.result();
}

// The paths of held changes or deletions in the order they were held.
QStringList heldInOrder(const QHash<QString, quint64> &held)
{
    QVector<QPair<quint64, QString>> ordered;
    ordered.reserve(held.size());
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        ordered.append({ it.value(), it.key() });
    std::sort(ordered.begin(), ordered.end());
    QStringList paths;
    paths.reserve(ordered.size());
    for (const auto &entry : qAsConst(ordered))
        paths.append(entry.second);
    return paths;
}

// A QML or JavaScript file whose contents do not parse; the problems, or none.
QList<QLumarinSyntaxCheck::Problem> syntaxProblems(const QString &path, const Answer &answer)
{
    if (answer.kind != QLumarinProtocol::File || !QLumarinSyntaxCheck::isCheckable(path))
        return {};
    return QLumarinSyntaxCheck::check(path, answer.contents);
}

} // namespace

bool QLumarinServingPolicy::setUp(const QLumarinOptions &options, QString *errorMessage)
{
    for (const QLumarinOptions::Map &mapping : options.maps) {
        if (!m_map.add(mapping.appPrefix, mapping.localDir, QDir::currentPath(), errorMessage))
            return false;
    }
    // The main file may be named as the app knows it (qrc:/qml/main.qml).
    QString mainFile = options.mainFile;
    if (mainFile.startsWith(QLatin1String("qrc:")) || mainFile.startsWith(QLatin1Char(':'))) {
        const QString local = m_map.toLocal(QLumarinPathMap::normalizedAppPath(mainFile));
        if (!local.isEmpty())
            mainFile = local;
    }
    const QFileInfo main(mainFile);
    if (!main.isFile() || !main.isReadable()) {
        *errorMessage = main.exists()
            ? QStringLiteral("cannot read the main file %1").arg(options.mainFile)
            : QStringLiteral("main file not found: %1").arg(options.mainFile);
        return false;
    }
    m_server.setMaxFileSize(options.maxFileSize);
    m_server.addRoot(main.canonicalPath());
    for (const QString &importPath : options.importPaths) {
        if (!m_server.addRoot(importPath, errorMessage))
            return false;
    }
    m_ignored = QLumarinIgnorePatterns(options.ignorePatterns,
                                       QLumarinIgnorePatterns::filesOpenForWriting());
    // Mapped folders obey the rules of roots: the map only translates names.
    for (const QLumarinPathMap::Mapping &mapping : m_map.mappings())
        m_server.addRoot(mapping.localDir);
    for (const QString &root : options.roots) {
        if (!m_server.addRoot(root, errorMessage))
            return false;
    }
    m_mainFile = main.canonicalFilePath();
    m_askedFiles.insert(m_mainFile);
    m_mainUrl = QUrl::fromLocalFile(m_mainFile);
    const QString mainAppPath = m_map.toApp(main.canonicalFilePath());
    if (mainAppPath.startsWith(QLatin1Char(':')))
        m_mainUrl = QUrl(QLatin1String("qrc") + mainAppPath);
    else if (!mainAppPath.isEmpty())
        m_mainUrl = QUrl::fromLocalFile(mainAppPath);
    return true;
}

QLumarinServingPolicy::Plan QLumarinServingPolicy::request(const QString &appPath)
{
    Reading reading = prepareRequest(appPath);
    read(&reading, m_server);
    Plan plan;
    finish(reading, &plan);
    return plan;
}

void QLumarinServingPolicy::hintAtUnserved(Plan *plan, const QString &appPath, const Answer &answer)
{
    // A file that is there but cannot be served (a link out of the roots, unreadable, too
    // large): the scene asked for it, and would silently get the app's own copy or none.
    const QString mapped = m_map.toLocal(appPath);
    const QString local = mapped.isEmpty() ? appPath : mapped;
    if (answer.reason != QLatin1String("no such file") && QDir::cleanPath(local) == local
        && m_server.isInsideRoot(local) && QFileInfo::exists(local)) {
        if (!m_hinted.contains(local)) {
            m_hinted.append(local);
            plan->messages.append({ Message::Warning,
                                    QStringLiteral("the scene loads %1, which cannot be served: %2")
                                        .arg(local, answer.reason),
                                    {} });
        }
        return;
    }
    const QString name = appPath.section(QLatin1Char('/'), -1);
    const bool resource = appPath.startsWith(QLatin1Char(':'));
    // A directory import ("../shared") asks for the folder itself, one of QML types. The engine
    // also looks into other folders on its way to imports ("/usr"): those hold no QML.
    const bool importedFolder = !resource
        && answer.reason == QLatin1String("outside the served folders")
        && QFileInfo(appPath).isDir()
        && !QDir(appPath).entryList({ QStringLiteral("*.qml") }, QDir::Files).isEmpty();
    // The engine and Qt Quick Controls look for a qmldir in many resource folders the app does
    // not have: only QML and script files the app loads are worth a word.
    if (!importedFolder && !QLumarinSyntaxCheck::isCheckable(name)
        && (resource || name != QLatin1String("qmldir")))
        return;
    QString folder;
    if (resource) {
        // Qt Quick Controls 2 looks for each control of its built-in styles in the resources
        // first, whether the app has a style there or not.
        static const QStringList builtInStyles {
            QStringLiteral("Default"), QStringLiteral("Fusion"), QStringLiteral("Imagine"),
            QStringLiteral("Material"), QStringLiteral("Universal")
        };
        // A mapped path that is missing from its folder is the engine looking for a type the
        // app does not have: mapping it again would change nothing.
        // The prefix to map is named as --map takes it: ":x/y" ("qrc:x/y") is ":/x/y".
        const QString normalized = QLumarinPathMap::normalizedAppPath(appPath);
        const bool plain = appPath.startsWith(QLatin1String(":/"))
            ? normalized == appPath
            : normalized.mid(2) == appPath.mid(1);
        if (!plain || builtInStyles.contains(normalized.section(QLatin1Char('/'), 1, 1))
            || !m_map.toLocal(appPath).isEmpty())
            return;
        folder = normalized.left(normalized.lastIndexOf(QLatin1Char('/')));
        if (folder == QLatin1String(":"))
            folder = QStringLiteral(":/");
    } else {
        // Only real files outside the roots: the engine also looks for imports that do not
        // exist, in every folder of its import path.
        const QFileInfo file(appPath);
        if (importedFolder)
            folder = file.canonicalFilePath();
        else if (!file.isFile() || answer.reason != QLatin1String("outside the served folders"))
            return;
        else
            folder = file.canonicalPath();
    }
    for (const QString &hinted : qAsConst(m_hinted)) {
        if (folder == hinted
            || folder.startsWith(hinted.endsWith(QLatin1Char('/')) ? hinted
                                                                   : hinted + QLatin1Char('/')))
            return;
    }
    m_hinted.append(folder);
    plan->messages.append(
        { Message::Warning,
          resource ? QStringLiteral("the app loads qrc%1: add --map %2=DIR to edit them")
                         .arg(appPath, folder)
                   : QStringLiteral("the scene %1 %2, which is not served or watched: add "
                                    "--root %3 to edit it live")
                         .arg(importedFolder ? QStringLiteral("imports") : QStringLiteral("loads"),
                              appPath, folder),
          {} });
}

QLumarinServingPolicy::Plan QLumarinServingPolicy::push()
{
    Plan plan;
    for (const QString &path : pushablePaths(m_server, m_ignored)) {
        Reading reading = preparePush(path);
        read(&reading, m_server);
        finish(reading, &plan);
    }
    return plan;
}

QLumarinServingPolicy::Reading QLumarinServingPolicy::prepareRequest(const QString &appPath) const
{
    Reading reading;
    reading.appPath = appPath;
    reading.startedAt = m_changes;
    reading.localPath = m_map.toLocal(appPath);
    if (reading.localPath.isEmpty()) {
        // A folder above a mapped prefix: like one above a root, it lists the way there only.
        reading.namesTowardPrefixes = m_map.namesTowardPrefixes(appPath);
        reading.towardPrefixes = !reading.namesTowardPrefixes.isEmpty();
        reading.localPath = appPath;
    }
    // A file is seldom read alone (images beside images, components beside components): the
    // rest of its folder goes along with the first answer from it.
    const int slash = reading.localPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? reading.localPath.left(slash) : QString();
    reading.filesAlong = !m_foldersSentAlong.contains(reading.localPath);
    if (!reading.towardPrefixes && !folder.isEmpty() && !m_foldersSentAlong.contains(folder)
        && reading.filesAlong) {
        reading.alongFolder = folder;
        // The resource root is ":/" for ":/x", and ":" for ":x" (from "qrc:x"), whose other
        // files the app names ":y".
        const int appSlash = appPath.lastIndexOf(QLatin1Char('/'));
        reading.alongAppFolder = appSlash < 0                       ? QStringLiteral(":")
            : appSlash == 1 && appPath.startsWith(QLatin1Char(':')) ? QStringLiteral(":/")
                                                                    : appPath.left(appSlash);
    }
    return reading;
}

QLumarinServingPolicy::Reading QLumarinServingPolicy::preparePush(const QString &localPath) const
{
    Reading reading;
    reading.localPath = localPath;
    reading.pushed = true;
    reading.startedAt = m_changes;
    return reading;
}

void QLumarinServingPolicy::read(Reading *reading, const QLumarinFileServer &server)
{
    const auto readOne
        = [&](const QString &localPath, const QString &appPath, qint64 fileLimit = -1) {
              Prepared read = prepare(localPath, server, fileLimit);
              const Reading::Item item { localPath, appPath, std::move(read.answer),
                                         std::move(read.digest) };
              reading->items.append(item);
              return item.answer;
          };
    const Answer answer = readOne(reading->localPath, reading->appPath);
    if (reading->towardPrefixes || reading->pushed)
        return;
    QString folder = reading->localPath;
    QString appFolder = reading->appPath;
    QStringList entries = answer.entries;
    QString skipped;
    if (answer.kind == QLumarinProtocol::File && !reading->alongFolder.isEmpty()) {
        folder = reading->alongFolder;
        appFolder = reading->alongAppFolder;
        skipped = reading->localPath;
        if (!server.isInsideRoot(folder))
            return;
        const Answer listing = server.answer(folder);
        if (listing.kind != QLumarinProtocol::Directory)
            return;
        entries = listing.entries;
    } else if (answer.kind != QLumarinProtocol::Directory || !reading->filesAlong
               || !server.isInsideRoot(reading->localPath)) {
        return;
    }
    // An app lists a folder before it reads from it (a QML import reads the qmldir and every
    // component next): its small files go along at once, instead of one round trip each. A
    // bounded number, QML's own files first, so that a folder of data files costs no more
    // than its listing.
    QStringList names;
    for (const QString &name : entries) {
        if (isFolderFileFirst(name))
            names.append(name);
    }
    for (const QString &name : entries) {
        if (!isFolderFileFirst(name))
            names.append(name);
    }
    qint64 bytes = 0;
    int files = 0;
    for (const QString &name : qAsConst(names)) {
        if (files >= s_folderFileCount)
            break;
        const QString file = folder + QLatin1Char('/') + name;
        if (file == skipped || !QLumarinSceneFiles::isLoadable(name))
            continue;
        const bool qmldir = name == QLatin1String("qmldir");
        if ((reading->part == Reading::Part::Listing && !qmldir)
            || (reading->part == Reading::Part::RestOfFiles && qmldir))
            continue;
        QString appFile = appFolder;
        if (appFolder != QLatin1String(":") && !appFolder.endsWith(QLatin1Char('/')))
            appFile += QLatin1Char('/');
        appFile += name;
        // Larger files, folders and anything else are left for the app to ask for.
        const Answer along = readOne(file, appFile, qMin(s_folderFileSize, s_folderBytes - bytes));
        if (along.kind == QLumarinProtocol::File
            && !QLumarinSceneFiles::isBinaryOfNoAssetType(name, along.contents)) {
            bytes += along.contents.size();
            ++files;
        } else {
            reading->items.removeLast();
        }
    }
}

bool QLumarinServingPolicy::finish(const Reading &reading, Plan *plan)
{
    for (const Reading::Item &item : reading.items) {
        if (m_changedAt.value(item.localPath) > reading.startedAt)
            return false;
    }
    if (reading.items.isEmpty())
        return true;
    const Reading::Item &first = reading.items.first();
    if (reading.pushed) {
        if (first.answer.kind != QLumarinProtocol::Error && !isIgnored(first.localPath))
            addSend(plan, first.localPath, first.answer, true, QString(), first.digest);
        return true;
    }
    if (reading.towardPrefixes) {
        Answer listing = first.answer;
        if (listing.kind != QLumarinProtocol::Directory)
            listing = Answer { QLumarinProtocol::Directory, {}, {}, {}, {} };
        QSet<QString> listed(listing.entries.cbegin(), listing.entries.cend());
        for (const QString &name : reading.namesTowardPrefixes) {
            if (!listed.contains(name)) {
                listed.insert(name);
                listing.entries.append(name);
            }
        }
        addSend(plan, reading.appPath, listing, reading.unasked, reading.appPath);
        return true;
    }
    if (first.localPath != reading.appPath)
        m_appPaths.insert(first.localPath, reading.appPath);
    m_askedFiles.insert(first.localPath);
    const bool listing = first.answer.kind == QLumarinProtocol::Directory;
    const auto addAlong = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const Reading::Item &item = reading.items.at(i);
            if (isIgnored(item.localPath))
                continue;
            if (item.appPath != item.localPath)
                m_appPaths.insert(item.localPath, item.appPath);
            addSend(plan, item.localPath, item.answer, true, item.appPath, item.digest);
        }
    };
    // The rest of its files follow the listing (or the refusal) sent before, unless a Request
    // took them along while they were read.
    if (reading.part == Reading::Part::RestOfFiles) {
        if (listing && !m_foldersSentAlong.contains(first.localPath)) {
            m_foldersSentAlong.insert(first.localPath);
            addAlong(1, reading.items.size());
        }
        return true;
    }
    if (listing && reading.part == Reading::Part::Whole)
        m_foldersSentAlong.insert(first.localPath);
    else if (first.answer.kind == QLumarinProtocol::File && !reading.alongFolder.isEmpty())
        m_foldersSentAlong.insert(reading.alongFolder);
    // The files of a listing go ahead of it, so that they are stored when the app, which
    // waits for the listing, reads on (the qmldir right after it); past a budget, after it.
    int ahead = 1;
    if (listing) {
        qint64 bytes = 0;
        while (ahead < reading.items.size()
               && (bytes += reading.items.at(ahead).answer.contents.size()) <= s_aheadBytes)
            ++ahead;
        addAlong(1, ahead);
    }
    addSend(plan, first.localPath, first.answer, reading.unasked, reading.appPath, first.digest);
    if (first.answer.kind == QLumarinProtocol::Error)
        hintAtUnserved(plan, reading.appPath, first.answer);
    addAlong(ahead, reading.items.size());
    return true;
}

QStringList QLumarinServingPolicy::pushablePaths(const QLumarinFileServer &server,
                                                 const QLumarinIgnorePatterns &ignored)
{
    QStringList paths;
    for (const QString &path : server.pushablePaths(s_pushSizeCap)) {
        if (!ignored.matches(path, server.roots())
            && QLumarinSceneFiles::isLoadable(path.section(QLatin1Char('/'), -1)))
            paths.append(path);
    }
    return paths;
}

QLumarinServingPolicy::Plan QLumarinServingPolicy::refuseAhead(const QStringList &folders)
{
    Plan plan;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || m_server.isInsideRoot(folder))
            continue;
        // The app asks for the way to a root below it; that is answered, not refused.
        const Answer answer = m_server.answer(folder);
        if (answer.kind == QLumarinProtocol::Error)
            addSend(&plan, folder, answer, true);
    }
    return plan;
}

QLumarinServingPolicy::Plan QLumarinServingPolicy::change(const QStringList &localPaths,
                                                          const QSet<QString> &seenExisting)
{
    Plan plan;
    changeSome(localPaths, 0, localPaths.size(), seenExisting, &plan);
    finishChange(&plan);
    return plan;
}

void QLumarinServingPolicy::changeSome(const QStringList &localPaths, int from, int to,
                                       const QSet<QString> &seenExisting, Plan *plan)
{
    // What the scene uses is found once for the whole batch, at its first question.
    m_inBatch = true;
    for (int i = from; i < to; ++i) {
        const QString &path = localPaths.at(i);
        m_changedAt.insert(path, ++m_changes);
        const auto prepared = m_prepared.find(path);
        const bool wasPrepared = prepared != m_prepared.end();
        const Answer answer = wasPrepared ? prepared->answer : m_server.answer(path);
        const QByteArray knownDigest = wasPrepared ? prepared->digest : QByteArray();
        if (wasPrepared)
            m_prepared.erase(prepared);
        if (answer.kind == QLumarinProtocol::Error) {
            // Gone since the watcher looked: its report of that follows, and tells a deletion
            // from the first half of a delete and re-create.
            if (seenExisting.contains(path) && !QFileInfo::exists(path))
                continue;
            m_brokenFiles.remove(path);
            // A file only watched (new, and not parsing yet) was never the app's.
            if (m_sentDigests.contains(path))
                withdraw(plan, path, answer.reason);
            continue;
        }
        if (path == m_mainFile && m_mainMissing) {
            m_mainMissing = false;
            plan->messages.append({ Message::Info, QStringLiteral("%1 is back").arg(path), {} });
        }
        // A half-written save must not replace the running scene: the app keeps the last
        // version that parsed until the file parses again. A file the scene does not use
        // neither holds the scene nor goes to the app until it parses.
        const QList<QLumarinSyntaxCheck::Problem> problems = syntaxProblems(path, answer);
        if (!problems.isEmpty()) {
            if (isUsed(path)) {
                plan->messages.append({ Message::SyntaxErrors, QString(), problems });
                if (m_sentDigests.contains(path))
                    m_brokenFiles.insert(path);
            } else {
                for (const QLumarinSyntaxCheck::Problem &problem : problems)
                    plan->messages.append(
                        { Message::Warning,
                          QStringLiteral("%1 (not sent until it parses: the scene does not use "
                                         "this file)")
                              .arg(problem.toString()),
                          {} });
            }
            continue;
        }
        if (m_brokenFiles.remove(path))
            plan->messages.append(
                { Message::Info, QStringLiteral("%1 parses again").arg(path), {} });
        const QByteArray answerDigest = knownDigest.isEmpty() ? digest(answer) : knownDigest;
        if (m_sentDigests.value(path) == answerDigest)
            continue;
        const QStringList before = m_sentListings.value(path);
        addSend(plan, path, answer, true, QString(), answerDigest);
        // The app gets every version; only what the scene shows reloads it.
        const bool listing = answer.kind == QLumarinProtocol::Directory;
        QStringList gained;
        QStringList lost;
        if (listing)
            listingDifference(before, answer.entries, &gained, &lost);
        // A listing whose change is only of files no scene can load reloads nothing.
        const auto anyLoadable = [](const QStringList &names) {
            return std::any_of(names.cbegin(), names.cend(), &QLumarinSceneFiles::isLoadable);
        };
        if (listing ? anyLoadable(gained) || anyLoadable(lost) : reloadsScene(path, answer))
            holdChange(path);
        m_heldDeletions.remove(path);
        if (listing)
            addNewEntries(plan, path, gained);
    }
}

QLumarinServingPolicy::Prepared QLumarinServingPolicy::prepare(const QString &localPath,
                                                               const QLumarinFileServer &server,
                                                               qint64 fileLimit)
{
    Prepared prepared { server.answer(localPath, fileLimit), QByteArray() };
    if (prepared.answer.kind != QLumarinProtocol::Error)
        prepared.digest = digest(prepared.answer);
    return prepared;
}

void QLumarinServingPolicy::finishChange(Plan *plan)
{
    m_inBatch = false;
    m_prepared.clear();
    m_batchUsedFiles.reset();
    if (m_brokenFiles.isEmpty() && !m_mainMissing) {
        // A folder whose listing changed because a file in it came or went is named by that
        // file.
        QSet<QString> explained;
        for (const auto *held : { &m_heldChanges, &m_heldDeletions }) {
            for (auto it = held->cbegin(); it != held->cend(); ++it)
                explained.insert(it.key().left(qMax(0, it.key().lastIndexOf(QLatin1Char('/')))));
        }
        plan->reload = heldInOrder(m_heldChanges);
        plan->reload.erase(std::remove_if(plan->reload.begin(), plan->reload.end(),
                                          [&](const QString &path) {
                                              return m_sentListings.contains(path)
                                                  && explained.contains(path);
                                          }),
                           plan->reload.end());
        plan->deleted = heldInOrder(m_heldDeletions);
        m_heldChanges.clear();
        m_heldDeletions.clear();
    }
}

void QLumarinServingPolicy::holdChange(const QString &localPath)
{
    if (!m_heldChanges.contains(localPath))
        m_heldChanges.insert(localPath, ++m_heldCount);
}

void QLumarinServingPolicy::holdDeletion(const QString &localPath)
{
    if (!m_heldDeletions.contains(localPath))
        m_heldDeletions.insert(localPath, ++m_heldCount);
}

void QLumarinServingPolicy::withdraw(Plan *plan, const QString &localPath, const QString &reason)
{
    const bool deleted = !QFileInfo::exists(localPath);
    const QString what = deleted
        ? QStringLiteral("%1 was deleted").arg(localPath)
        : QStringLiteral("%1 can no longer be served (%2)").arg(localPath, reason);
    // Loading the main file admits it in the app again, cached copy and all: the scene stays as
    // it is until the file is back.
    if (localPath == m_mainFile) {
        m_mainMissing = true;
        plan->messages.append(
            { Message::Warning,
              what + QStringLiteral(": the app keeps the running scene until it is back"),
              {} });
        return;
    }
    const QString appPath = appPathOf(localPath);
    if (m_sentDigests.remove(localPath)) {
        const auto named = m_sentByName.find(nameUsedFor(localPath));
        if (named != m_sentByName.end() && named->remove(localPath) && named->isEmpty())
            m_sentByName.erase(named);
    }
    m_sentListings.remove(localPath);
    // Refused, the path is taken from the app's own file system: a mapped file from what the
    // app has compiled in. The files of a deleted folder go with the folder's message.
    const QString folder = localPath.left(qMax(0, localPath.lastIndexOf(QLatin1Char('/'))));
    if (!m_heldDeletions.contains(folder))
        plan->messages.append(
            { Message::Warning,
              appPath == localPath ? what + QStringLiteral(": the scene no longer gets it")
                                   : what
                      + QStringLiteral(": the app uses its own %1 now, if it has one").arg(appPath),
              {} });
    Answer refusal;
    refusal.reason = reason;
    plan->sends.append({ localPath, appPath, refusal, true, false });
    m_heldChanges.remove(localPath);
    if (deleted)
        holdDeletion(localPath);
    else
        holdChange(localPath);
}

namespace {

// The names a QML or JavaScript text spells: every run of name characters ("images/tile.png"
// gives "images" and "tile.png"), and each part of a qualified or dashed one ("G0.C0" gives
// "G0" and "C0" too).
QSet<QString> namesIn(const QString &text)
{
    static const QRegularExpression s_run(QStringLiteral("[\\w.-]+"));
    static const QRegularExpression s_separator(QStringLiteral("[.-]"));
    QSet<QString> names;
    QRegularExpressionMatchIterator it = s_run.globalMatch(text);
    while (it.hasNext()) {
        const QString run = it.next().captured();
        names.insert(run);
        const QStringList parts = run.split(s_separator, Qt::SkipEmptyParts);
        for (const QString &part : parts)
            names.insert(part);
    }
    return names;
}

} // namespace

QString QLumarinServingPolicy::nameUsedFor(const QString &localPath)
{
    const QString file = localPath.section(QLatin1Char('/'), -1);
    return file.endsWith(QLatin1String(".qml")) ? file.section(QLatin1Char('.'), 0, 0) : file;
}

QSet<QString> QLumarinServingPolicy::usedFiles() const
{
    // Files pushed along with their folder are read from the app's cache without a Request:
    // the scene uses one when a file it uses names it, as a type (Badge for Badge.qml) or as
    // an import or a file name ("util.js", "images/tile.png"). One pass over what was sent and
    // one read of each used file, however many files there are.
    QSet<QString> used;
    QStringList toRead;
    for (const QString &path : m_askedFiles) {
        used.insert(path);
        if (QLumarinSyntaxCheck::isCheckable(path))
            toRead.append(path);
    }
    // Used files name more used files: follow them until nothing is new.
    for (int next = 0; next < toRead.size(); ++next) {
        QFile file(toRead.at(next));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QSet<QString> names = namesIn(QString::fromUtf8(file.readAll()));
        for (const QString &name : names) {
            const auto found = m_sentByName.constFind(name);
            if (found == m_sentByName.cend())
                continue;
            for (const QString &path : *found) {
                if (used.contains(path))
                    continue;
                used.insert(path);
                if (QLumarinSyntaxCheck::isCheckable(path))
                    toRead.append(path);
            }
        }
    }
    return used;
}

bool QLumarinServingPolicy::isUsed(const QString &localPath) const
{
    if (m_askedFiles.contains(localPath))
        return true;
    if (!m_sentDigests.contains(localPath))
        return false;
    // A batch of changes asks for many files: what the scene uses is found once for it.
    if (!m_inBatch)
        return usedFiles().contains(localPath);
    if (!m_batchUsedFiles)
        m_batchUsedFiles = usedFiles();
    return m_batchUsedFiles->contains(localPath);
}

bool QLumarinServingPolicy::reloadsScene(const QString &localPath, const Answer &answer) const
{
    if (m_askedFiles.contains(localPath))
        return true;
    const QString name = localPath.section(QLatin1Char('/'), -1);
    if (!QLumarinSceneFiles::isLoadable(name)
        || QLumarinSceneFiles::isBinaryOfNoAssetType(name, answer.contents))
        return false;
    // The engine reads a module's qmldir, and the app its translations, by names no file of
    // the scene spells out; a qmldir may give a component a type name of its own.
    if (name == QLatin1String("qmldir") || name.endsWith(QLatin1String(".qm")))
        return true;
    QFile qmldir(localPath.left(localPath.size() - name.size()) + QLatin1String("qmldir"));
    if (qmldir.open(QIODevice::ReadOnly)
        && QString::fromUtf8(qmldir.readAll())
               .contains(QRegularExpression(QStringLiteral("(?<![\\w.])%1(?![\\w.])")
                                                .arg(QRegularExpression::escape(name)))))
        return true;
    return isUsed(localPath);
}

void QLumarinServingPolicy::listingDifference(const QStringList &before, const QStringList &after,
                                              QStringList *gained, QStringList *lost)
{
    // The file server sorts its listings: one walk through both, rather than hashing every
    // name of a folder of 100,000 twice.
    if (std::is_sorted(before.cbegin(), before.cend())
        && std::is_sorted(after.cbegin(), after.cend())) {
        std::set_difference(after.cbegin(), after.cend(), before.cbegin(), before.cend(),
                            std::back_inserter(*gained));
        std::set_difference(before.cbegin(), before.cend(), after.cbegin(), after.cend(),
                            std::back_inserter(*lost));
        return;
    }
    const QSet<QString> old(before.cbegin(), before.cend());
    const QSet<QString> now(after.cbegin(), after.cend());
    for (const QString &name : after) {
        if (!old.contains(name))
            gained->append(name);
    }
    for (const QString &name : before) {
        if (!now.contains(name))
            lost->append(name);
    }
}

void QLumarinServingPolicy::addNewEntries(Plan *plan, const QString &folder,
                                          const QStringList &gained)
{
    // The app may have been refused a new entry before it existed (a component it looked for,
    // say), and would not ask again: hand it over now.
    for (const QString &entry : gained) {
        if (!QLumarinSceneFiles::isLoadable(entry))
            continue;
        const QString path = folder + QLatin1Char('/') + entry;
        if (QFileInfo(path).size() > s_pushSizeCap)
            continue;
        const Answer added = m_server.answer(path);
        if (added.kind == QLumarinProtocol::Error)
            continue;
        // A new file that does not parse yet (an editor's first, empty write) is handed over
        // with its first save that does.
        if (!syntaxProblems(path, added).isEmpty()) {
            if (!isIgnored(path))
                plan->watch.append(path);
            continue;
        }
        addSend(plan, path, added, true);
    }
}

void QLumarinServingPolicy::addSend(Plan *plan, const QString &localPath, const Answer &answer,
                                    bool pushed, const QString &appPath,
                                    const QByteArray &knownDigest)
{
    Send send { localPath, appPath.isEmpty() ? appPathOf(localPath) : appPath, answer, pushed,
                false };
    switch (answer.kind) {
    case QLumarinProtocol::File:
        send.watch = !isIgnored(localPath);
        m_sentDigests.insert(localPath, knownDigest.isEmpty() ? digest(answer) : knownDigest);
        m_sentByName[nameUsedFor(localPath)].insert(localPath);
        break;
    case QLumarinProtocol::Directory:
        // Folders above a root are answered with a made-up listing: nothing to watch there.
        if (m_server.isInsideRoot(localPath) && !isIgnored(localPath)) {
            send.watch = true;
            m_sentDigests.insert(localPath, knownDigest.isEmpty() ? digest(answer) : knownDigest);
            m_sentByName[nameUsedFor(localPath)].insert(localPath);
            m_sentListings.insert(localPath, answer.entries);
        }
        break;
    default:
        break;
    }
    plan->sends.append(send);
}

QString QLumarinServingPolicy::appPathOf(const QString &localPath) const
{
    const QString asked = m_appPaths.value(localPath);
    if (!asked.isEmpty())
        return asked;
    const QString mapped = m_map.toApp(localPath);
    return mapped.isEmpty() ? localPath : mapped;
}

bool QLumarinServingPolicy::isIgnored(const QString &localPath) const
{
    return m_ignored.matches(localPath, m_server.roots());
}

QT_END_NAMESPACE
