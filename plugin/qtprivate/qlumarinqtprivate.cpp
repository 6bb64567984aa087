// The private API that Qt 5.15 and Qt 6.4 share unchanged.
#include "qlumarinqtprivate.h"

#include <QtGui/qscreen.h>
#include <QtQml/qqmlfile.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickview.h>
#include <private/qfilesystementry_p.h>
#include <private/qhighdpiscaling_p.h>
#include <private/qqmldata_p.h>
#include <private/qqmlengine_p.h>
#include <private/qqmlmetatype_p.h>
#include <private/qqmlscriptblob_p.h>
#include <private/qqmlscriptdata_p.h>
#include <private/qqmltypedata_p.h>
#include <private/qqmltypeloader_p.h>
#include <private/qquickpixmapcache_p.h>
#include <private/qv4executablecompilationunit_p.h>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <private/qv4resolvedtypereference_p.h>
#endif
#include <private/qquickview_p.h>

QT_BEGIN_NAMESPACE

namespace QLumarinQtPrivate {

// The type loader keeps its caches private, a compiled file what it was compiled against, and
// a script its library instance: both Qts declare these members alike (checked on Qt 5.15.8
// and 6.4.2), and their accessors are not exported. The names in an explicit instantiation are
// not access-checked, so this instantiation hands them out.
auto &typeCache(QQmlTypeLoader *loader);
auto &scriptCache(QQmlTypeLoader *loader);
auto &importDirCache(QQmlTypeLoader *loader);
auto &typeUnit(QQmlTypeData *type);
auto &typeScripts(QQmlTypeData *type);
auto &blobScriptData(QQmlScriptBlob *blob);
auto &blobScripts(QQmlScriptBlob *blob);
bool &scriptLoaded(QQmlScriptData *script);
QV4::PersistentValue &scriptValue(QQmlScriptData *script);
template<auto Types, auto Scripts, auto Dirs, auto Unit, auto TypeScripts, auto Data,
         auto BlobScripts, auto Loaded, auto Value>
struct QLumarinLoaderMembers
{
    friend auto &typeCache(QQmlTypeLoader *loader) { return loader->*Types; }
    friend auto &scriptCache(QQmlTypeLoader *loader) { return loader->*Scripts; }
    friend auto &importDirCache(QQmlTypeLoader *loader) { return loader->*Dirs; }
    friend auto &typeUnit(QQmlTypeData *type) { return type->*Unit; }
    friend auto &typeScripts(QQmlTypeData *type) { return type->*TypeScripts; }
    friend auto &blobScriptData(QQmlScriptBlob *blob) { return blob->*Data; }
    friend auto &blobScripts(QQmlScriptBlob *blob) { return blob->*BlobScripts; }
    friend bool &scriptLoaded(QQmlScriptData *script) { return script->*Loaded; }
    friend QV4::PersistentValue &scriptValue(QQmlScriptData *script) { return script->*Value; }
};
template struct QLumarinLoaderMembers<
    &QQmlTypeLoader::m_typeCache, &QQmlTypeLoader::m_scriptCache, &QQmlTypeLoader::m_importDirCache,
    &QQmlTypeData::m_compiledData, &QQmlTypeData::m_scripts, &QQmlScriptBlob::m_scriptData,
    &QQmlScriptBlob::m_scripts, &QQmlScriptData::m_loaded, &QQmlScriptData::m_value>;

namespace {

    // The name the file engine sees for a URL Qt compiled: a local path or a resource's.
    QString openedPath(const QUrl &url)
    {
        return QQmlFile::urlToLocalFileOrQrc(url.adjusted(QUrl::RemoveFragment));
    }

    // `seen`: the file's uses so far, for a main file of a thousand types would otherwise search
    // its list a thousand times.
    void addUse(CompiledFile *file, QSet<QString> *seen, const QUrl &url)
    {
        QString path = openedPath(url);
        if (path.isEmpty() || path == file->path || seen->contains(path))
            return;
        seen->insert(path);
        file->uses.append(std::move(path));
    }

    // What a compiled unit was built against: the types it resolved, the scripts it imports
    // and the folders it imports by path.
    void addUnitUses(CompiledFile *file, QSet<QString> *seen, QV4::ExecutableCompilationUnit *unit)
    {
        if (!unit)
            return;
        for (QV4::ResolvedTypeReference *type : qAsConst(unit->resolvedTypes)) {
            if (const QQmlRefPointer<QV4::ExecutableCompilationUnit> used = type->compilationUnit())
                addUse(file, seen, used->url());
        }
        for (const QQmlRefPointer<QQmlScriptData> &script : qAsConst(unit->dependentScripts)) {
            if (script)
                addUse(file, seen, script->url);
        }
        if (!unit->qmlData)
            return;
        for (quint32 i = 0; i < unit->qmlData->nImports; ++i) {
            const QV4::CompiledData::Import *import = unit->importAt(int(i));
            if (import->type != QV4::CompiledData::Import::ImportFile)
                continue;
            QString folder = unit->stringAt(int(import->uriIndex));
            if (!folder.endsWith(QLatin1Char('/')))
                folder.append(QLatin1Char('/'));
            QString path = openedPath(unit->finalUrl().resolved(QUrl(folder)));
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            if (!path.isEmpty())
                file->importedFolders.append(path);
        }
    }

} // namespace

bool canDropCompiled()
{
    // Built against a release the members were checked on (plugin/CMakeLists.txt), and
    // running on it.
    return LUMARIN_TYPE_LOADER_CHECKED && qstrcmp(qVersion(), checkedQtVersion()) == 0;
}

QVector<CompiledFile> compiledFiles(QQmlEngine *engine)
{
    QQmlTypeLoader *loader = &QQmlEnginePrivate::get(engine)->typeLoader;
    QVector<CompiledFile> files;
    loader->lock();
    for (auto type = typeCache(loader).cbegin(); type != typeCache(loader).cend(); ++type) {
        CompiledFile file;
        file.path = openedPath(type.key());
        QQmlTypeData *data = type.value();
        file.complete = data->isComplete();
        QSet<QString> seen;
        addUnitUses(&file, &seen, typeUnit(data).data());
        for (const auto &script : qAsConst(typeScripts(data))) {
            if (script.script)
                addUse(&file, &seen, script.script->url());
        }
        files.append(file);
    }
    for (auto blob = scriptCache(loader).cbegin(); blob != scriptCache(loader).cend(); ++blob) {
        CompiledFile file;
        file.path = openedPath(blob.key());
        file.script = true;
        file.module = blob.key().path().endsWith(QLatin1String(".mjs"));
        file.complete = blob.value()->isComplete();
        QSet<QString> seen;
        for (const auto &used : qAsConst(blobScripts(blob.value()))) {
            if (used.script)
                addUse(&file, &seen, used.script->url());
        }
        files.append(file);
    }
    loader->unlock();
    return files;
}

void dropCompiled(QQmlEngine *engine, const QSet<QString> &paths)
{
    QQmlTypeLoader *loader = &QQmlEnginePrivate::get(engine)->typeLoader;
    loader->lock();
    // As the type loader's own trimming lets go of an entry: its reference goes, and whoever
    // still holds the old unit keeps it until they let go too.
    auto &types = typeCache(loader);
    for (auto type = types.begin(); type != types.end();) {
        if (paths.contains(openedPath(type.key()))) {
            type.value()->release();
            type = types.erase(type);
        } else {
            ++type;
        }
    }
    auto &scripts = scriptCache(loader);
    for (auto blob = scripts.begin(); blob != scripts.end();) {
        if (paths.contains(openedPath(blob.key()))) {
            blob.value()->release();
            blob = scripts.erase(blob);
            continue;
        }
        // A library kept compiled starts afresh, as it does when it is compiled anew.
        const QQmlRefPointer<QQmlScriptData> &data = blobScriptData(blob.value());
        if (data && data->compilationUnit() && data->compilationUnit()->isSharedLibrary()) {
            scriptLoaded(data.data()) = false;
            scriptValue(data.data()).clear();
        }
        ++blob;
    }
    // Which names a folder has is read again on the next use: cheap, and a saved file may have
    // come or gone.
    importDirCache(loader).clear();
    forgetDerivedCaches(loader);
    loader->unlock();
}

void freeUnusedTypes()
{
    QQmlMetaType::freeUnusedTypesAndCaches();
}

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
