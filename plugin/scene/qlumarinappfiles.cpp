#include "qlumarinappfiles.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qset.h>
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

QT_END_NAMESPACE
