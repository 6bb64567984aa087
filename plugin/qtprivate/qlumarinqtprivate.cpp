// The private API that Qt 5.15 and Qt 6.4 share unchanged.
#include "qlumarinqtprivate.h"

#include <QtGui/qscreen.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickview.h>
#include <private/qfilesystementry_p.h>
#include <private/qhighdpiscaling_p.h>
#include <private/qqmldata_p.h>
#include <private/qqmlmetatype_p.h>
#include <private/qquickpixmapcache_p.h>
#include <private/qquickview_p.h>

QT_BEGIN_NAMESPACE

namespace QLumarinQtPrivate {

bool isRootPath(const QString &path)
{
    return QFileSystemEntry::isRootPath(path);
}

QSet<QUrl> compositeSingletonUrls()
{
    QSet<QUrl> urls;
    const QList<QQmlType> types = QQmlMetaType::qmlSingletonTypes();
    for (const QQmlType &type : types) {
        if (type.isCompositeSingleton())
            urls.insert(type.sourceUrl());
    }
    return urls;
}

void purgePixmapCache()
{
    QQuickPixmap::purgeCache();
}

void setViewRootObject(QQuickView *view, QQuickItem *item)
{
    QQuickViewPrivate::get(view)->setRootObject(item);
}

void setScreenScaleFactor(QScreen *screen, double factor)
{
    QHighDpiScaling::setScreenFactor(screen, factor);
}

void updateHighDpiScaling()
{
    QHighDpiScaling::updateHighDpiScaling();
}

QPoint toNativePosition(const QPoint &position, QScreen *screen)
{
    return QHighDpiScaling::mapPositionToNative(position, screen->handle());
}

QPoint fromNativePosition(const QPoint &nativePosition, QScreen *screen)
{
    return QHighDpiScaling::mapPositionFromNative(nativePosition, screen->handle());
}

const void *declaringContext(const QObject *object)
{
    const QQmlData *data = object ? QQmlData::get(object) : nullptr;
    return data ? data->outerContext : nullptr;
}

// QQmlData's public line and column members, the same in Qt 5.15.8 and 6.4.2.
quint32 declarationPosition(const QObject *object)
{
    const QQmlData *data = object ? QQmlData::get(object) : nullptr;
    return data ? (quint32(data->lineNumber) << 16) | data->columnNumber : 0;
}

} // namespace QLumarinQtPrivate

QT_END_NAMESPACE
