// What the file system says of a file without reading it: its size, times and inode. Taken
// before a file is read, it tells later whether the file may have changed since that read.
#ifndef QLUMARINFILESTAMP_H
#define QLUMARINFILESTAMP_H

#include <QtCore/qfile.h>
#include <QtCore/qglobal.h>

#include <ctime>
#include <sys/stat.h>

QT_BEGIN_NAMESPACE

struct QLumarinFileStamp
{
    static constexpr qint64 s_clockTickNs = 50 * 1000 * 1000; // ten ticks at 250 Hz, to be safe

    qint64 size = -1; // -1: the path did not exist (or could not be examined)
    qint64 modifiedNs = 0;
    qint64 changedNs = 0; // the inode's change time: moves with every write, cannot be set
    quint64 inode = 0;
    quint64 device = 0;
    qint64 takenNs = 0; // when the stamp was taken; not compared

    // Whether a write right after the stamp could leave it as it is: the kernel stamps writes
    // with a clock that ticks every few milliseconds, and a write of the same size in the same
    // tick as the last one changes nothing here.
    bool isRacy() const { return exists() && takenNs - modifiedNs < s_clockTickNs; }

    // Follows symbolic links, as reading the path does.
    static QLumarinFileStamp of(const QString &path)
    {
        struct stat info;
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return QLumarinFileStamp();
        return of(info);
    }
    static QLumarinFileStamp of(const struct stat &info)
    {
        QLumarinFileStamp stamp;
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        stamp.takenNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        stamp.size = info.st_size;
        stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        stamp.inode = info.st_ino;
        stamp.device = info.st_dev;
        return stamp;
    }

    bool exists() const { return size >= 0; }
    bool operator==(const QLumarinFileStamp &other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs
            && inode == other.inode && device == other.device;
    }
    bool operator!=(const QLumarinFileStamp &other) const { return !(*this == other); }
};

QT_END_NAMESPACE

#endif // QLUMARINFILESTAMP_H
