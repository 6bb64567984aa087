// Decides what the app may read from this machine and reads it.
//
// Only what lies inside a root is served. Paths are judged in their canonical form, so a
// symbolic link that leads outside every root is refused like any other outside path. A folder
// above a root is answered with a listing of just the next name toward the root: refusing it
// would make the app exclude the whole subtree, roots included, and a real listing would show
// what lies outside. Nothing here ever writes to the file system.
//
// A path is opened before it is judged, and what is judged is the opened file's own location:
// a link swapped in between cannot make it read something else. Files above the size limit are
// refused, so one answer never holds more than the limit in memory. The const functions may run
// on any thread.
#ifndef QLUMARINFILESERVER_H
#define QLUMARINFILESERVER_H

#include "qlumarinfilestamp.h"

#include <QtCore/qbytearray.h>
#include <QtCore/qstringlist.h>
#include <qlumarinprotocol.h>

QT_BEGIN_NAMESPACE

class QLumarinFileServer
{
public:
    struct Answer
    {
        QLumarinProtocol::MessageType kind = QLumarinProtocol::Error;
        QByteArray contents; // File
        QStringList entries; // Directory
        QString reason; // Error: why the path is refused, for the user
        QLumarinFileStamp stamp; // File and Directory inside a root: taken before the read
        // File and Directory: whether the path led elsewhere, through a symbolic link.
        bool throughLink = true;
    };

    // Adds a folder; it is stored in its canonical form. False (and a message) when the folder
    // does not exist or is not a folder.
    bool addRoot(const QString &folder, QString *errorMessage = nullptr);
    QStringList roots() const { return m_roots; }

    // The largest file served; larger ones are refused with a reason. At most s_largestLimit.
    void setMaxFileSize(qint64 bytes) { m_maxFileSize = qBound<qint64>(0, bytes, s_largestLimit); }
    qint64 maxFileSize() const { return m_maxFileSize; }
    static constexpr qint64 s_defaultMaxFileSize = 64 * 1024 * 1024;
    // A packet holds at most 2 GiB, and the app keeps what it is sent in memory.
    static constexpr qint64 s_largestLimit = 1024 * 1024 * 1024;

    // The answer for a path the app asked for, exactly as the app named it. With a file limit,
    // anything but a file of at most that many bytes is refused unread.
    Answer answer(const QString &path, qint64 fileLimit = -1) const;
    // A size for the user: "64 MiB", "1000 bytes".
    static QString sizeText(qint64 bytes);

    // True when the path (absolute, clean) lies inside a root, the root itself included.
    bool isInsideRoot(const QString &path) const;

    // Every folder and file below the roots for sending ahead of requests: folders first in
    // each level, skipping version control and build folders and files above the size cap.
    QStringList pushablePaths(qint64 sizeCap) const;

private:
    QStringList namesTowardRoots(const QString &path) const;
    Answer answerOpened(int descriptor, const QByteArray &name, qint64 fileLimit) const;

    QStringList m_roots;
    qint64 m_maxFileSize = s_defaultMaxFileSize;
};

QT_END_NAMESPACE

#endif // QLUMARINFILESERVER_H
