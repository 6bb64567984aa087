#include "qlumarinfileserver.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qset.h>

QT_BEGIN_NAMESPACE

namespace {

bool isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder
        || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

QLumarinFileServer::Answer refusal(const QString &reason)
{
    QLumarinFileServer::Answer answer;
    answer.reason = reason;
    return answer;
}

bool isSkippedFolder(const QString &name)
{
    return name == QLatin1String(".git") || name == QLatin1String(".hg")
        || name == QLatin1String(".svn") || name == QLatin1String("build")
        || name.startsWith(QLatin1String("build-")) || name == QLatin1String("node_modules");
}

} // namespace

bool QLumarinFileServer::addRoot(const QString &folder, QString *errorMessage)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isDir()) {
        if (errorMessage)
            *errorMessage = QStringLiteral("%1: no such folder").arg(folder);
        return false;
    }
    if (!m_roots.contains(canonical))
        m_roots.append(canonical);
    return true;
}

bool QLumarinFileServer::isInsideRoot(const QString &path) const
{
    for (const QString &root : m_roots) {
        if (isAtOrBelow(path, root))
            return true;
    }
    return false;
}

QStringList QLumarinFileServer::namesTowardRoots(const QString &path) const
{
    QStringList names;
    const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    for (const QString &root : m_roots) {
        if (root.size() > prefix.size() && root.startsWith(prefix)) {
            const QString name = root.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
            if (!names.contains(name))
                names.append(name);
        }
    }
    names.sort();
    return names;
}

QLumarinFileServer::Answer QLumarinFileServer::answer(const QString &path) const
{
    // The app names files as absolute, cleaned paths; anything else ("..", "//", relative or
    // resource names) is not a file of this machine's roots.
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path)
        return refusal(QStringLiteral("not a plain absolute path"));

    if (!isInsideRoot(path)) {
        const QStringList towardRoots = namesTowardRoots(path);
        if (towardRoots.isEmpty())
            return refusal(QStringLiteral("outside the served folders"));
        Answer answer;
        answer.kind = QLumarinProtocol::Directory;
        answer.entries = towardRoots;
        return answer;
    }

    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return refusal(QStringLiteral("no such file"));
    if (!isInsideRoot(canonical))
        return refusal(QStringLiteral("a link leading outside the served folders"));
    if (!info.isReadable())
        return refusal(QStringLiteral("not readable"));

    Answer answer;
    if (info.isDir()) {
        answer.kind = QLumarinProtocol::Directory;
        answer.entries = QDir(path).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        return answer;
    }
    // Devices and pipes would block or never end.
    if (!info.isFile())
        return refusal(QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refusal(file.errorString());
    answer.kind = QLumarinProtocol::File;
    answer.contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return refusal(file.errorString());
    return answer;
}

QStringList QLumarinFileServer::pushablePaths(qint64 sizeCap) const
{
    QStringList paths;
    QSet<QString> visited;
    QStringList pending = m_roots;
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        if (visited.contains(folder))
            continue;
        visited.insert(folder);
        paths.append(folder);
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            if (!isInsideRoot(entry.canonicalFilePath()))
                continue;
            if (entry.isDir()) {
                if (!isSkippedFolder(entry.fileName()))
                    pending.append(path);
            } else if (entry.isFile() && entry.size() <= sizeCap) {
                paths.append(path);
            }
        }
    }
    return paths;
}

QT_END_NAMESPACE
