// Files for tests and benchmarks to work on, and what a process of theirs has cost.
#ifndef LUMARINTESTFILES_H
#define LUMARINTESTFILES_H

#include <QtCore/qbytearray.h>
#include <QtCore/qstring.h>

QT_BEGIN_NAMESPACE

// The whole file at once, its folders made first; false when it cannot be written.
bool lumarinWriteFile(const QString &path, const QByteArray &contents);
// The file's contents; empty when unreadable.
QByteArray lumarinReadFile(const QString &path);
// A copy of every file below a folder at the same relative paths, backdated.
bool lumarinCopyTree(const QString &from, const QString &to);
// Every file and folder below `root`, and `root`, modified a minute ago as far as their times
// go: a project found on disk, not one written a moment ago. The client looks again at what it
// read in the same clock tick as its last write (such a write may leave no other trace), and
// that second look could meet a test's first save.
bool lumarinBackdateTree(const QString &root);
// A folder of `count` empty files, f000000 upwards.
bool lumarinWriteEmptyFiles(const QString &dir, int count);
// A file of `size` bytes that takes no room on disk.
bool lumarinWriteSparseFile(const QString &path, qint64 size);

// What LD_PRELOAD must be for a process a test starts, given what it has already: a sanitizer
// build names its runtimes in LUMARIN_TEST_HOST_PRELOAD, and an instrumented library (the
// plugin, the preload library) works only in a process that loads them first.
QString lumarinPreloadWithSanitizers(const QString &existing);

// The most memory the process has held so far, in bytes (the kernel keeps the peak); -1 when
// unknown.
qint64 lumarinPeakMemory(qint64 pid);

QT_END_NAMESPACE

#endif // LUMARINTESTFILES_H
