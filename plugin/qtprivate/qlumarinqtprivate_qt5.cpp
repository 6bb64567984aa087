// The private API as Qt 5 has it. Written for and checked on Qt 5.15.8 (Debian 12's
// qtbase5-private-dev and qtdeclarative5-private-dev); the build refuses any other Qt 5 minor.
#include "qlumarinqtprivate.h"

#include <QtGui/qfontdatabase.h>
#include <QtQuick/qquickitem.h>
#include <private/qqmlcontext_p.h>
#include <private/qqmlengine_p.h>
#include <private/qqmlmetatype_p.h>

QT_BEGIN_NAMESPACE

namespace QLumarinQtPrivate {

namespace {

    QQmlContextData *contextData(const void *context)
    {
        // Qt 5 builds a context's table of names on first use, in a const-less call.
        return const_cast<QQmlContextData *>(static_cast<const QQmlContextData *>(context));
    }

} // namespace

void dropCompositeSingletons(QQmlEngine *engine, const QSet<QUrl> &kept)
{
    QQmlEnginePrivate *enginePrivate = QQmlEnginePrivate::get(engine);
    const QList<QQmlType> types = QQmlMetaType::qmlSingletonTypes();
    for (const QQmlType &type : types) {
        if (type.isCompositeSingleton() && !kept.contains(type.sourceUrl()))
            enginePrivate->destroySingletonInstance(type);
    }
}

// Qt 5 only deletes an instance (destroySingletonInstance); taking one out without deleting it
// needs the private table itself. The names in an explicit instantiation are not
// access-checked, so this instantiation hands it out. Checked on Qt 5.15.8 only.
QHash<QQmlType, QJSValue> &singletonInstances(QQmlEnginePrivate *engine);
template<QHash<QQmlType, QJSValue> QQmlEnginePrivate::*Table> struct QLumarinSingletonTable
{
    friend QHash<QQmlType, QJSValue> &singletonInstances(QQmlEnginePrivate *engine)
    {
        return engine->*Table;
    }
};
template struct QLumarinSingletonTable<&QQmlEnginePrivate::singletonInstances>;

QHash<QUrl, QJSValue> takeCompositeSingletons(QQmlEngine *engine, const QSet<QUrl> &urls)
{
    QHash<QUrl, QJSValue> taken;
    auto &instances = singletonInstances(QQmlEnginePrivate::get(engine));
    const QList<QQmlType> types = QQmlMetaType::qmlSingletonTypes();
    for (const QQmlType &type : types) {
        if (type.isCompositeSingleton() && urls.contains(type.sourceUrl()))
            taken.insert(type.sourceUrl(), instances.take(type));
    }
    return taken;
}

// Qt 5.15.8's DialogButtonBox makes its standard buttons without a parent and never deletes
// them (Qt 6.4.2 makes them the box's children): every load of a scene with such a Dialog left
// its buttons behind, with the compiled files they hold, about 60 KB a load.
QVector<QPointer<QObject>> orphanedObjects(const QVector<QPointer<QObject>> &roots)
{
    QVector<QPointer<QObject>> orphans;
    for (const QPointer<QObject> &root : roots) {
        if (!root)
            continue;
        QList<QObject *> objects = root->findChildren<QObject *>();
        objects.prepend(root.data());
        for (QObject *box : qAsConst(objects)) {
            if (!box->inherits("QQuickDialogButtonBox"))
                continue;
            const int count = box->property("count").toInt();
            for (int i = 0; i < count; ++i) {
                QQuickItem *button = nullptr;
                QMetaObject::invokeMethod(box, "itemAt", Qt::DirectConnection,
                                          Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, i));
                if (button && !button->parent())
                    orphans.append(button);
            }
        }
    }
    return orphans;
}

// Qt 5.15.8 keeps its table of application fonts in qfontdatabase.cpp alone: the ids are found by
// their families, public. Ids are handed out lowest free first, so the table ends at the first run
// of free ones past the last font.
QVector<int> applicationFontIds(const QString &, const QString &family)
{
    QVector<int> ids;
    for (int id = 0, free = 0; free < 64; ++id) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        free = families.isEmpty() ? free + 1 : 0;
        if (!families.isEmpty() && families.first() == family)
            ids.append(id);
    }
    // Two files of one family cannot be told apart.
    return ids.size() == 1 ? ids : QVector<int>();
}

// Qt 5.15.8's QQmlContextData keeps its parent in a public member.
const void *parentContext(const void *context)
{
    return context ? contextData(context)->parent : nullptr;
}

bool holdsObject(const QVariant &value)
{
    return (QMetaType::typeFlags(value.userType()) & QMetaType::PointerToQObject)
        || value.userType() == qMetaTypeId<QJSValue>();
}
const char *checkedQtVersion()
{
    return "5.15.8";
}

// Qt 5's type loader keeps nothing else that a dropped file leaves outdated.
void forgetDerivedCaches(QQmlTypeLoader *) { }

bool isContextValid(const void *context)
{
    return contextData(context)->isValid();
}

QUrl contextUrl(const void *context)
{
    return contextData(context)->url();
}

// Public data members of Qt 5.15.8's QQmlContextData.
const QObject *contextObject(const void *context)
{
    return contextData(context)->contextObject;
}

int contextComponentIndex(const void *context)
{
    return contextData(context)->componentObjectIndex;
}

QHash<const QObject *, QString> contextIds(const void *context)
{
    QQmlContextData *data = contextData(context);
    // Names map to id indexes: one pass over the names gives every id of the context.
    const QV4::IdentifierHashData *names = data->propertyNames().d;
    QHash<const QObject *, QString> ids;
    for (int i = 0; names && i < names->alloc; ++i) {
        const QV4::IdentifierHashEntry &entry = names->entries[i];
        if (!entry.identifier.isValid() || entry.value < 0 || entry.value >= data->idValueCount)
            continue;
        if (const QObject *object = data->idValues[entry.value].object())
            ids.insert(object, entry.identifier.toQString());
    }
    return ids;
}

} // namespace QLumarinQtPrivate

QT_END_NAMESPACE
