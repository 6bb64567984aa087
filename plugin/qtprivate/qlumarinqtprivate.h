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
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>
#include <QtCore/qvector.h>
#include <QtQml/qjsvalue.h>

QT_BEGIN_NAMESPACE

class QObject;
class QVariant;
class QQmlTypeLoader;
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

// Reloads: what the engine's type loader holds compiled, by the path each file is opened by
// (a local path, or ":" and the path of a resource), and what each one was compiled against.
struct CompiledFile
{
    QString path;
    bool script = false;
    bool module = false; // an ECMAScript module, whose instance lives as long as its unit
    bool complete = false; // compiled without error; false too while it still loads
    QStringList uses; // the QML files and scripts it uses, by their paths
    QStringList importedFolders; // the folders it imports by path ("dir", "../common")
};
// Whether this Qt is one the type loader's private members were checked on.
bool canDropCompiled();
QVector<CompiledFile> compiledFiles(QQmlEngine *engine);
// Drops the files of `paths` from the type loader's caches, so that the next use compiles
// them anew, and forgets every folder's contents the loader has seen; `.pragma library`
// scripts that stay are set to start afresh on their next use, as a new script would.
void dropCompiled(QQmlEngine *engine, const QSet<QString> &paths);
// Frees the types and caches nothing uses any longer.
void freeUnusedTypes();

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

// For the door's own files: what the two Qts do differently around the type loader. The Qt
// version the private members were checked on, and the caches besides the loader's own that
// a dropped file leaves outdated.
const char *checkedQtVersion();
void forgetDerivedCaches(QQmlTypeLoader *loader);

} // namespace QLumarinQtPrivate

QT_END_NAMESPACE

#endif // QLUMARINQTPRIVATE_H
