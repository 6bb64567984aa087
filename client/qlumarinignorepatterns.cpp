#include "qlumarinignorepatterns.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>

#include <fcntl.h>

QT_BEGIN_NAMESPACE

QLumarinIgnorePatterns::QLumarinIgnorePatterns(const QStringList &patterns,
                                               const QStringList &ownFiles)
    : m_ownFiles(ownFiles.cbegin(), ownFiles.cend())
{
    for (const QString &pattern : patterns)
        m_patterns.append(
            QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
}

bool QLumarinIgnorePatterns::matches(const QString &localPath, const QStringList &roots) const
{
    if (m_ownFiles.contains(localPath))
        return true;
    if (m_patterns.isEmpty())
        return false;
    const QString name = localPath.section(QLatin1Char('/'), -1);
    for (const QString &root : roots) {
        if (!localPath.startsWith(root + QLatin1Char('/')))
            continue;
        const QString relative = localPath.mid(root.size() + 1);
        for (const QRegularExpression &pattern : m_patterns) {
            if (pattern.match(relative).hasMatch() || pattern.match(name).hasMatch())
                return true;
        }
    }
    return false;
}

QStringList QLumarinIgnorePatterns::filesOpenForWriting()
{
    QStringList files;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &descriptor : descriptors.entryList(QDir::Files | QDir::System)) {
        // "flags:" in the descriptor's info is octal; its access mode is in the lowest bits.
        QFile info(QStringLiteral("/proc/self/fdinfo/") + descriptor);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        int flags = 0;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("flags:"))
                flags = line.mid(6).trimmed().toInt(nullptr, 8);
        }
        if ((flags & O_ACCMODE) == O_RDONLY)
            continue;
        const QFileInfo target(descriptors.filePath(descriptor));
        const QString path = target.canonicalFilePath();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            files.append(path);
    }
    return files;
}

QT_END_NAMESPACE
