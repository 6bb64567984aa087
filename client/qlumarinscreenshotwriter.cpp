/*
 * Saves screenshots through a temporary file and picks names by probing the disk for a free one.
 */
#include "qlumarinscreenshotwriter.h"

#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qsavefile.h>

QT_BEGIN_NAMESPACE

QString QLumarinScreenshotWriter::write(const QString &file, const QByteArray &png)
{
    if (file.isEmpty())
        return QStringLiteral("no file named for the screenshot");
    QSaveFile out(file);
    // The order matters: commit() puts the file in place only after a full write, and a failure
    // before it leaves any existing file untouched.
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit())
        return QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
    return QString();
}

QString QLumarinScreenshotWriter::pathIn(const QString &folder, const QDateTime &when)
{
    const QDir dir(folder);
    const QString stem
        = QLatin1String("lumarin-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = dir.absoluteFilePath(stem + QLatin1String(".png"));
    // Nothing is reserved: a second call within the same second gets another name only once the
    // first file exists.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.absoluteFilePath(stem + QStringLiteral("-%1.png").arg(n));
    return path;
}

QT_END_NAMESPACE
