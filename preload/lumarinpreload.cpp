// Preloaded (LD_PRELOAD) into an app that was built without QML debugging, so that the app
// honours "-qmljsdebugger=..." on its command line without a rebuild. It does what the
// QT_QML_DEBUG define would have compiled into the app: it makes a QQmlDebuggingEnabler before
// the first QML engine exists.
//
// It cannot reach apps linked statically against Qt (their Qt is not the shared one this
// library links to), setuid or setgid programs (the dynamic linker ignores LD_PRELOAD for
// them), or apps that reject the -qmljsdebugger argument before Qt removes it from argv.

#include <QtCore/qbytearray.h>
#include <QtCore/qbytearraylist.h>
#include <QtCore/qcoreapplication.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtQml/qqmldebug.h>

#include <dlfcn.h>

#include <algorithm>

#if !QT_CONFIG(qml_debug)
#error "This Qt is built without QML debugging; the preload library cannot enable it."
#endif

namespace {

// Takes this library out of LD_PRELOAD, so that the programs the app starts in turn run
// without QML debugging enabled and without our library loaded.
void dropFromPreload()
{
    Dl_info self;
    if (!dladdr(reinterpret_cast<void *>(&dropFromPreload), &self) || !self.dli_fname)
        return;
    const QByteArray selfPath(self.dli_fname);
    const QByteArray selfName = selfPath.mid(selfPath.lastIndexOf('/') + 1);

    QByteArrayList kept;
    // The dynamic linker accepts both spaces and colons between entries.
    const QByteArray preload = qgetenv("LD_PRELOAD").replace(':', ' ');
    for (const QByteArray &entry : preload.split(' ')) {
        if (entry.isEmpty())
            continue;
        if (entry == selfPath || entry.mid(entry.lastIndexOf('/') + 1) == selfName)
            continue;
        kept.append(entry);
    }
    if (kept.isEmpty())
        qunsetenv("LD_PRELOAD");
    else
        qputenv("LD_PRELOAD", kept.join(' '));
}

// In the build tree this library is lib/lumarin/, and the service plugin is in plugins/ beside
// lib/, not yet in Qt's own plugin folder: the app is pointed at it, as it would be by
// QT_PLUGIN_PATH. Installed, the plugin is in Qt's folder and nothing is added.
void addBuildPlugins()
{
    Dl_info self;
    if (!dladdr(reinterpret_cast<void *>(&addBuildPlugins), &self) || !self.dli_fname)
        return;
    const QString library = QFile::decodeName(self.dli_fname);
    const QString plugins = QFileInfo(library).absolutePath() + QLatin1String("/../../plugins");
    const QLatin1String plugin("/qmltooling/libqmldbg_lumarin.so");
    const QStringList paths = QCoreApplication::libraryPaths();
    // A plugin found already (one QT_PLUGIN_PATH names, an installed one) is the one to use.
    if (std::none_of(paths.cbegin(), paths.cend(),
                     [&](const QString &path) { return QFileInfo::exists(path + plugin); })
        && QFileInfo::exists(plugins + plugin))
        QCoreApplication::addLibraryPath(QDir::cleanPath(plugins));
}

// Runs inside the application object's constructor. That is early enough: the debug connector
// is made with the first QML engine, which comes after the application object. Processes that
// never make one (a wrapper script's shell) keep LD_PRELOAD for the app they start.
void enableQmlDebugging()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0)
    QQmlDebuggingEnabler::enableDebugging(true);
#else
    QQmlDebuggingEnabler enabler(true);
    Q_UNUSED(enabler)
#endif
    addBuildPlugins();
    dropFromPreload();
}

// Qt's own initialisers have run by now: this library depends on Qt, so the dynamic linker
// initialises Qt first. The application object usually does not exist yet; if it does (the
// library was loaded late), Qt calls the routine at once.
__attribute__((constructor)) void lumarinPreloadInit()
{
    qAddPreRoutine(enableQmlDebugging);
}

} // namespace
