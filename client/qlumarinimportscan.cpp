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

void QLumarinImportScan::planAhead(QLumarinServingPolicy *policy,
                                   const std::function<void(QLumarinServingPolicy::Plan)> &send)
{
    QFile main(policy->mainFile());
    if (!main.open(QIODevice::ReadOnly))
        return;
    // The folders in the order the app reads them (the main file it asks for itself, with the
    // Load: sent here too, it would go twice); each goes as soon as it is read, so the app
    // starts on it while the rest is read.
    const QList<QUrl> paths
        = importedFolders(policy->mainUrl(), main.read(QLumarinServingPolicy::s_folderFileSize));
    for (const QUrl &folder : qAsConst(paths)) {
        const QString appPath
            = folder.isLocalFile() ? folder.toLocalFile() : QLatin1Char(':') + folder.path();
        QLumarinServingPolicy::Reading reading = policy->prepareRequest(appPath);
        QLumarinServingPolicy::read(&reading, policy->fileServer());
        QLumarinServingPolicy::Plan plan;
        if (!policy->finish(reading, &plan))
            continue;
        for (QLumarinServingPolicy::Send &sent : plan.sends)
            sent.pushed = true;
        send(std::move(plan));
    }
}

QT_END_NAMESPACE
