/*
 * Decides for each file name Qt offers whether to return a QLumarinFileEngine or null, which
 * leaves the name to Qt's other engines; the engine is built last because its constructor blocks
 * on the client's answer.
 */
#include "qlumarinfileenginehandler.h"

#include "fileengine/qlumarinfileengine.h"
#include "loader/qlumarinfileloader.h"
#include "qtprivate/qlumarinqtprivate.h"

QT_BEGIN_NAMESPACE

QLumarinFileEngineHandler::QLumarinFileEngineHandler(QLumarinFileLoader *loader)
    : m_fileLoader(loader)
{ }

QLumarinFileEngineHandler::~QLumarinFileEngineHandler() = default;

// Every file object of the application passes here: decline as early and cheaply as possible.
QAbstractFileEngine *QLumarinFileEngineHandler::create(const QString &fileName) const
{
    // The flag is per thread, so names opened on other threads meanwhile are still intercepted.
    if (QLumarinFileEngine::isCreatingNativeEngine())
        return nullptr;
    // Compiled caches are the app's own business.
    if (fileName.endsWith(QLatin1String(".qmlc")) || fileName.endsWith(QLatin1String(".jsc")))
        return nullptr;
    if (QLumarinQtPrivate::isRootPath(fileName))
        return nullptr;

    // "/a/b//" becomes "/a/b", while "//" ends up empty and ":/" as ":", both declined below.
    int length = fileName.size();
    while (length > 0 && fileName.at(length - 1) == QLatin1Char('/'))
        --length;
    const QString givenName = fileName.left(length);
    if (givenName.isEmpty() || givenName == QLatin1String(":"))
        return nullptr;

    // toAbsolutePath would take a name like ":a" for a relative one and put the current directory
    // in front.
    const QString absolutePath
        = givenName.startsWith(QLatin1Char(':')) ? givenName : toAbsolutePath(givenName);
    QLumarinFileLoader *loader = m_fileLoader.data();
    if (!loader || loader->isExcluded(absolutePath))
        return nullptr;
    return new QLumarinFileEngine(givenName, absolutePath, loader);
}

QT_END_NAMESPACE
