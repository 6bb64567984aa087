#ifndef QLUMARINAPPFILES_H
#define QLUMARINAPPFILES_H

#include <QtCore/qhash.h>
#include <QtCore/qpair.h>
#include <QtCore/qpointer.h>
#include <QtCore/qurl.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QObject;

// The files an application's own scene holds on to. A QQmlApplicationEngine app keeps its
// scene alive (hidden) beside the one served, and Qt's caches hand the served scene whatever
// that scene still holds: its pictures, its singletons. This notes what each file was at the
// last load, so that only a file that changed is let go of. Lives in the GUI thread.
class QLumarinAppFiles
{
public:
    // True when the file behind url differs from the one seen at the last look; the first look
    // only notes it. A URL with no file behind it (http:) never changes.
    bool hasChanged(const QUrl &url);

    // The application's own image items whose file changed let go of it, so that purging the
    // pixmap cache drops the old picture ...
    void releaseChangedImages();
    // ... and take the file again once the cache is purged, as the new scene does.
    void reloadReleasedImages();

private:
    static qint64 stampOf(const QUrl &url);

    QHash<QUrl, qint64> m_stamps;
    QVector<QPair<QPointer<QObject>, QUrl>> m_released;
};

QT_END_NAMESPACE

#endif // QLUMARINAPPFILES_H
