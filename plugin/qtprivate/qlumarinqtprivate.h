// The plugin's one door to Qt's private API. Everything the other parts need from it is a
// function here, in Qt's public types only; the private headers are included by the files
// of this folder alone. What the two Qts do differently is in qlumarinqtprivate_qt5.cpp and
// qlumarinqtprivate_qt6.cpp (one of them is built, by the Qt chosen), what they share in
// qlumarinqtprivate.cpp. The private classes that must be inherited come through
// qlumarinqtprivatetypes.h.
#ifndef QLUMARINQTPRIVATE_H
#define QLUMARINQTPRIVATE_H

#include <QtCore/qhash.h>
#include <QtCore/qpoint.h>
#include <QtCore/qpointer.h>
#include <QtCore/qset.h>
#include <QtCore/qstring.h>
#include <QtCore/qurl.h>
#include <QtCore/qvector.h>
#include <QtQml/qjsvalue.h>

QT_BEGIN_NAMESPACE

class QObject;
class QVariant;
class QQmlEngine;
class QQuickItem;
class QQuickView;
class QScreen;

namespace QLumarinQtPrivate {

// Files: whether a name is a file system root ("/", "C:/", "//server/share").
bool isRootPath(const QString &path);

// Scene: the URLs of every QML-file singleton type registered so far.
QSet<QUrl> compositeSingletonUrls();
// Deletes the engine's instances of the QML-file singletons whose URLs are not in `kept`; the
// next use makes them anew.
void dropCompositeSingletons(QQmlEngine *engine, const QSet<QUrl> &kept);
// Takes the engine's instances of the QML-file singletons whose URLs are in `urls` out of its
// table without deleting them (the application's own objects may still hold them), so that the
// next use makes them anew from the file. Returns what it took, by URL.
QHash<QUrl, QJSValue> takeCompositeSingletons(QQmlEngine *engine, const QSet<QUrl> &urls);
// Objects a scene made that Qt leaves without a parent and never deletes (Qt 5's
// DialogButtonBox standard buttons); empty where Qt deletes them itself.
QVector<QPointer<QObject>> orphanedObjects(const QVector<QPointer<QObject>> &roots);
void purgePixmapCache();
// Fonts: the ids under which the application's fonts of the file are registered
// (QFontDatabase::addApplicationFont). Qt 5 keeps the file of an id to itself: there the ids are
// those of the one application font whose first family is `family`, none when several are.
QVector<int> applicationFontIds(const QString &fileName, const QString &family);
// Makes `item` the view's root object, as QQuickView::setSource() does with the one it loads.
void setViewRootObject(QQuickView *view, QQuickItem *item);

// Zoom and window placement: the high-DPI factor of one screen, the recomputation of every
// factor from the environment and the screens, and positions in the screen's device pixels.
void setScreenScaleFactor(QScreen *screen, double factor);
void updateHighDpiScaling();
QPoint toNativePosition(const QPoint &position, QScreen *screen);
QPoint fromNativePosition(const QPoint &nativePosition, QScreen *screen);

// Scene state: the QML context of the file that declares an object, as an opaque key (null
// when the object comes from no QML file), and what that context knows.
const void *declaringContext(const QObject *object);
bool isContextValid(const void *context);
QUrl contextUrl(const void *context);
// The object the context was made for, and the index of its component in the file: 0 for an
// object made from the file as a whole.
const QObject *contextObject(const void *context);
int contextComponentIndex(const void *context);
// Every object that has an id in the context, with that id.
QHash<const QObject *, QString> contextIds(const void *context);
// The context the given one was made in (a file's context for one of its inline components);
// null at the top.
const void *parentContext(const void *context);
// Where the file that declares the object declares it, as one number that orders the
// declarations of a file (line, then column); 0 when unknown.
quint32 declarationPosition(const QObject *object);
// Whether a value holds an object: a QObject pointer, or a JavaScript value (which may be one).
bool holdsObject(const QVariant &value);

} // namespace QLumarinQtPrivate

QT_END_NAMESPACE

#endif // QLUMARINQTPRIVATE_H
