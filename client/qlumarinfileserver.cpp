/*
 * Turns a path into an answer: a file's contents, a folder's listing, or a refusal with a reason.
 * answer() first judges the path's text, then opens it without reading, and answerOpened() judges
 * the opened file through its handle before reading through that same handle. Both judgements use
 * the canonical roots stored by addRoot(), which must therefore be added before anything is
 * served. pushablePaths() walks the same roots and lists candidates by path, without reading any
 * contents.
 */
#include "qlumarinfileserver.h"

#include "qlumarinscenefiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qset.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE

namespace {

// Plain string comparison, so both names must be absolute and clean. The character after the
// folder's name must be a slash: "/a/bc" is not below "/a/b". Reading it is in range, because a
// path that starts with the folder and differs from it is longer. The root "/" already ends in its
// slash and needs its own case.
bool isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder
        || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

// Takes errno as a value, so the caller must pass it on before another call can change it.
QString openFailure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return QStringLiteral("no such file");
    case EACCES:
    case EPERM:
        return QStringLiteral("not readable");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The kind is left at its default, Error.
QLumarinFileServer::Answer refusal(const QString &reason)
{
    QLumarinFileServer::Answer answer;
    answer.reason = reason;
    return answer;
}

// Exact, case-sensitive names: "build" and "build-debug" match, "builder" does not.
bool isSkippedFolder(const QString &name)
{
    return name == QLatin1String(".git") || name == QLatin1String(".hg")
        || name == QLatin1String(".svn") || name == QLatin1String("build")
        || name.startsWith(QLatin1String("build-")) || name == QLatin1String("node_modules");
}

} // namespace

bool QLumarinFileServer::addRoot(const QString &folder, QString *errorMessage)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty when the folder does not exist.
    if (canonical.isEmpty() || !info.isDir()) {
        if (errorMessage)
            *errorMessage = QStringLiteral("%1: no such folder").arg(folder);
        return false;
    }
    // The same folder given twice, or through a link, is kept once. Nested roots are both kept.
    if (!m_roots.contains(canonical))
        m_roots.append(canonical);
    return true;
}

bool QLumarinFileServer::isInsideRoot(const QString &path) const
{
    for (const QString &root : m_roots) {
        if (isAtOrBelow(path, root))
            return true;
    }
    return false;
}

// For "/home" with the roots "/home/me/app" and "/home/me/lib", the prefix is "/home/" and the
// answer is just "me", once. A root equal to the path adds nothing, as it is not longer than the
// prefix.
QStringList QLumarinFileServer::namesTowardRoots(const QString &path) const
{
    QStringList names;
    const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    for (const QString &root : m_roots) {
        if (root.size() > prefix.size() && root.startsWith(prefix)) {
            const QString name = root.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
            if (!names.contains(name))
                names.append(name);
        }
    }
    names.sort();
    return names;
}

QLumarinFileServer::Answer QLumarinFileServer::answer(const QString &path, qint64 fileLimit) const
{
    // The app names files as absolute, cleaned paths; anything else ("..", "//", relative or
    // resource names) is not a file of this machine's roots. The system ends a name at a NUL:
    // one inside would be answered for a shorter name than the app asked for.
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path
        || path.contains(QChar(0)))
        return refusal(QStringLiteral("not a plain absolute path"));

    if (!isInsideRoot(path)) {
        const QStringList towardRoots = namesTowardRoots(path);
        if (towardRoots.isEmpty())
            return refusal(QStringLiteral("outside the served folders"));
        // Nothing is opened here, so the stamp keeps its default, which says the path does not
        // exist.
        Answer answer;
        answer.kind = QLumarinProtocol::Directory;
        answer.entries = towardRoots;
        return answer;
    }

    // Opened without reading or any other effect of opening (a device), so that the checks and
    // the read below concern the same file whatever happens to the path meanwhile.
    const QByteArray name = QFile::encodeName(path);
    const int handle = ::open(name.constData(), O_PATH | O_CLOEXEC);
    if (handle < 0)
        return refusal(openFailure(errno));
    // answerOpened() leaves the handle open on every return, so it is closed in this one place.
    const Answer result = answerOpened(handle, name, fileLimit);
    ::close(handle);
    return result;
}

QLumarinFileServer::Answer QLumarinFileServer::answerOpened(int handle, const QByteArray &name,
                                                            qint64 fileLimit) const
{
    struct stat status;
    if (::fstat(handle, &status) != 0)
        return refusal(openFailure(errno));
    // Devices and pipes would block or never end.
    const bool isFolder = S_ISDIR(status.st_mode);
    if (!isFolder && !S_ISREG(status.st_mode))
        return refusal(QStringLiteral("not a regular file"));
    // A negative limit means none. With a limit of 1000, a file of 1001 bytes and any folder are
    // refused before a read.
    if (fileLimit >= 0 && (isFolder || status.st_size > fileLimit))
        return refusal(QStringLiteral("not a file of at most %1 bytes").arg(fileLimit));
    // Where the opened file is now: a link that led outside, or was swapped for one, shows here.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(handle);
    QByteArray location(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(self.constData(), location.data(), location.size());
    // readlink() cuts a long name without an error and adds no NUL: a completely filled buffer may
    // hold a shortened path, which must not be judged.
    if (length <= 0 || length >= location.size())
        return refusal(QStringLiteral("its location cannot be told"));
    location.truncate(int(length));
    if (!isInsideRoot(QFile::decodeName(location)))
        return refusal(QStringLiteral("a link leading outside the served folders"));

    Answer answer;
    // The stamp dates from before the read, so a write during the read shows up as a difference
    // later.
    answer.stamp = QLumarinFileStamp::of(status);
    // A link in any part of the path makes the two names differ, not just one at its end.
    answer.throughLink = location != name;
    if (isFolder) {
        // An O_PATH handle cannot be read from; opening its /proc name gives a readable one for
        // the same folder.
        DIR *folder = ::opendir(self.constData());
        if (!folder)
            return refusal(openFailure(errno));
        QStringList names;
        while (const dirent *entry = ::readdir(folder)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(folder);
        // An editor's swap, lock and temporary files come and go while the user edits: they
        // would change the listing, and the scene, for nothing.
        const QSet<QString> present(names.cbegin(), names.cend());
        const auto hasSibling = [&present](const QString &name) { return present.contains(name); };
        for (const QString &name : qAsConst(names)) {
            if (!QLumarinSceneFiles::isEditorScratch(name, hasSibling))
                answer.entries.append(name);
        }
        // readdir() promises no order; sorting makes equal folders give equal listings.
        std::sort(answer.entries.begin(), answer.entries.end());
        answer.kind = QLumarinProtocol::Directory;
        return answer;
    }
    // Checked before the buffer is allocated. The limit is at most 1 GiB, so the size also fits
    // the int below.
    if (status.st_size > m_maxFileSize) {
        return refusal(QStringLiteral("%1 bytes, over the size limit of %2 (--max-file-size)")
                           .arg(status.st_size)
                           .arg(sizeText(m_maxFileSize)));
    }
    // Reopened through the handle: the same file, now for reading.
    const int reader = ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (reader < 0)
        return refusal(openFailure(errno));
    // The buffer has the size seen by fstat(), so bytes appended since then are not read.
    QByteArray contents(int(status.st_size), Qt::Uninitialized);
    qint64 done = 0;
    // read() may return fewer bytes than asked for, so it is repeated until the buffer is full or
    // the file ends.
    while (done < contents.size()) {
        const ssize_t got = ::read(reader, contents.data() + done, size_t(contents.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(reader);
            return refusal(openFailure(error));
        }
        if (got == 0)
            break; // shorter now than a moment ago: its next change is sent anew
        done += got;
    }
    ::close(reader);
    // Cuts off the uninitialized tail when the file ended early.
    contents.truncate(int(done));
    answer.kind = QLumarinProtocol::File;
    answer.contents = contents;
    return answer;
}

// Only whole mebibytes are shortened, so the text is always exact: 67108864 gives "64 MiB",
// 1572864 gives "1572864 bytes".
QString QLumarinFileServer::sizeText(qint64 bytes)
{
    const qint64 mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Walks breadth first: folders are taken from the front of the queue and their subfolders added at
// its end. A folder is listed before its own files.
QStringList QLumarinFileServer::pushablePaths(qint64 sizeCap) const
{
    QStringList paths;
    QSet<QString> visited;
    QStringList pending = m_roots;
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        // A root inside another root is queued twice, once as a root and once as an entry; the
        // second is dropped here.
        if (visited.contains(folder))
            continue;
        visited.insert(folder);
        paths.append(folder);
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            // The entry is judged by where it really lies but listed under the name it was reached
            // by, which is how the app would ask for it.
            if (!isInsideRoot(entry.canonicalFilePath())
                || QLumarinSceneFiles::isEditorScratchIn(folder, entry.fileName()))
                continue;
            if (entry.isDir()) {
                // Only entries are tested, so a root that is itself named "build" is still walked.
                if (!isSkippedFolder(entry.fileName()))
                    pending.append(path);
            } else if (entry.isFile() && entry.size() <= qMin(sizeCap, m_maxFileSize)) {
                // The smaller of the two limits counted above, since answer() would refuse a file
                // over the server's own.
                paths.append(path);
            }
        }
    }
    return paths;
}

QT_END_NAMESPACE
