#include "qlumarinscenestate.h"

#include "qlumarinqtcompat.h"
#include "qtprivate/qlumarinqtprivate.h"

#include <QtCore/qlibraryinfo.h>
#include <QtCore/qmetaobject.h>
#include <QtCore/qset.h>
#include <QtCore/qvarlengtharray.h>
#include <QtQml/qjsengine.h>
#include <QtQml/qjsvalue.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmllist.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickwindow.h>

#include <algorithm>
#include <memory>
#include <utility>

QT_BEGIN_NAMESPACE

namespace {

// FNV-1a over the path's UTF-16 units.
constexpr quint64 s_pathDigestStart = 14695981039346656037ULL;

quint64 pathDigestStep(quint64 digest, QChar c)
{
    return (digest ^ c.unicode()) * 1099511628211ULL;
}

quint64 pathDigest(const QString &path)
{
    quint64 digest = s_pathDigestStart;
    for (const QChar c : path)
        digest = pathDigestStep(digest, c);
    return digest;
}

enum Descend : quint8 {
    Items, // the child items
    Nothing, // a view: its delegates are the view's, remade by it
    Content, // a Controls 2 container: its content items, not the view that shows them
    WindowContent, // a window: the items of its content item
};

// The tracked properties, in the order they are applied: a view's index before its scroll
// position, which the index may move; a ComboBox's index before the text typed into it, a
// text before the cursor and the selection in it. "selection" is no property of Qt's: it stands
// for a text's selection with its cursor end (readTracked, writeValue).
const char *const s_trackedNames[]
    = { "source",  "currentIndex", "contentX", "contentY",       "text",
        "checked", "value",        "editText", "cursorPosition", "selection" };
enum Tracked : quint8 {
    Source,
    CurrentIndex,
    ContentX,
    ContentY,
    Text,
    Checked,
    Value,
    EditText,
    CursorPosition,
    Selection
};
const char s_selection[] = "selection";

struct KnownClass
{
    const char *className;
    quint16 tracked; // bits of Tracked
    Descend descend;
};

constexpr quint16 bit(Tracked tracked)
{
    return quint16(1u << tracked);
}

const KnownClass s_knownClasses[] = {
    { "QQuickListView", bit(CurrentIndex), Nothing },
    { "QQuickGridView", bit(CurrentIndex), Nothing },
    { "QQuickPathView", bit(CurrentIndex), Nothing },
    { "QQuickFlickable", bit(ContentX) | bit(ContentY), Items },
    { "QQuickSwipeView", bit(CurrentIndex), Content },
    { "QQuickTabBar", bit(CurrentIndex), Content },
    { "QQuickStackLayout", bit(CurrentIndex), Items },
    { "QQuickComboBox", bit(CurrentIndex) | bit(EditText), Items },
    { "QQuickTextInput", bit(Text) | bit(CursorPosition) | bit(Selection), Items },
    { "QQuickTextEdit", bit(Text) | bit(CursorPosition) | bit(Selection), Items },
    { "QQuickAbstractButton", bit(Checked), Items },
    { "QQuickSlider", bit(Value), Items },
    { "QQuickSpinBox", bit(Value), Items },
    { "QQuickDial", bit(Value), Items },
    { "QQuickLoader", bit(Source), Items },
    { "QQuickStackView", 0, Items },
    { "QQuickWindow", 0, WindowContent },
    // A popup's items live in the window's overlay while it is open: they are reached through
    // the popup, whose content is what it declares, and never through the overlay.
    { "QQuickPopup", 0, Content },
    { "QQuickOverlay", 0, Nothing },
};

// The properties a text's or a ComboBox's tracked values follow from (readTracked), looked up
// once per type: a lookup by name costs more than the read.
struct FollowedProperties
{
    explicit FollowedProperties(const QMetaObject *meta)
        : selectionStart(propertyOf(meta, "selectionStart")),
          selectionEnd(propertyOf(meta, "selectionEnd")),
          cursorPosition(propertyOf(meta, "cursorPosition")),
          length(propertyOf(meta, "length")),
          editable(propertyOf(meta, "editable")),
          currentText(propertyOf(meta, "currentText"))
    { }
    // Invalid when the type has none: it reads as null.
    static QMetaProperty propertyOf(const QMetaObject *meta, const char *name)
    {
        const int index = meta->indexOfProperty(name);
        return index >= 0 ? meta->property(index) : QMetaProperty();
    }

    QMetaProperty selectionStart;
    QMetaProperty selectionEnd;
    QMetaProperty cursorPosition;
    QMetaProperty length;
    QMetaProperty editable;
    QMetaProperty currentText;
};

struct TypeInfo
{
    explicit TypeInfo(const QMetaObject *meta) : followed(meta) { }

    QString type; // the path step's type
    QVector<QMetaProperty> properties; // in the order of s_trackedNames
    QVector<Tracked> kinds;
    QVector<QByteArray> names;
    FollowedProperties followed;
    QMetaProperty count;
    Descend descend = Items;
    bool stackView = false;
    bool loader = false;
    bool popup = false;
};

// Without the suffixes the engine gives each load's types ("Page3_QMLTYPE_12",
// "QQuickItem_QML_3"): what is left is the file's name, or Qt's class.
QString typeNameOf(const char *className)
{
    QString name = QString::fromLatin1(className);
    for (;;) {
        const int underscore = name.lastIndexOf(QLatin1Char('_'));
        if (underscore <= 0 || underscore == name.size() - 1)
            return name;
        bool digits = true;
        for (int i = underscore + 1; i < name.size() && digits; ++i)
            digits = name.at(i).isDigit();
        if (!digits)
            return name;
        int marker = -1;
        const QStringView head = QStringView(name).left(underscore);
        if (head.endsWith(QLatin1String("_QMLTYPE")))
            marker = underscore - 8;
        else if (head.endsWith(QLatin1String("_QML")))
            marker = underscore - 4;
        if (marker <= 0)
            return name;
        name.truncate(marker);
    }
}

// A text's selection as [anchor, cursor], null when nothing is selected.
QVariant selectionOf(const QObject *object, const FollowedProperties &followed)
{
    const int start = followed.selectionStart.read(object).toInt();
    const int end = followed.selectionEnd.read(object).toInt();
    if (start == end)
        return QVariant();
    const int cursor = followed.cursorPosition.read(object).toInt();
    return QVariantList({ cursor == start ? end : start, cursor });
}

// A tracked value as a snapshot compares it. What follows from another value reads as null,
// so that it is not counted twice: the text of a ComboBox's current item (or of one that cannot
// be typed into), a cursor at the end of its text (where setting the text puts it) or at an end
// of a selection.
QVariant readTracked(const QObject *object, const TypeInfo &info, int i)
{
    const FollowedProperties &followed = info.followed;
    const Tracked kind = info.kinds.at(i);
    if (kind == Selection)
        return selectionOf(object, followed);
    const QVariant value = info.properties.at(i).read(object);
    if (kind == EditText) {
        if (!followed.editable.read(object).toBool()
            || value.toString() == followed.currentText.read(object).toString())
            return QVariant();
    } else if (kind == CursorPosition) {
        // A selection has the cursor at one of its ends.
        if (value.toInt() == followed.length.read(object).toInt()
            || followed.selectionStart.read(object) != followed.selectionEnd.read(object))
            return QVariant();
    }
    return value;
}

// The object's id in the file that declares it, read once per context: asking the context
// for each object by name (QQmlContext::nameForObject) costs far more.
using IdMap = QHash<const QObject *, QString>;

const IdMap &idsOf(QHash<const void *, IdMap> &cache, const void *context)
{
    auto it = cache.find(context);
    if (it != cache.end())
        return *it;
    return *cache.insert(context, QLumarinQtPrivate::contextIds(context));
}

QString idOf(QHash<const void *, IdMap> &cache, const QObject *object)
{
    // Only the id given in the file that declares the object: the ids inside the files of its
    // base types (a style's "control") say nothing about where it is.
    const void *context = QLumarinQtPrivate::declaringContext(object);
    if (!context || !QLumarinQtPrivate::isContextValid(context))
        return QString();
    return idsOf(cache, context).value(object);
}

// The file an object was made from as a whole (a StackView's push of a URL): it is the root
// of its own file's context, not an object declared elsewhere or made from an inline
// Component. Empty otherwise.
QString fileOf(const QObject *object)
{
    // The context an object is made in is that of the file that declares it; an object made
    // from a file as a whole is that context's own object.
    const void *context = QLumarinQtPrivate::declaringContext(object);
    if (!context)
        return QString();
    if (QLumarinQtPrivate::contextObject(context) != object
        || QLumarinQtPrivate::contextComponentIndex(context) != 0)
        return QString();
    return QLumarinQtPrivate::contextUrl(context).toString();
}

// The values of the properties the object's QML declares (a page's `property url source`), as
// createObject's initial properties would have set them; objects stay with the old scene.
QVariantMap ownPropertiesOf(const QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    const QMetaObject *native = meta;
    while (native && QByteArray(native->className()).contains("_QML"))
        native = native->superClass();
    QVariantMap properties;
    for (int i = native ? native->propertyCount() : meta->propertyCount();
         i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable())
            continue;
        const QVariant value = property.read(object);
        if (value.isValid() && !QLumarinQtPrivate::holdsObject(value))
            properties.insert(QString::fromLatin1(property.name()), value);
    }
    return properties;
}

// Whether an object is declared in a file of Qt's own QML modules: the inner parts of a
// control (a ComboBox's text field, a SpinBox's text input) follow their control, whose value
// is what the user set.
bool isDeclaredInQt(QHash<const void *, bool> &cache, const QObject *object)
{
    const void *context = QLumarinQtPrivate::declaringContext(object);
    if (!context)
        return false;
    auto it = cache.find(context);
    if (it == cache.end()) {
        static const QString s_qtQml
            = QLumarinQtCompat::libraryPath(QLibraryInfo::Qml2ImportsPath) + QLatin1Char('/');
        const QUrl url = QLumarinQtPrivate::contextUrl(context);
        // Qt 6's modules prefer the copies of their files compiled into their plugins.
        const bool inQt = url.isLocalFile()
            ? url.toLocalFile().startsWith(s_qtQml)
            : (url.scheme() == QLatin1String("qrc")
               && url.path().startsWith(QLatin1String("/qt-project.org/imports/")));
        it = cache.insert(context, inQt);
    }
    return *it;
}

} // namespace

QString QLumarinSceneState::typeName(const QObject *object)
{
    return typeNameOf(object->metaObject()->className());
}

QString QLumarinSceneState::idOf(IdCache &cache, const QObject *object)
{
    return ::idOf(cache, object);
}

// One walk over a scene: type descriptions are valid only while the scene's types live.
class QLumarinSceneState::Walker
{
public:
    const TypeInfo &info(const QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        auto it = m_types.find(meta);
        if (it != m_types.end())
            return *it;
        TypeInfo info(meta);
        info.type = typeNameOf(meta->className());
        quint16 tracked = 0;
        bool descendKnown = false;
        bool tabButton = false;
        for (const QMetaObject *m = meta; m; m = m->superClass()) {
            const char *name = m->className();
            if (qstrcmp(name, "QQuickTabButton") == 0)
                tabButton = true; // its TabBar's currentIndex says it already
            for (const KnownClass &known : s_knownClasses) {
                if (qstrcmp(name, known.className) != 0)
                    continue;
                tracked |= known.tracked;
                if (!descendKnown) {
                    info.descend = known.descend;
                    descendKnown = true;
                }
                if (qstrcmp(name, "QQuickStackView") == 0)
                    info.stackView = true;
                if (qstrcmp(name, "QQuickLoader") == 0)
                    info.loader = true;
                if (qstrcmp(name, "QQuickPopup") == 0)
                    info.popup = true;
            }
        }
        if (tabButton)
            tracked &= quint16(~bit(Checked));
        for (int t = 0; t < int(sizeof(s_trackedNames) / sizeof(*s_trackedNames)); ++t) {
            if (!(tracked & (1u << t)))
                continue;
            const bool selection = t == Selection;
            const int index
                = meta->indexOfProperty(selection ? "selectionStart" : s_trackedNames[t]);
            if (index < 0)
                continue;

            info.properties.append(meta->property(index));
            info.kinds.append(Tracked(t));
            info.names.append(QByteArray(s_trackedNames[t]));
        }
        info.count = FollowedProperties::propertyOf(meta, "count");
        return *m_types.insert(meta, info);
    }

    // The step's type and name, without the index among like siblings.
    QString key(const QObject *object)
    {
        QString key = info(object).type;
        const QString name = object->objectName();
        if (!name.isEmpty()) {
            key += QLatin1Char('(') + name + QLatin1Char(')');
        } else {
            const QString id = idOf(m_ids, object);
            if (!id.isEmpty())
                key += QLatin1Char('#') + id;
        }
        return key;
    }

    QVector<QObject *> children(QObject *object)
    {
        QVector<QObject *> result;
        switch (info(object).descend) {
        case Nothing:
            break;
        case WindowContent:
            if (QQuickWindow *window = qobject_cast<QQuickWindow *>(object)) {
                const QList<QQuickItem *> items = window->contentItem()->childItems();
                result.reserve(items.size());
                for (QQuickItem *item : items)
                    result.append(item);
                appendPopups(window->contentItem(), &result);
            }
            break;
        case Content: {
            QQmlListReference content(object, "contentChildren");
            const int count = content.isValid() ? content.count() : 0;
            result.reserve(count);
            for (int i = 0; i < count; ++i)
                result.append(content.at(i));
            break;
        }
        case Items:
            if (QQuickItem *item = qobject_cast<QQuickItem *>(object)) {
                const QList<QQuickItem *> items = item->childItems();
                result.reserve(items.size());
                for (QQuickItem *child : items)
                    result.append(child);
                appendPopups(item, &result);
            }
            break;
        }
        return result;
    }

    // The popups an item declares: its object children, not its child items.
    void appendPopups(const QObject *holder, QVector<QObject *> *result)
    {
        const QObjectList &children = holder->children();
        for (QObject *child : children) {
            if (!child->isWidgetType() && !child->isWindowType()
                && !qobject_cast<QQuickItem *>(child) && info(child).popup)
                result->append(child);
        }
    }

    // The steps of object's children, as a walk names them.
    QVector<QString> childSteps(const QVector<QObject *> &children)
    {
        QVector<QString> steps;
        steps.reserve(children.size());
        // Most objects have a few children: their keys are compared in place, a long list's
        // are counted in a hash.
        const int fewChildren = 8;
        QVarLengthArray<QString, fewChildren> keys;
        QHash<QString, int> seen;
        const bool few = children.size() <= fewChildren;
        for (QObject *child : children) {
            const QString key = this->key(child);
            int n = 0;
            if (few) {
                n = int(std::count(keys.cbegin(), keys.cend(), key));
                keys.append(key);
            } else {
                n = seen[key]++;
            }
            steps.append(n ? key + QLatin1Char('[') + QString::number(n) + QLatin1Char(']') : key);
        }
        return steps;
    }

    // visit(object, path) says whether to go on below object; it may change object's
    // children (push a page, load a file) before they are walked. One buffer holds the path
    // of every level, each level's step appended and cut off again: a deep tree costs memory
    // in its depth, not in its depth squared. A visit that keeps a path keeps a copy.
    template<typename Visit> void walk(QObject *object, const QString &path, Visit &visit)
    {
        QString buffer = path;
        walkBelow(object, &buffer, visit);
    }
    template<typename Visit> void walkBelow(QObject *object, QString *path, Visit &visit)
    {
        if (!visit(object, static_cast<const QString &>(*path)))
            return;
        const QVector<QObject *> children = this->children(object);
        if (children.isEmpty())
            return;
        const QVector<QString> steps = childSteps(children);
        const int length = path->size();
        for (int i = 0; i < children.size(); ++i) {
            path->append(QLatin1Char('/')).append(steps.at(i));
            walkBelow(children.at(i), path, visit);
            path->truncate(length);
        }
    }

    // The same without paths, for recording.
    template<typename Visit> void walkObjects(QObject *object, Visit &visit)
    {
        if (!visit(object))
            return;
        const QVector<QObject *> children = this->children(object);
        for (QObject *child : children)
            walkObjects(child, visit);
    }

    bool isDeclaredInQt(const QObject *object) { return ::isDeclaredInQt(m_qtFiles, object); }
    QHash<const void *, IdMap> &ids() { return m_ids; }

    static QVector<QQuickItem *> pages(QObject *stackView)
    {
        QVector<QQuickItem *> result;
        const int depth = stackView->property("depth").toInt();
        for (int i = 0; i < depth; ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(stackView, "get", Qt::DirectConnection,
                                      Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            result.append(item);
        }
        return result;
    }

    static QStringList stackOf(QObject *stackView)
    {
        QStringList files;
        const QVector<QQuickItem *> items = pages(stackView);
        for (QQuickItem *item : items)
            files.append(fileOf(item));
        return files;
    }

private:
    QHash<const QMetaObject *, TypeInfo> m_types;
    QHash<const void *, IdMap> m_ids;
    QHash<const void *, bool> m_qtFiles;
};

QLumarinSceneState::QLumarinSceneState(QObject *parent) : QObject(parent)
{
    m_pendingTimer.setSingleShot(true);
    m_pendingTimer.setInterval(s_modelWaitMs);
    connect(
        &m_pendingTimer, &QTimer::timeout, this, [this]() { applyPending(true); },
        Qt::AutoConnection);
}

QLumarinSceneState::~QLumarinSceneState() = default;

void QLumarinSceneState::track(QObject *root)
{
    m_made.clear();
    if (root)
        recordMade(root, false);
}

void QLumarinSceneState::recordMade(QObject *root, bool onlyNew)
{
    Walker walker;
    const QMetaMethod pageSlot
        = metaObject()->method(metaObject()->indexOfMethod("pageMadeSlot()"));
    const QMetaMethod loadedSlot
        = metaObject()->method(metaObject()->indexOfMethod("loaderLoadedSlot()"));
    auto visit = [&](QObject *object) {
        auto existing = m_made.find(object);
        if (existing != m_made.end() && existing->object == object) {
            if (onlyNew)
                return false; // a page shown again (a pop): made long ago
        }
        const TypeInfo &info = walker.info(object);
        if (info.properties.isEmpty() && !info.stackView && object != root)
            return true;
        if (object != root && walker.isDeclaredInQt(object))
            return true;
        Made made;
        made.object = object;
        made.values.reserve(info.properties.size());
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < info.properties.size(); ++i)
            made.values.append(readTracked(object, info, i));
        if (info.stackView) {
            made.stack = Walker::stackOf(object);
            // Directly: a handler that makes a page and changes it at once runs after this.
            const int signal = meta->indexOfSignal("currentItemChanged()");
            if (signal >= 0 && pageSlot.isValid()) {
                connect(object, meta->method(signal), this, pageSlot,
                        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
            }
        }
        if (info.loader) {
            const int signal = meta->indexOfSignal("loaded()");
            if (signal >= 0 && loadedSlot.isValid()) {
                connect(object, meta->method(signal), this, loadedSlot,
                        Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
            }
        }
        m_made.insert(object, made);
        return true;
    };
    walker.walkObjects(root, visit);
}

void QLumarinSceneState::pageMadeSlot()
{
    QObject *view = sender();
    if (!view)
        return;
    if (QObject *page = view->property("currentItem").value<QObject *>())
        recordMade(page, true);
}

void QLumarinSceneState::loaderLoadedSlot()
{
    QObject *loader = sender();
    if (!loader)
        return;
    if (QObject *item = loader->property("item").value<QObject *>())
        recordMade(item, true);
}

void QLumarinSceneState::takeSnapshot(QObject *root)
{
    m_snapshot.clear();
    m_focusPath.clear();
    m_madeLater.clear();
    if (root) {
        const QQuickItem *focused = focusedItemOf(root);
        Walker walker;
        auto visit = [&](QObject *object, const QString &path) {
            if (object == focused)
                m_focusPath = path;
            const auto made = m_made.constFind(object);
            if (made == m_made.constEnd() || made->object != object) {
                // Made after its scene by other means: not known as made, but made again when
                // JavaScript made it from a Component of the scene's.
                noteMadeLater(object, path, walker);
                return true;
            }
            const TypeInfo &info = walker.info(object);
            Entry entry;
            for (int i = 0; i < info.properties.size() && i < made->values.size(); ++i) {
                const QVariant value = readTracked(object, info, i);
                if (value != made->values.at(i))
                    entry.values.append({ info.names.at(i), value, made->values.at(i) });
            }
            if (info.stackView) {
                entry.hasStack = true;
                entry.stackMade = made->stack;
                const QVector<QQuickItem *> pages = Walker::pages(object);
                const QVector<QObject *> children = walker.children(object);
                const QVector<QString> steps = walker.childSteps(children);
                for (QQuickItem *page : pages) {
                    entry.stack.append(fileOf(page));
                    entry.pageSteps.append(steps.value(children.indexOf(page)));
                }
            }
            if (!entry.values.isEmpty() || entry.hasStack)
                m_snapshot.insert(path, entry);
            return true;
        };
        walker.walk(root, walker.key(root), visit);
    }

    // What an earlier scene could not take waits on, unless the user has moved on since.
    for (auto it = m_deferred.cbegin(); it != m_deferred.cend(); ++it) {
        Entry &entry = m_snapshot[it.key()];
        for (const Saved &saved : it->values) {
            const auto same = [&saved](const Saved &s) { return s.name == saved.name; };
            if (std::none_of(entry.values.cbegin(), entry.values.cend(), same))
                entry.values.append(saved);
        }
    }
    for (auto it = m_deferredStacks.cbegin(); it != m_deferredStacks.cend(); ++it) {
        const auto entry = m_snapshot.find(it.key());
        if (entry == m_snapshot.end() || !entry->hasStack || entry->stack != it->base)
            continue;
        entry->stack += it->files;
        entry->pageSteps += it->steps;
    }
    m_deferred.clear();
    m_deferredStacks.clear();
}

bool QLumarinSceneState::writeValue(QObject *object, const QByteArray &name, const QVariant &value,
                                    bool *changed)
{
    // Null: a value that follows from the others (readTracked), which set it already.
    if (!value.isValid()) {
        *changed = false;
        return true;
    }
    if (name == s_selection) {
        const QVariantList ends = value.toList();
        if (ends.size() != 2)
            return false;
        const FollowedProperties followed(object->metaObject());
        const QVariant before = selectionOf(object, followed);
        if (!QMetaObject::invokeMethod(object, "select", Qt::DirectConnection,
                                       Q_ARG(int, ends.at(0).toInt()),
                                       Q_ARG(int, ends.at(1).toInt()))) {
            return false;
        }
        *changed = selectionOf(object, followed) != before;
        return true;
    }
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(name.constData());
    if (index < 0)
        return false;
    const QMetaProperty property = meta->property(index);
    if (!property.isWritable())
        return false;
    // The property converts the value as it would a QML assignment's, or refuses it.
    const QVariant before = property.read(object);
    if (!property.write(object, value))
        return false;
    *changed = property.read(object) != before;
    return true;
}

void QLumarinSceneState::apply(QObject *object, const Saved &saved)
{
    bool changed = false;
    if (!writeValue(object, saved.name, saved.value, &changed))
        ++m_skipped;
    else if (changed)
        ++m_kept;
}

quint32 QLumarinSceneState::countOf(const Entry &entry)
{
    // A stack to push again counts as one value, however many pages it has.
    return quint32(entry.values.size()) + (entry.hasStack && entry.stack != entry.stackMade);
}

void QLumarinSceneState::restore(QObject *root)
{
    m_kept = 0;
    m_skipped = 0;
    m_restoring = true;
    if (root) {
        Walker walker;
        remakeMadeLater(root);
        restoreBelow(walker, root, walker.key(root));
        restoreFocus(root);
    }
    skipLeftovers();
    if (m_pending.isEmpty() && m_pendingLoaders.isEmpty())
        finish();
    else
        m_pendingTimer.start();
}

void QLumarinSceneState::restoreBelow(Walker &walker, QObject *top, const QString &topPath)
{
    if (m_snapshot.isEmpty())
        return;
    // Whether a value of the snapshot is the user's to restore on the object now at its path:
    // it has the property, and the file still makes it with what it made before.
    const auto accepts = [&](QObject *object, const Made *made, const Saved &saved) {
        const TypeInfo &info = walker.info(object);
        const int i = info.names.indexOf(saved.name);
        if (i < 0)
            return false;
        const QVariant madeNow
            = made && i < made->values.size() ? made->values.at(i) : readTracked(object, info, i);
        return madeNow == saved.made;
    };
    const auto waits = [&](QObject *object, const Saved &saved) {
        const TypeInfo &info = walker.info(object);
        if (saved.name != s_trackedNames[CurrentIndex] || !info.count.isValid())
            return false;
        return saved.value.toInt() >= info.count.read(object).toInt();
    };
    // The paths that lead to the snapshot's objects: the walk goes only where they are. Kept
    // as a digest of each, taken in one pass along the key, so that a deep path costs no copy
    // of each of its prefixes; a digest shared by chance only walks a little further.
    QSet<quint64> leading;
    for (auto it = m_snapshot.cbegin(); it != m_snapshot.cend(); ++it) {
        const QString &key = it.key();
        quint64 digest = s_pathDigestStart;
        for (const QChar c : key) {
            if (c == QLatin1Char('/'))
                leading.insert(digest);
            digest = pathDigestStep(digest, c);
        }
    }
    auto visit = [&](QObject *object, const QString &path) {
        const TypeInfo &info = walker.info(object);
        const auto found = m_snapshot.find(path);
        if (found == m_snapshot.end() && !leading.contains(pathDigest(path)))
            return false;
        if (found != m_snapshot.end()) {
            const Entry entry = *found;
            m_snapshot.erase(found);
            const auto madeIt = m_made.constFind(object);
            const Made *made
                = madeIt != m_made.constEnd() && madeIt->object == object ? &*madeIt : nullptr;
            if (entry.hasStack && entry.stack != entry.stackMade) {
                if (info.stackView)
                    restoreStack(object, path, entry, made);
                else
                    ++m_skipped;
            }
            QVector<Saved> values;
            for (const Saved &saved : entry.values) {
                if (accepts(object, made, saved))
                    values.append(saved);
                else
                    ++m_skipped;
            }
            for (int v = 0; v < values.size(); ++v) {
                if (waits(object, values.at(v))) {
                    m_pending.append({ object, values.mid(v) });
                    watch(object, "count", "countChangedSlot()", true);
                    break;
                }
                apply(object, values.at(v));
            }
        }
        if (info.loader) {
            switch (object->property("status").toInt()) {
            case 3: // Loader.Error: its file does not load now, what was below waits for later
                deferTree(path, false);
                return false;
            case 2: // Loader.Loading: what was below goes in once the item is there
                m_pendingLoaders.append({ object, path, takeTree(path, false) });
                watch(object, "status", "loaderStatusSlot()", true);
                return false;
            default:
                break;
            }
        }
        return true;
    };
    walker.walk(top, topPath, visit);
}

void QLumarinSceneState::watch(QObject *object, const char *property, const char *slot, bool on)
{
    const QMetaObject *meta = object->metaObject();
    const QMetaProperty watched = meta->property(meta->indexOfProperty(property));
    const QMetaMethod receiver = metaObject()->method(metaObject()->indexOfMethod(slot));
    if (!watched.hasNotifySignal() || !receiver.isValid())
        return;
    if (on) {
        connect(object, watched.notifySignal(), this, receiver,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    } else {
        disconnect(object, watched.notifySignal(), this, receiver);
    }
}

void QLumarinSceneState::skipLeftovers()
{
    // What found no object at its path.
    for (const Entry &entry : qAsConst(m_snapshot))
        m_skipped += countOf(entry);
    m_snapshot.clear();
}

void QLumarinSceneState::loaderStatusSlot()
{
    QObject *loader = sender();
    for (int i = 0; i < m_pendingLoaders.size(); ++i) {
        if (m_pendingLoaders.at(i).loader != loader)
            continue;
        const int status = loader->property("status").toInt();
        if (status == 2 || status == 0)
            return; // still loading
        PendingLoader pending = m_pendingLoaders.takeAt(i);
        watch(loader, "status", "loaderStatusSlot()", false);
        if (status == 1) { // Ready
            if (QObject *item = loader->property("item").value<QObject *>())
                recordMade(item, true);
            m_snapshot = pending.entries;
            Walker walker;
            restoreBelow(walker, loader, pending.path);
            skipLeftovers();
        } else {
            m_deferred.insert(pending.entries);
        }
        break;
    }
    finishIfSettled();
}

void QLumarinSceneState::restoreStack(QObject *view, const QString &path, const Entry &entry,
                                      const Made *made)
{
    const QStringList madeNow = made ? made->stack : Walker::stackOf(view);
    if (madeNow != entry.stackMade) {
        ++m_skipped; // the file now starts the stack with other pages
        return;
    }
    const QStringList current = Walker::stackOf(view);
    const int from = current.size();
    if (entry.stack.mid(0, from) != current) {
        ++m_skipped;
        return;
    }
    QQmlEngine *engine = qmlEngine(view);
    const QMetaObject *meta = view->metaObject();
    const QMetaEnum operations = meta->enumerator(meta->indexOfEnumerator("Operation"));
    const int immediate = operations.isValid() ? operations.keyToValue("Immediate") : 0;
    const QJSValue jsView = engine ? engine->toScriptValue(view) : QJSValue();
    QJSValue push = jsView.property(QStringLiteral("push"));
    int pushed = 0;
    for (int i = from; i < entry.stack.size(); ++i) {
        const QString &file = entry.stack.at(i);
        if (file.isEmpty())
            break; // a page made otherwise: neither it nor those above it can be made again
        // A file that does not load now is not pushed: the StackView would take a page
        // without an item.
        bool loads = engine != nullptr;
        if (loads) {
            QQmlComponent component(engine, QUrl(file));
            if (component.isError()) {
                const QList<QQmlError> errors = component.errors();
                for (const QQmlError &error : errors)
                    qWarning("%s", qPrintable(error.toString()));
                loads = false;
            }
        }
        const QJSValue page = loads && push.isCallable()
            ? push.callWithInstance(jsView, { QJSValue(file), QJSValue(immediate) })
            : QJSValue();
        if (page.isError() || !page.isQObject() || !page.toQObject()) {
            // Its file does not load now: it and the pages above it wait for a scene that
            // can make them, so that the user is not left one page down.
            StackTail &tail = m_deferredStacks[path];
            tail.base = entry.stack.mid(0, i);
            tail.files = entry.stack.mid(i);
            tail.steps = entry.pageSteps.mid(i);
            for (const QString &step : qAsConst(tail.steps))
                deferTree(path + QLatin1Char('/') + step, true);
            break;
        }
        ++pushed;
    }
    if (pushed > 0)
        ++m_kept;
    else if (!m_deferredStacks.contains(path))
        ++m_skipped;
}

QHash<QString, QLumarinSceneState::Entry> QLumarinSceneState::takeTree(const QString &path,
                                                                       bool withItself)
{
    QHash<QString, Entry> taken;
    const QString below = path + QLatin1Char('/');
    for (auto it = m_snapshot.begin(); it != m_snapshot.end();) {
        if ((withItself && it.key() == path) || it.key().startsWith(below)) {
            taken.insert(it.key(), *it);
            it = m_snapshot.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void QLumarinSceneState::deferTree(const QString &path, bool withItself)
{
    m_deferred.insert(takeTree(path, withItself));
}

void QLumarinSceneState::countChangedSlot()
{
    applyPending(false);
}

void QLumarinSceneState::applyPending(bool giveUp)
{
    for (int p = 0; p < m_pending.size();) {
        Pending &pending = m_pending[p];
        QObject *object = pending.object.data();
        if (!object) {
            m_skipped += quint32(pending.values.size());
            m_pending.removeAt(p);
            continue;
        }
        const QMetaObject *meta = object->metaObject();
        const int countIndex = meta->indexOfProperty("count");
        const int count = countIndex >= 0 ? meta->property(countIndex).read(object).toInt() : 0;
        if (pending.values.first().value.toInt() >= count) {
            if (!giveUp) {
                ++p;
                continue;
            }
            m_skipped += quint32(pending.values.size());
        } else {
            for (const Saved &saved : qAsConst(pending.values))
                apply(object, saved);
        }
        watch(object, "count", "countChangedSlot()", false);
        m_pending.removeAt(p);
    }
    if (giveUp) {
        for (const PendingLoader &pending : qAsConst(m_pendingLoaders)) {
            if (pending.loader)
                watch(pending.loader.data(), "status", "loaderStatusSlot()", false);
            for (const Entry &entry : pending.entries)
                m_skipped += countOf(entry);
        }
        m_pendingLoaders.clear();
    }
    finishIfSettled();
}

void QLumarinSceneState::finishIfSettled()
{
    if (m_restoring && m_pending.isEmpty() && m_pendingLoaders.isEmpty()) {
        m_pendingTimer.stop();
        finish();
    }
}

void QLumarinSceneState::finish()
{
    m_restoring = false;
    Q_EMIT restored(m_kept, m_skipped);
}

void QLumarinSceneState::settle()
{
    if (m_restoring)
        applyPending(true);
}

void QLumarinSceneState::reset()
{
    settle();
    m_made.clear();
    m_snapshot.clear();
    m_focusPath.clear();
    m_madeLater.clear();
    m_deferred.clear();
    m_deferredStacks.clear();
}

const QQuickItem *QLumarinSceneState::focusedItemOf(QObject *root)
{
    const QQuickItem *item = qobject_cast<QQuickItem *>(root);
    const QQuickWindow *window = item ? item->window() : qobject_cast<QQuickWindow *>(root);
    const QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    return focused && focused != window->contentItem() ? focused : nullptr;
}

// The item that had the focus gets it again, unless the new scene gives it already (the file
// says so). It is given before the scene is in its window, which passes it on when it takes the
// scene in.
void QLumarinSceneState::restoreFocus(QObject *root)
{
    const QString path = std::exchange(m_focusPath, QString());
    if (path.isEmpty())
        return;
    QQuickItem *item = qobject_cast<QQuickItem *>(objectAt(root, path));
    if (!item) {
        ++m_skipped;
        return;
    }
    if (item->hasFocus() || item->hasActiveFocus())
        return;
    item->forceActiveFocus();
    ++m_kept;
}

QObject *QLumarinSceneState::objectAt(QObject *root, const QString &path)
{
    QObject *found = nullptr;
    Walker walker;
    auto visit = [&](QObject *object, const QString &at) {
        if (found)
            return false;
        if (at == path)
            found = object;
        return !found && path.startsWith(at + QLatin1Char('/'));
    };
    walker.walk(root, walker.key(root), visit);
    return found;
}

// An item JavaScript made under an item of the scene with createObject: from a file as a whole
// (Qt.createComponent(url)), or from an inline Component with an id in the file that declares
// the parent. What Qt makes for itself (a style's items, a view's or a Repeater's delegates)
// is not made this way: its parent is not also its object parent, or it comes from Qt's files;
// neither are a StackView's pages and a Loader's item, which those remake themselves.
void QLumarinSceneState::noteMadeLater(QObject *object, const QString &path, Walker &walker)
{
    QQuickItem *item = qobject_cast<QQuickItem *>(object);
    QQuickItem *parent = item ? item->parentItem() : nullptr;
    if (!parent || item->parent() != parent || walker.isDeclaredInQt(item))
        return;
    const TypeInfo &parentInfo = walker.info(parent);
    if (parentInfo.stackView || parentInfo.loader)
        return;
    MadeLater later;
    later.parentPath = path.left(path.lastIndexOf(QLatin1Char('/')));
    later.file = fileOf(item);
    if (later.file.isEmpty()) {
        // The Component it came from: declared in the context it was made in, the last one
        // declared before the object itself.
        const void *declaring
            = QLumarinQtPrivate::parentContext(QLumarinQtPrivate::declaringContext(item));
        if (!declaring || declaring != QLumarinQtPrivate::declaringContext(parent))
            return;
        const quint32 at = QLumarinQtPrivate::declarationPosition(item);
        quint32 best = 0;
        const IdMap &ids = idsOf(walker.ids(), declaring);
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            const quint32 componentAt = QLumarinQtPrivate::declarationPosition(it.key());
            if (qobject_cast<const QQmlComponent *>(it.key()) && componentAt < at
                && componentAt >= best) {
                best = componentAt;
                later.componentId = it.value();
            }
        }
        if (later.componentId.isEmpty())
            return;
    }
    later.properties = ownPropertiesOf(item);
    m_madeLater.append(later);
}

// Makes again what JavaScript made, before the values are restored, so that what was below it
// is restored too. Each counts as one value.
void QLumarinSceneState::remakeMadeLater(QObject *root)
{
    const QVector<MadeLater> madeLater = std::exchange(m_madeLater, {});
    for (const MadeLater &later : madeLater) {
        QQuickItem *parent = qobject_cast<QQuickItem *>(objectAt(root, later.parentPath));
        QQmlEngine *engine = parent ? qmlEngine(parent) : nullptr;
        QQmlComponent *component = nullptr;
        QQmlContext *context = parent ? qmlContext(parent) : nullptr;
        std::unique_ptr<QQmlComponent> fromFile;
        if (engine && !later.file.isEmpty()) {
            fromFile.reset(new QQmlComponent(engine, QUrl(later.file)));
            component = fromFile.get();
        } else if (engine) {
            Walker walker;
            const IdMap &ids = idsOf(walker.ids(), QLumarinQtPrivate::declaringContext(parent));
            for (auto it = ids.cbegin(); it != ids.cend() && !component; ++it) {
                if (it.value() == later.componentId)
                    component = qobject_cast<QQmlComponent *>(const_cast<QObject *>(it.key()));
            }
            if (component && component->creationContext())
                context = component->creationContext();
        }
        if (!component || !component->isReady() || !context) {
            ++m_skipped;
            continue;
        }
        QObject *object = component->beginCreate(context);
        QQuickItem *item = qobject_cast<QQuickItem *>(object);
        if (!item) {
            component->completeCreate();
            delete object;
            ++m_skipped;
            continue;
        }
        item->setParent(parent);
        item->setParentItem(parent);
        component->setInitialProperties(item, later.properties);
        component->completeCreate();
        if (fromFile)
            fromFile.release()->setParent(item);
        // What is below it is the user's from now on; the object itself is made again each
        // time, so it stays unknown as made.
        recordMade(item, true);
        m_made.remove(item);
        ++m_kept;
    }
}

QString QLumarinSceneState::pathOf(QObject *root, QObject *object)
{
    QString result;
    if (!root || !object)
        return result;
    Walker walker;
    auto visit = [&](QObject *visited, const QString &path) {
        if (!result.isEmpty())
            return false;
        if (visited == object)
            result = path;
        return result.isEmpty();
    };
    walker.walk(root, walker.key(root), visit);
    return result;
}

QT_END_NAMESPACE
