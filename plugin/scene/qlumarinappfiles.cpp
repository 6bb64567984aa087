#include "qlumarinappfiles.h"

#include "qtprivate/qlumarinqtprivate.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qset.h>
#include <QtGui/qfontdatabase.h>
#include <QtGui/qguiapplication.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlfile.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickwindow.h>

#include <utility>

QT_BEGIN_NAMESPACE

namespace {

void collectVisualTree(QQuickItem *item, QSet<QQuickItem *> *items)
{
    if (!item || items->contains(item))
        return;
    items->insert(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectVisualTree(child, items);
}

// Every item of every Qt Quick window: those on screen (the visual tree, delegates included)
// and those made but not shown (a page off its stack).
QSet<QQuickItem *> itemsOfAllWindows()
{
    QSet<QQuickItem *> items;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        QQuickWindow *quickWindow = qobject_cast<QQuickWindow *>(window);
        if (!quickWindow)
            continue;
        collectVisualTree(quickWindow->contentItem(), &items);
        const QList<QQuickItem *> declared = quickWindow->findChildren<QQuickItem *>();
        for (QQuickItem *item : declared)
            collectVisualTree(item, &items);
    }
    return items;
}

// What a FontLoader or a ShaderEffect may be under a root (a window, an item, any object): the
// objects it holds, the items of its visual tree and their own non-visual objects.
void collectObjects(QObject *root, QSet<QObject *> *objects)
{
    QSet<QQuickItem *> items;
    if (QQuickWindow *window = qobject_cast<QQuickWindow *>(root))
        collectVisualTree(window->contentItem(), &items);
    else if (QQuickItem *item = qobject_cast<QQuickItem *>(root))
        collectVisualTree(item, &items);
    objects->insert(root);
    const QList<QObject *> declared = root->findChildren<QObject *>();
    for (QObject *object : declared)
        objects->insert(object);
    for (QQuickItem *item : qAsConst(items)) {
        objects->insert(item);
        const QObjectList children = item->children();
        for (QObject *child : children)
            objects->insert(child);
    }
}

} // namespace

qint64 QLumarinAppFiles::stampOf(const QUrl &url)
{
    const QString path = QQmlFile::urlToLocalFileOrQrc(url);
    if (path.isEmpty())
        return 0;
    // A served file's time is made from its bytes, so it changes with every save.
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

bool QLumarinAppFiles::hasChanged(const QUrl &url)
{
    const qint64 stamp = stampOf(url);
    const auto known = m_stamps.find(url);
    if (known == m_stamps.end()) {
        m_stamps.insert(url, stamp);
        return false;
    }
    const bool changed = *known != stamp;
    *known = stamp;
    return changed;
}

void QLumarinAppFiles::releaseChangedImages()
{
    m_released.clear();
    // Called once the served scene is gone: every image item left is the application's.
    const QSet<QQuickItem *> items = itemsOfAllWindows();
    QHash<QUrl, bool> changed; // looked at once a load, however many items show it
    for (QQuickItem *item : items) {
        if (!item->inherits("QQuickImageBase"))
            continue;
        const QUrl source = item->property("source").toUrl();
        if (source.isEmpty())
            continue;
        // Qt 6 keeps the URL as written and resolves it where it loads.
        QQmlContext *context = qmlContext(item);
        const QUrl file = context ? context->resolvedUrl(source) : source;
        auto known = changed.find(file);
        if (known == changed.end())
            known = changed.insert(file, hasChanged(file));
        if (!*known)
            continue;
        item->setProperty("source", QUrl());
        m_released.append(qMakePair(QPointer<QObject>(item), source));
    }
}

void QLumarinAppFiles::reloadReleasedImages()
{
    const auto released = std::exchange(m_released, {});
    for (const auto &image : released) {
        if (image.first)
            image.first->setProperty("source", image.second);
    }
}

void QLumarinAppFiles::noteFontsAndShaders(QObject *root)
{
    QSet<QObject *> objects;
    collectObjects(root, &objects);
    noteFontsAndShadersIn(objects);
}

void QLumarinAppFiles::noteFontsAndShadersIn(const QSet<QObject *> &objects)
{
    for (QObject *object : objects) {
        QQmlContext *context = qmlContext(object);
        const auto resolved
            = [context](const QUrl &url) { return context ? context->resolvedUrl(url) : url; };
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 5's ShaderEffect keeps its programs by their source code: a new file is a new one.
        if (object->inherits("QQuickShaderEffect")) {
            for (const char *name : { "fragmentShader", "vertexShader" }) {
                const QUrl file = resolved(object->property(name).toUrl());
                if (!file.isEmpty() && !m_shaders.contains(file)) {
                    m_shaders.insert(file);
                    (void)hasChanged(file);
                }
            }
            continue;
        }
#endif
        if (!object->inherits("QQuickFontLoader") || object->property("status").toInt() != 1)
            continue; // not a FontLoader, or not Ready
        const QUrl file = resolved(object->property("source").toUrl());
        if (file.isEmpty() || m_fonts.contains(file))
            continue;
        m_fonts.insert(file, NotedFont { object->property("name").toString(), {} });
        (void)hasChanged(file);
    }
}

void QLumarinAppFiles::reloadChangedFontsAndShaders()
{
    QSet<QObject *> objects;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows)
        collectObjects(window, &objects);
    noteFontsAndShadersIn(objects);
    for (auto it = m_fonts.begin(); it != m_fonts.end(); ++it) {
        if (hasChanged(it.key()))
            (void)registerFontAgain(it.key(), &*it);
    }
    bool shaderChanged = false;
    for (const QUrl &shader : qAsConst(m_shaders))
        shaderChanged = hasChanged(shader) || shaderChanged; // each noted as it is now
    if (!shaderChanged)
        return;
    // Qt 6.4 lets go of the shaders it read only with what a window's scene graph releases.
    for (QWindow *window : windows) {
        if (QQuickWindow *quickWindow = qobject_cast<QQuickWindow *>(window))
            quickWindow->releaseResources();
    }
}

bool QLumarinAppFiles::registerFontAgain(const QUrl &url, NotedFont *font)
{
    const QString path = QQmlFile::urlToLocalFileOrQrc(url);
    if (path.isEmpty())
        return false;
    // Found by the file the first time; from then on they hold bytes, and are known.
    if (font->ids.isEmpty())
        font->ids = QLumarinQtPrivate::applicationFontIds(path, font->family);
    const QVector<int> ids = font->ids;
    if (ids.isEmpty())
        return false;
    // Registered from its bytes: FreeType keeps the faces it opened by file name for as long as
    // a text of the application's scene uses them, and would hand the new font the old face.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // A FontLoader takes the first family of its id unchecked: the old font goes only once the
    // new bytes are known to load (a save caught halfway waits for the next).
    const int probe = QFontDatabase::addApplicationFontFromData(bytes);
    if (probe < 0)
        return false;
    font->family = QFontDatabase::applicationFontFamilies(probe).value(0);
    QFontDatabase::removeApplicationFont(probe);
    QSet<int> wanted;
    int highest = -1;
    for (int id : ids) {
        QFontDatabase::removeApplicationFont(id);
        wanted.insert(id);
        highest = qMax(highest, id);
    }
    // Qt (5.15.8 and 6.4.2) hands out the lowest free id: adding the file again fills the ids
    // just freed, after any free one below them, which are freed again.
    QVector<int> below;
    while (!wanted.isEmpty()) {
        const int id = QFontDatabase::addApplicationFontFromData(bytes);
        if (id < 0 || id > highest)
            break;
        if (!wanted.remove(id))
            below.append(id);
    }
    for (int id : qAsConst(below))
        QFontDatabase::removeApplicationFont(id);
    return wanted.isEmpty();
}

QT_END_NAMESPACE
