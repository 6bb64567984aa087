// Where a picture of an app's window goes, and writing it there. Plain functions.
#ifndef QLUMARINSCREENSHOTWRITER_H
#define QLUMARINSCREENSHOTWRITER_H

#include <QtCore/qdatetime.h>
#include <QtCore/qstring.h>

QT_BEGIN_NAMESPACE

class QLumarinScreenshotWriter
{
public:
    // Writes the PNG bytes to file as a whole (never a part of a picture under its name);
    // empty when written, otherwise why not.
    static QString write(const QString &file, const QByteArray &png);
    // A new file in folder named after the moment: lumarin-20270102-161500.png, with -2, -3...
    // after the time when that name is taken.
    static QString pathIn(const QString &folder, const QDateTime &when);
};

QT_END_NAMESPACE

#endif // QLUMARINSCREENSHOTWRITER_H
