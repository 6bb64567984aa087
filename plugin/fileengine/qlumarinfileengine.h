#ifndef QLUMARINFILEENGINE_H
#define QLUMARINFILEENGINE_H

#include "loader/qlumarinfileloader.h"
#include "qtprivate/qlumarinqtprivatetypes.h"

#include <QtCore/qbuffer.h>
#include <QtCore/qpointer.h>
#include <QtCore/qstringlist.h>

#include <memory>

QT_BEGIN_NAMESPACE

// The engine of a name the hook intercepted. It fetches the path through the loader when it is
// made (blocking until the client answers) and then serves the client's file from memory, lists
// the client's directory, or hands every call to the engine Qt itself would have used.
// Used by one thread at a time, that of the Qt file object owning it.
class QLumarinFileEngine : public QAbstractFileEngine
{
public:
    QLumarinFileEngine(const QString &givenName, const QString &absolutePath,
                       QLumarinFileLoader *loader);
    ~QLumarinFileEngine() override;

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 hands over the permissions of a file it creates.
    bool open(QIODevice::OpenMode openMode,
              std::optional<QFile::Permissions> permissions = std::nullopt) override;
    bool mkdir(const QString &dirName, bool createParentDirectories,
               std::optional<QFile::Permissions> permissions = std::nullopt) const override;
#else
    bool open(QIODevice::OpenMode openMode) override;
    bool mkdir(const QString &dirName, bool createParentDirectories) const override;
#endif
    bool close() override;
    bool flush() override;
    bool syncToDisk() override;
    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    bool isSequential() const override;
    bool remove() override;
    bool copy(const QString &newName) override;
    bool rename(const QString &newName) override;
    bool renameOverwrite(const QString &newName) override;
    bool link(const QString &newName) override;
    bool rmdir(const QString &dirName, bool recurseParentDirectories) const override;
    bool setSize(qint64 size) override;
    bool caseSensitive() const override;
    bool isRelativePath() const override;
    QStringList entryList(QDir::Filters filters, const QStringList &filterNames) const override;
    FileFlags fileFlags(FileFlags type = FileInfoAll) const override;
    bool setPermissions(uint perms) override;
    QByteArray id() const override;
    QString fileName(FileName file = DefaultName) const override;
    uint ownerId(FileOwner owner) const override;
    QString owner(FileOwner owner) const override;
    QDateTime fileTime(FileTime time) const override;
    void setFileName(const QString &file) override;
    int handle() const override;
    Iterator *beginEntryList(QDir::Filters filters, const QStringList &filterNames) override;
    Iterator *endEntryList() override;
    qint64 read(char *data, qint64 maxlen) override;
    qint64 readLine(char *data, qint64 maxlen) override;
    qint64 write(const char *data, qint64 len) override;
    bool extension(Extension extension, const ExtensionOption *option = nullptr,
                   ExtensionReturn *output = nullptr) override;
    bool supportsExtension(Extension extension) const override;

    QLumarinFileLoader::Outcome outcome() const
    {
        return m_outcome;
    }

    // Qt's own engine for a name: the hook declines every name while it is being made, so a
    // fallback is never intercepted again, whatever the exclusions say.
    static QAbstractFileEngine *createNativeEngine(const QString &name);
    static bool isCreatingNativeEngine();

private:
    void populate();

    QString m_givenName;
    QString m_absolutePath;
    QPointer<QLumarinFileLoader> m_fileLoader;
    QBuffer m_buffer;
    QStringList m_listing;
    std::unique_ptr<QAbstractFileEngine> m_nativeEngine;
    QLumarinFileLoader::Outcome m_outcome = QLumarinFileLoader::NoAnswer;
    qint64 m_modifiedMs = 0;
};

// A name is absolute only when it begins with "/" or ":/".
bool isRelativeName(const QString &name);
QString toAbsolutePath(const QString &name);

QT_END_NAMESPACE

#endif // QLUMARINFILEENGINE_H
