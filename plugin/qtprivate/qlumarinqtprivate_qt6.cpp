// The private API as Qt 6 has it. Written for and checked on Qt 6.4.2 (Debian 12's
// qt6-base-private-dev and qt6-declarative-private-dev); the build refuses any other Qt 6 minor,
// since four of the members read here are private and may move or change in any release.
#include "qlumarinqtprivate.h"

#include <private/qfontdatabase_p.h>
#include <private/qqmlcontextdata_p.h>
#include <private/qqmlengine_p.h>
#include <private/qqmlmetatype_p.h>
#include <private/qqmltypeloader_p.h>
#include <private/qv4identifierhashdata_p.h>

QT_BEGIN_NAMESPACE

namespace QLumarinQtPrivate {

// Qt 6 keeps these members private: the table of an engine's singleton instances (it drops
// them only all at once, QQmlEngine::clearSingletons(), which would take the application's own
// too), a context's table of id names with its data, and the index of the component a context
// was made for. The names in an explicit instantiation are not access-checked, so this
// instantiation hands them out. Checked on Qt 6.4.2 only.
auto &singletonInstances(QQmlEnginePrivate *engine);
const QV4::IdentifierHash &contextNames(const QQmlContextData *context);
const QV4::IdentifierHashData *hashData(const QV4::IdentifierHash &hash);
int componentIndex(const QQmlContextData *context);
template<auto Instances, auto Names, auto Data, auto Index> struct QLumarinPrivateMembers
{
    friend auto &singletonInstances(QQmlEnginePrivate *engine) { return engine->*Instances; }
    friend const QV4::IdentifierHash &contextNames(const QQmlContextData *context)
    {
        return context->*Names;
    }
    friend const QV4::IdentifierHashData *hashData(const QV4::IdentifierHash &hash)
    {
        return hash.*Data;
    }
    friend int componentIndex(const QQmlContextData *context) { return context->*Index; }
};
template struct QLumarinPrivateMembers<
    &QQmlEnginePrivate::singletonInstances, &QQmlContextData::m_propertyNameCache,
    &QV4::IdentifierHash::d, &QQmlContextData::m_componentObjectIndex>;

namespace {

    QQmlContextData *contextData(const void *context)
    {
        // Qt 6 builds a context's table of names on first use, in a const-less call.
        return const_cast<QQmlContextData *>(static_cast<const QQmlContextData *>(context));
    }

} // namespace

void dropCompositeSingletons(QQmlEngine *engine, const QSet<QUrl> &kept)
{
    auto &instances = singletonInstances(QQmlEnginePrivate::get(engine));
    const QList<QQmlType> types = QQmlMetaType::qmlSingletonTypes();
    for (const QQmlType &type : types) {
        if (type.isCompositeSingleton() && !kept.contains(type.sourceUrl()))
            delete instances.take(type).toQObject();
    }
}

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

// Qt 6.4.2's table of application fonts, indexed by id, names the file of each.
QVector<int> applicationFontIds(const QString &fileName, const QString &)
{
    QVector<int> ids;
    const auto &fonts = QFontDatabasePrivate::instance()->applicationFonts;
    for (int id = 0; id < fonts.size(); ++id) {
        if (fonts.at(id).fileName == fileName)
            ids.append(id);
    }
    return ids;
}

// Qt 6.4.2 makes a DialogButtonBox's standard buttons the box's children: nothing is left.
QVector<QPointer<QObject>> orphanedObjects(const QVector<QPointer<QObject>> &)
{
    return {};
}

const void *parentContext(const void *context)
{
    return context ? contextData(context)->parent().data() : nullptr;
}

bool holdsObject(const QVariant &value)
{
    return value.metaType().flags().testFlag(QMetaType::PointerToQObject)
        || value.metaType() == QMetaType::fromType<QJSValue>();
}

const char *checkedQtVersion()
{
    return "6.4.2";
}

// Qt 6 keeps the checksums of the property caches a unit was compiled against, by the caches'
// addresses: one of a freed cache could be taken for a new cache at the same address.
void forgetDerivedCaches(QQmlTypeLoader *loader)
{
    loader->checksumCache()->clear();
}

bool isContextValid(const void *context)
{
    return contextData(context)->isValid();
}

QUrl contextUrl(const void *context)
{
    return contextData(context)->url();
}

const QObject *contextObject(const void *context)
{
    return contextData(context)->contextObject();
}

int contextComponentIndex(const void *context)
{
    return componentIndex(contextData(context));
}

QHash<const QObject *, QString> contextIds(const void *context)
{
    QQmlContextData *data = contextData(context);
    data->propertyIndex(QString()); // makes the table the first time
    // Names map to id indexes: one pass over the names gives every id of the context.
    const QV4::IdentifierHashData *names = hashData(contextNames(data));
    const int idCount = data->numIdValues();
    QHash<const QObject *, QString> ids;
    for (int i = 0; names && i < names->alloc; ++i) {
        const QV4::IdentifierHashEntry &entry = names->entries[i];
        if (!entry.identifier.isValid() || entry.value < 0 || entry.value >= idCount)
            continue;
        if (const QObject *object = data->idValue(entry.value))
            ids.insert(object, entry.identifier.toQString());
    }
    return ids;
}

} // namespace QLumarinQtPrivate

QT_END_NAMESPACE
