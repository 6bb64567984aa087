#include "qlumarinimportscan.h"

#include <QtCore/qfile.h>
#include <QtCore/qregularexpression.h>

QT_BEGIN_NAMESPACE

QList<QUrl> QLumarinImportScan::importedFolders(const QUrl &url, const QByteArray &contents)
{
    // Imports come first in a QML file, one to a line, after comments and pragmas.
    static const QRegularExpression importLine(QStringLiteral("^\\s*import\\s+\"([^\"]+)\""),
                                               QRegularExpression::MultilineOption);
    QList<QUrl> folders;
    const QString text = QString::fromUtf8(contents);
    QRegularExpressionMatchIterator match = importLine.globalMatch(text);
    while (match.hasNext() && folders.size() < s_folderLimit) {
        QString path = match.next().captured(1);
        if (path.endsWith(QLatin1String(".js")) || path.endsWith(QLatin1String(".mjs")))
            continue;
        if (!path.endsWith(QLatin1Char('/')))
            path.append(QLatin1Char('/'));
        QUrl folder = url.resolved(QUrl(path));
        if (!folder.isLocalFile() && folder.scheme() != QLatin1String("qrc"))
            continue;
        folder.setPath(folder.path().chopped(1));
        if (!folder.path().isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList QLumarinImportScan::aheadPaths(const QLumarinServingPolicy &policy)
{
    QFile main(policy.mainFile());
    if (!main.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    const QList<QUrl> folders
        = importedFolders(policy.mainUrl(), main.read(QLumarinServingPolicy::s_folderFileSize));
    for (const QUrl &folder : folders)
        paths.append(folder.isLocalFile() ? folder.toLocalFile()
                                          : QLatin1Char(':') + folder.path());
    return paths;
}

QT_END_NAMESPACE
