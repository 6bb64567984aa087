#include "qlumarinfileengine.h"

#include "fileengine/qlumarinfileengineiterator.h"
#include "qtprivate/qlumarinqtprivate.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qdir.h>

QT_BEGIN_NAMESPACE

namespace {
thread_local bool t_creatingNativeEngine = false;

// Everything before the last "/": "/" when that is the first character, null without one.
QString pathPart(const QString &name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : name.left(slash);
}
} // namespace

bool isRelativeName(const QString &name)
{
    if (name.isEmpty())
        return true;
    if (name.at(0) == QLatin1Char('/'))
        return false;
    if (name.at(0) == QLatin1Char(':') && name.size() >= 2)
        return name.at(1) != QLatin1Char('/');
    return true;
}

// True when QDir::cleanPath would return the absolute name unchanged: no empty, "." or ".."
// segment and no trailing slash. Most names Qt opens are like that; checking is far cheaper
// than cleaning, and this runs for every file name of the application.
static bool isClean(const QString &name)
{
    const ushort *p = name.utf16();
    const int length = name.size();
    if (length > 1 && p[length - 1] == '/')
        return false;
    for (int i = 0; i + 1 < length; ++i) {
        if (p[i] != '/')
            continue;
        if (p[i + 1] == '/')
            return false;
        if (p[i + 1] == '.') {
            if (i + 2 == length || p[i + 2] == '/')
                return false;
            if (p[i + 2] == '.' && (i + 3 == length || p[i + 3] == '/'))
                return false;
        }
    }
    return true;
}

QString toAbsolutePath(const QString &name)
{
    if (isRelativeName(name))
        return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + name);
    return isClean(name) ? name : QDir::cleanPath(name);
}

QAbstractFileEngine *QLumarinFileEngine::createNativeEngine(const QString &name)
{
    const bool outer = t_creatingNativeEngine;
    t_creatingNativeEngine = true;
    QAbstractFileEngine *engine = QAbstractFileEngine::create(name);
    t_creatingNativeEngine = outer;
    return engine;
}

bool QLumarinFileEngine::isCreatingNativeEngine()
{
    return t_creatingNativeEngine;
}

QLumarinFileEngine::QLumarinFileEngine(const QString &givenName, const QString &absolutePath,
                                       QLumarinFileLoader *loader)
    : m_givenName(givenName), m_absolutePath(absolutePath), m_fileLoader(loader)
{
    populate();
}

QLumarinFileEngine::~QLumarinFileEngine()
{
    m_nativeEngine.reset();
}

void QLumarinFileEngine::populate()
{
    QByteArray contents;
    QStringList entries;
    // Without a loader nothing can come from the client: the name is the app's own.
    QLumarinFileLoader *loader = m_fileLoader.data();
    m_outcome = loader ? loader->obtain(m_absolutePath, &contents, &entries, &m_modifiedMs)
                       : QLumarinFileLoader::NotProvided;

    switch (m_outcome) {
    case QLumarinFileLoader::FileObtained:
        m_buffer.setData(contents);
        break;
    case QLumarinFileLoader::DirectoryObtained:
        m_listing = entries;
        break;
    default: {
        QAbstractFileEngine *native = createNativeEngine(m_givenName);
        if (native != m_nativeEngine.get())
            m_nativeEngine.reset(native);
        break;
    }
    }
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
bool QLumarinFileEngine::open(QIODevice::OpenMode openMode,
                              std::optional<QFile::Permissions> permissions)
{
    if (m_nativeEngine)
        return m_nativeEngine->open(openMode, permissions);
#else
bool QLumarinFileEngine::open(QIODevice::OpenMode openMode)
{
    if (m_nativeEngine)
        return m_nativeEngine->open(openMode);
#endif
    if (m_outcome != QLumarinFileLoader::FileObtained)
        return false;
    return m_buffer.open(openMode);
}

bool QLumarinFileEngine::close()
{
    if (m_nativeEngine)
        return m_nativeEngine->close();
    if (m_outcome != QLumarinFileLoader::FileObtained)
        return false;
    m_buffer.close();
    return true;
}

bool QLumarinFileEngine::flush()
{
    return m_nativeEngine ? m_nativeEngine->flush() : true;
}

bool QLumarinFileEngine::syncToDisk()
{
    return m_nativeEngine ? m_nativeEngine->syncToDisk() : false;
}

qint64 QLumarinFileEngine::size() const
{
    return m_nativeEngine ? m_nativeEngine->size() : m_buffer.size();
}

qint64 QLumarinFileEngine::pos() const
{
    return m_nativeEngine ? m_nativeEngine->pos() : m_buffer.pos();
}

bool QLumarinFileEngine::seek(qint64 pos)
{
    return m_nativeEngine ? m_nativeEngine->seek(pos) : m_buffer.seek(pos);
}

bool QLumarinFileEngine::isSequential() const
{
    return m_nativeEngine ? m_nativeEngine->isSequential() : m_buffer.isSequential();
}

bool QLumarinFileEngine::remove()
{
    return m_nativeEngine ? m_nativeEngine->remove() : false;
}

bool QLumarinFileEngine::copy(const QString &newName)
{
    return m_nativeEngine ? m_nativeEngine->copy(newName) : false;
}

bool QLumarinFileEngine::rename(const QString &newName)
{
    return m_nativeEngine ? m_nativeEngine->rename(newName) : false;
}

bool QLumarinFileEngine::renameOverwrite(const QString &newName)
{
    return m_nativeEngine ? m_nativeEngine->renameOverwrite(newName) : false;
}

bool QLumarinFileEngine::link(const QString &newName)
{
    return m_nativeEngine ? m_nativeEngine->link(newName) : false;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
bool QLumarinFileEngine::mkdir(const QString &dirName, bool createParentDirectories,
                               std::optional<QFile::Permissions> permissions) const
{
    return m_nativeEngine ? m_nativeEngine->mkdir(dirName, createParentDirectories, permissions)
                          : false;
}
#else
bool QLumarinFileEngine::mkdir(const QString &dirName, bool createParentDirectories) const
{
    return m_nativeEngine ? m_nativeEngine->mkdir(dirName, createParentDirectories) : false;
}
#endif

bool QLumarinFileEngine::rmdir(const QString &dirName, bool recurseParentDirectories) const
{
    return m_nativeEngine ? m_nativeEngine->rmdir(dirName, recurseParentDirectories) : false;
}

bool QLumarinFileEngine::setSize(qint64 size)
{
    if (m_nativeEngine)
        return m_nativeEngine->setSize(size);
    if (m_outcome != QLumarinFileLoader::FileObtained || size < 0 || size > 2147483647)
        return false;
    // Detaches this engine's copy; the loader's cache keeps the client's bytes.
    m_buffer.buffer().resize(int(size));
    return true;
}

bool QLumarinFileEngine::caseSensitive() const
{
    return m_nativeEngine ? m_nativeEngine->caseSensitive() : true;
}

bool QLumarinFileEngine::isRelativePath() const
{
    return m_nativeEngine ? m_nativeEngine->isRelativePath() : isRelativeName(m_givenName);
}

QStringList QLumarinFileEngine::entryList(QDir::Filters filters,
                                          const QStringList &filterNames) const
{
    if (m_nativeEngine)
        return m_nativeEngine->entryList(filters, filterNames);
    return QAbstractFileEngine::entryList(filters, filterNames);
}

QAbstractFileEngine::FileFlags QLumarinFileEngine::fileFlags(FileFlags type) const
{
    if (m_nativeEngine)
        return m_nativeEngine->fileFlags(type);
    FileFlags flags;
    if (type & PermsMask)
        flags |= ReadOwnerPerm | ReadUserPerm | ReadGroupPerm | ReadOtherPerm;
    if (type & TypesMask)
        flags |= m_outcome == QLumarinFileLoader::DirectoryObtained ? DirectoryType : FileType;
    if (type & FlagsMask) {
        flags |= ExistsFlag;
        if (QLumarinQtPrivate::isRootPath(m_givenName))
            flags |= RootFlag;
    }
    return flags;
}

bool QLumarinFileEngine::setPermissions(uint perms)
{
    return m_nativeEngine ? m_nativeEngine->setPermissions(perms) : false;
}

QByteArray QLumarinFileEngine::id() const
{
    return m_nativeEngine ? m_nativeEngine->id() : QByteArray();
}

QString QLumarinFileEngine::fileName(FileName file) const
{
    if (m_nativeEngine)
        return m_nativeEngine->fileName(file);
    switch (file) {
    case BaseName:
        return m_givenName.mid(m_givenName.lastIndexOf(QLatin1Char('/')) + 1);
    case PathName:
        return pathPart(m_givenName);
    case AbsolutePathName:
        return pathPart(m_absolutePath);
    case CanonicalName:
        return m_absolutePath;
    case CanonicalPathName: {
        const int slash = m_absolutePath.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? m_absolutePath : m_absolutePath.left(slash);
    }
    default:
        return m_givenName;
    }
}

uint QLumarinFileEngine::ownerId(FileOwner owner) const
{
    return m_nativeEngine ? m_nativeEngine->ownerId(owner) : uint(-2);
}

QString QLumarinFileEngine::owner(FileOwner owner) const
{
    return m_nativeEngine ? m_nativeEngine->owner(owner) : QString();
}

QDateTime QLumarinFileEngine::fileTime(FileTime time) const
{
    if (m_nativeEngine)
        return m_nativeEngine->fileTime(time);
    // Made from the bytes (or the entries) by the loader, so Qt's QML disk cache can tell
    // whether a compilation it keeps is of these contents.
    return QDateTime::fromMSecsSinceEpoch(m_modifiedMs, Qt::UTC);
}

void QLumarinFileEngine::setFileName(const QString &file)
{
    m_givenName = file;
    m_absolutePath = toAbsolutePath(file);
    m_nativeEngine.reset();
    m_buffer.close();
    m_buffer.setData(QByteArray());
    m_listing.clear();
    // Qt 6's directory iterator names the engine it was handed once more: a path the client
    // refused must not be asked for again. The hook checked a new name; a renamed engine checks
    // here.
    QLumarinFileLoader *loader = m_fileLoader.data();
    if (loader && loader->isExcluded(m_absolutePath)) {
        m_outcome = QLumarinFileLoader::NotProvided;
        m_nativeEngine.reset(createNativeEngine(m_givenName));
        return;
    }
    populate();
}

int QLumarinFileEngine::handle() const
{
    return m_nativeEngine ? m_nativeEngine->handle() : -1;
}

QAbstractFileEngine::Iterator *QLumarinFileEngine::beginEntryList(QDir::Filters filters,
                                                                  const QStringList &filterNames)
{
    if (m_nativeEngine)
        return m_nativeEngine->beginEntryList(filters, filterNames);
    return new QLumarinFileEngineIterator(filters, filterNames, m_listing);
}

QAbstractFileEngine::Iterator *QLumarinFileEngine::endEntryList()
{
    return m_nativeEngine ? m_nativeEngine->endEntryList() : nullptr;
}

qint64 QLumarinFileEngine::read(char *data, qint64 maxlen)
{
    return m_nativeEngine ? m_nativeEngine->read(data, maxlen) : m_buffer.read(data, maxlen);
}

qint64 QLumarinFileEngine::readLine(char *data, qint64 maxlen)
{
    return m_nativeEngine ? m_nativeEngine->readLine(data, maxlen)
                          : m_buffer.readLine(data, maxlen);
}

qint64 QLumarinFileEngine::write(const char *data, qint64 len)
{
    return m_nativeEngine ? m_nativeEngine->write(data, len) : m_buffer.write(data, len);
}

bool QLumarinFileEngine::extension(Extension extension, const ExtensionOption *option,
                                   ExtensionReturn *output)
{
    return m_nativeEngine ? m_nativeEngine->extension(extension, option, output) : false;
}

bool QLumarinFileEngine::supportsExtension(Extension extension) const
{
    return m_nativeEngine ? m_nativeEngine->supportsExtension(extension) : false;
}

QT_END_NAMESPACE
