/*
 * Prepares files and folders for tests and reads what a process has used. Copying a tree ends by
 * backdating it, so that a copied project looks older than the edits a test makes next. The
 * functions keep no state between calls and tell of failure through their return value, so callers
 * have to check it.
 */
#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qlist.h>

#include <fcntl.h>
#include <sys/stat.h>

QT_BEGIN_NAMESPACE

bool lumarinWriteFile(const QString &path, const QByteArray &contents)
{
    // Its result is not needed: if the folders cannot be made, open() fails below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

QByteArray lumarinReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool lumarinCopyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Keeps the slash after the root: from "/a/scene", the file "/a/scene/sub/x.js" becomes to
        // + "/sub/x.js". So `from` must not end in a slash.
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return lumarinBackdateTree(to);
}

bool lumarinBackdateTree(const QString &root)
{
    struct timespec past;
    ::clock_gettime(CLOCK_REALTIME, &past);
    past.tv_sec -= 60;
    const struct timespec times[2] = { past, past };
    // The root goes in first and the list is walked backwards, so it is set last.
    QStringList paths { root };
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // Folders after what is in them: setting a file's time changes nothing of its folder's, but
    // the order keeps that true whatever is set.
    for (auto path = paths.crbegin(); path != paths.crend(); ++path) {
        // Sets a symbolic link's own times, so that nothing the link points to outside the tree is
        // touched.
        if (::utimensat(AT_FDCWD, QFile::encodeName(*path).constData(), times, AT_SYMLINK_NOFOLLOW)
            != 0)
            return false;
    }
    return true;
}

bool lumarinWriteEmptyFiles(const QString &dir, int count)
{
    if (!QDir().mkpath(dir))
        return false;
    for (int i = 0; i < count; ++i) {
        // Padded to six digits: 42 gives f000042.
        QFile file(dir + QStringLiteral("/f%1").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

bool lumarinWriteSparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

QString lumarinPreloadWithSanitizers(const QString &existing)
{
    const QString runtimes = qEnvironmentVariable("LUMARIN_TEST_HOST_PRELOAD");
    if (runtimes.isEmpty())
        return existing;
    // Libraries load in the order listed, so the runtimes go first.
    return existing.isEmpty() ? runtimes : runtimes + QLatin1Char(':') + existing;
}

qint64 lumarinPeakMemory(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmHWM:  1234 kB" loses its six-character label, and 1234 * 1024 gives 1263616 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

QT_END_NAMESPACE
