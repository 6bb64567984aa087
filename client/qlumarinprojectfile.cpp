/*
 * Finds the nearest lumarin.json, checks it and merges it into the options the command line
 * produced. Control enters at complete(), which picks the folder to search from, lets find() climb
 * from there and has load() read the file into a new object. The merge then takes values from that
 * object only where the options leave room for them. load() stops at the first problem, and fail()
 * both words the message and puts the values back to their defaults. Messages reach the caller
 * through *output, next to an exit status.
 */
#include "qlumarinprojectfile.h"

#include "qlumarincommandline.h"
#include "qlumarinexitstatus.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>

#include <algorithm>

QT_BEGIN_NAMESPACE

namespace {

// Both the check for unknown keys and the list in its message come from here. A new key must be
// added here as well as read in load(), or load() refuses any file that uses it.
const char *const s_keys[]
    = { "main", "roots", "maps", "importPaths", "ignore", "keepState", "overlay" };

QString knownKeys()
{
    QStringList keys;
    for (const char *key : s_keys)
        keys.append(QLatin1String(key));
    return keys.join(QLatin1String(", "));
}

// Line and column (both from 1) of a byte offset, for the parser's error position.
QString position(const QByteArray &data, int offset)
{
    const QByteArray before = data.left(offset);
    const int line = before.count('\n') + 1;
    const int column = offset - (before.lastIndexOf('\n') + 1) + 1;
    return QString::number(line) + QLatin1Char(':') + QString::number(column);
}

} // namespace

QString QLumarinProjectFile::find(const QString &folder)
{
    for (QDir dir(folder);;) {
        const QString candidate = dir.filePath(fileName());
        // A folder that happens to have this name is passed over, and the search goes on upwards.
        if (QFileInfo(candidate).isFile())
            return candidate;
        // Fails at the root, which ends the loop.
        if (!dir.cdUp())
            return QString();
    }
}

int QLumarinProjectFile::complete(QLumarinOptions *options, const QString &workingDir,
                                  QString *output)
{
    QString searchFrom = workingDir;
    QString folderGiven;
    if (!options->mainFile.isEmpty()) {
        const QFileInfo given(QDir(workingDir), options->mainFile);
        // With workingDir /w, "app/main.qml" searches from /w/app, and so does "app" when it is a
        // folder. A name that does not exist counts as a file, so its parent is searched.
        searchFrom = given.isDir() ? given.absoluteFilePath() : given.absolutePath();
        if (given.isDir()) {
            // Kept as typed for the messages below. The main file is emptied so that the project's
            // own can take its place.
            folderGiven = options->mainFile;
            options->mainFile.clear();
        }
    }
    const QString projectPath = find(searchFrom);
    if (!projectPath.isEmpty()) {
        QLumarinProjectFile project;
        // A malformed project file stops the start even when the command line names the main file.
        if (!project.load(projectPath)) {
            *output = QStringLiteral("lumarin: ") + project.errorString();
            return QLumarinExitStatus::UsageError;
        }
        if (options->mainFile.isEmpty())
            options->mainFile = project.mainFile();
        if (!options->given.testFlag(QLumarinOptions::Roots))
            options->roots = project.roots();
        // The loop appends, so this flag alone keeps the project's maps from mixing with those of
        // the command line.
        if (!options->given.testFlag(QLumarinOptions::Maps)) {
            for (const QLumarinPathMap::Mapping &mapping : project.maps().mappings())
                options->maps.append({ mapping.appPrefix, mapping.localDir });
        }
        if (!options->given.testFlag(QLumarinOptions::ImportPaths))
            options->importPaths = project.importPaths();
        if (!options->given.testFlag(QLumarinOptions::IgnorePatterns))
            options->ignorePatterns = project.ignorePatterns();
        // Off in either place is off: the command line can only switch it off.
        options->keepState = options->keepState && project.keepState();
        options->overlay = options->overlay && project.overlay();
    }
    // Only a name is required; whether the file exists is not checked here.
    if (!options->mainFile.isEmpty())
        return -1;
    if (!projectPath.isEmpty()) {
        *output = QLumarinCommandLine::usageError(
            QStringLiteral("%1 names no main file").arg(projectPath));
    } else if (!folderGiven.isEmpty()) {
        // A folder of QML files, as Qt's examples are: name one of them.
        QStringList files
            = QDir(searchFrom).entryList({ QStringLiteral("*.qml") }, QDir::Files, QDir::Name);
        // main.qml is then in the list twice, which does no harm: only the first entry is used.
        if (files.contains(QStringLiteral("main.qml")))
            files.prepend(QStringLiteral("main.qml"));
        // Keeps "app/" from being shown as "app//main.qml". The size test leaves a lone "/" as it
        // is.
        const QString folder = folderGiven.size() > 1 && folderGiven.endsWith(QLatin1Char('/'))
            ? folderGiven.chopped(1)
            : folderGiven;
        *output = QLumarinCommandLine::usageError(
            files.isEmpty()
                ? QStringLiteral("%1 is a folder without a lumarin.json: give the main file")
                      .arg(folder)
                : QStringLiteral("%1 is a folder without a lumarin.json: give its main file, "
                                 "such as %1/%2")
                      .arg(folder, files.first()));
    } else {
        *output = QLumarinCommandLine::usageError(
            QStringLiteral("missing main file (give one, or a folder with a lumarin.json that "
                           "names it)"));
    }
    return QLumarinExitStatus::MissingFile;
}

bool QLumarinProjectFile::fail(const QString &problem, const QString &where)
{
    // Reads like "/p/lumarin.json:3:5: problem", or without the position when where is empty.
    // m_path must be set before.
    m_error = m_path + (where.isEmpty() ? QString() : QLatin1Char(':') + where)
        + QLatin1String(": ") + problem;
    // Values read before the problem was met must not stay behind half filled.
    m_main.clear();
    m_roots.clear();
    m_maps = QLumarinPathMap();
    m_importPaths.clear();
    m_ignore.clear();
    m_keepState = true;
    m_overlay = true;
    return false;
}

bool QLumarinProjectFile::load(const QString &path)
{
    *this = QLumarinProjectFile();
    m_path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray data = file.readAll();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return fail(parseError.errorString(), position(data, parseError.offset));
    }
    // A top-level array is valid JSON, so it passes the parser and is refused here.
    if (!document.isObject())
        return fail(QStringLiteral("expected an object ({ ... }) at the top"));

    const QString base = QFileInfo(path).absolutePath();
    const QDir baseDir(base);
    const QJsonObject object = document.object();
    // Checked before any value is read, so a misspelt key is reported rather than silently
    // ignored.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find_if(std::begin(s_keys), std::end(s_keys),
                         [&](const char *key) { return it.key() == QLatin1String(key); })
            == std::end(s_keys))
            return fail(
                QStringLiteral("unknown key \"%1\" (known keys: %2)").arg(it.key(), knownKeys()));
    }

    // A list of strings under key, or a message.
    auto strings = [&](const char *key, QStringList *out) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing key is no error and leaves *out untouched.
        if (value.isUndefined())
            return true;
        if (!value.isArray())
            return false;
        for (const QJsonValue &entry : value.toArray()) {
            if (!entry.isString() || entry.toString().isEmpty())
                return false;
            // Entries before a bad one are already in *out when this returns false; the callers
            // drop them.
            out->append(entry.toString());
        }
        return true;
    };

    const QJsonValue main = object.value(QLatin1String("main"));
    if (!main.isUndefined()) {
        if (!main.isString() || main.toString().isEmpty())
            return fail(QStringLiteral("\"main\" must be the name of the main QML file"));
        m_main = QDir::cleanPath(baseDir.absoluteFilePath(main.toString()));
    }

    // Folders under key, made absolute; what names them in a message.
    auto folders = [&](const char *key, const char *what, QStringList *out) {
        QStringList names;
        if (!strings(key, &names))
            return fail(
                QStringLiteral("\"%1\" must be a list of folder names").arg(QLatin1String(key)));
        for (const QString &name : qAsConst(names)) {
            // From /p/app, "../shared" becomes /p/shared.
            const QString absolute = QDir::cleanPath(baseDir.absoluteFilePath(name));
            if (!QFileInfo(absolute).isDir())
                return fail(
                    QStringLiteral("the %1 \"%2\" is not a folder").arg(QLatin1String(what), name));
            out->append(absolute);
        }
        return true;
    };
    // folders() has already called fail(), so the message is set. The || keeps a second failure
    // from replacing it.
    if (!folders("roots", "root", &m_roots)
        || !folders("importPaths", "import path", &m_importPaths))
        return false;

    if (!strings("ignore", &m_ignore))
        return fail(QStringLiteral("\"ignore\" must be a list of file name patterns"));

    const QJsonValue keepState = object.value(QLatin1String("keepState"));
    if (!keepState.isUndefined()) {
        // toBool() gives false for anything that is not a boolean, so without this test "true" in
        // quotes would switch the setting off.
        if (!keepState.isBool())
            return fail(QStringLiteral("\"keepState\" must be true or false"));
        m_keepState = keepState.toBool();
    }

    const QJsonValue overlay = object.value(QLatin1String("overlay"));
    if (!overlay.isUndefined()) {
        if (!overlay.isBool())
            return fail(QStringLiteral("\"overlay\" must be true or false"));
        m_overlay = overlay.toBool();
    }
    const QJsonValue maps = object.value(QLatin1String("maps"));
    if (!maps.isUndefined()) {
        if (!maps.isObject())
            return fail(
                QStringLiteral("\"maps\" must be an object of app prefixes and folders, like "
                               "{ \":/qml\": \"src/qml\" }"));
        const QJsonObject mapObject = maps.toObject();
        for (auto it = mapObject.begin(); it != mapObject.end(); ++it) {
            if (!it.value().isString())
                return fail(
                    QStringLiteral("the map for \"%1\" must be a folder name").arg(it.key()));
            QString problem;
            // Relative folders are resolved with base, and the wording of a refusal comes from
            // add(). fail() also discards the maps added before it.
            if (!m_maps.add(it.key(), it.value().toString(), base, &problem))
                return fail(problem);
        }
    }
    return true;
}

QT_END_NAMESPACE
