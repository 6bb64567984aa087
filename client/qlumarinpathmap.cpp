#include "qlumarinpathmap.h"

#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>

QT_BEGIN_NAMESPACE

namespace {

// The part of path below prefix ("" for the prefix itself), or a null string when path does
// not lie under prefix. Prefixes are clean, so only the root forms end with '/'.
QString below(const QString &path, const QString &prefix)
{
    if (path == prefix)
        return QLatin1String("");
    if (prefix.endsWith(QLatin1Char('/')))
        return path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
    // The slash must follow the prefix, so ":/qml" covers ":/qml/A.qml" but not
    // ":/qmlextra/A.qml".
    if (path.size() > prefix.size() && path.startsWith(prefix)
        && path.at(prefix.size()) == QLatin1Char('/'))
        return path.mid(prefix.size() + 1);
    return QString();
}

// A resource name as the app may spell it, ":x" (from "qrc:x"), rooted as Qt's resource
// system reads it: ":/x".
QString rooted(const QString &path)
{
    if (path.startsWith(QLatin1Char(':')) && !path.startsWith(QLatin1String(":/")))
        return QLatin1String(":/") + path.mid(1);
    return path;
}

} // namespace

QString QLumarinPathMap::normalizedAppPath(const QString &path)
{
    QString result = path;
    if (result.startsWith(QLatin1String("qrc:")))
        result = result.mid(3); // keeps the ':'
    result = QDir::cleanPath(rooted(result));
    // ":/", "qrc:/" and "qrc:///" all name the resource root.
    return result == QLatin1String(":") ? QStringLiteral(":/") : result;
}

bool QLumarinPathMap::add(const QString &appPrefix, const QString &localDir, const QString &baseDir,
                          QString *errorMessage)
{
    const QString prefix = normalizedAppPath(appPrefix);
    // Tested in normalized form, so "qrc:/qml" passes as ":/qml", while a relative "qml" is
    // refused.
    if (!prefix.startsWith(QLatin1String(":/")) && !prefix.startsWith(QLatin1Char('/'))) {
        if (errorMessage)
            *errorMessage = QStringLiteral("The app prefix \"%1\" must be a resource path "
                                           "(:/...) or an absolute path.")
                                .arg(appPrefix);
        return false;
    }
    const QFileInfo local(QDir(baseDir).absoluteFilePath(localDir));
    if (!local.isDir()) {
        if (errorMessage)
            *errorMessage = QStringLiteral("The folder \"%1\" mapped to %2 does not exist.")
                                .arg(localDir, prefix);
        return false;
    }
    // Canonical, as the roots are: the main file and changed files are named that way too.
    m_mappings.append({ prefix, local.canonicalFilePath() });
    return true;
}

QString QLumarinPathMap::toLocal(const QString &appPath) const
{
    QString rest;
    const Mapping *mapping = longestMatch(rooted(appPath), &Mapping::appPrefix, &rest);
    if (!mapping)
        return QString();
    const QString local = QDir::cleanPath(mapping->localDir + QLatin1Char('/') + rest);
    return below(local, mapping->localDir).isNull() ? QString() : local;
}

QString QLumarinPathMap::toApp(const QString &localPath) const
{
    QString rest;
    const Mapping *mapping = longestMatch(localPath, &Mapping::localDir, &rest);
    if (!mapping)
        return QString();
    // An empty rest is the mapped folder itself, and the prefix ":/" brings its own slash.
    if (rest.isEmpty() || mapping->appPrefix.endsWith(QLatin1Char('/')))
        return mapping->appPrefix + rest;
    return mapping->appPrefix + QLatin1Char('/') + rest;
}

const QLumarinPathMap::Mapping *
QLumarinPathMap::longestMatch(const QString &path, QString Mapping::*side, QString *rest) const
{
    const Mapping *best = nullptr;
    for (const Mapping &mapping : m_mappings) {
        const QString part = below(path, mapping.*side);
        // A strict comparison, so of two equally long matches the one added first stays. The
        // pointer returned leads into m_mappings and holds until the next add().
        if (!part.isNull() && (!best || (mapping.*side).size() > (best->*side).size())) {
            best = &mapping;
            *rest = part;
        }
    }
    return best;
}

QStringList QLumarinPathMap::namesTowardPrefixes(const QString &appPath) const
{
    QStringList names;
    const QString folder = rooted(appPath);
    for (const Mapping &mapping : m_mappings) {
        const QString part = below(mapping.appPrefix, folder);
        if (part.isEmpty()) // not below, or the prefix itself
            continue;
        const QString name = part.section(QLatin1Char('/'), 0, 0);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QT_END_NAMESPACE
