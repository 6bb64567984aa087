// The few Qt calls that differ between Qt 5.15 and Qt 6, under one name for both.
#ifndef QLUMARINQTCOMPAT_H
#define QLUMARINQTCOMPAT_H

#include <QtCore/qhash.h>
#include <QtCore/qlibraryinfo.h>
#include <QtCore/qmutex.h>

QT_BEGIN_NAMESPACE

namespace QLumarinQtCompat {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
using LibraryPath = QLibraryInfo::LibraryPath;
#else
using LibraryPath = QLibraryInfo::LibraryLocation;
#endif

// One of Qt's installation folders (QLibraryInfo::location() became path() in Qt 6). Each is
// read once and kept: Qt 5 asks a QFileInfo whether a configured folder is relative, and in an
// app with the file-engine hook installed that would ask the client about Qt's own folders
// ("/usr", "lib/...") in the middle of a reload. The plugin reads them all before the hook
// goes in.
inline QString libraryPath(LibraryPath which)
{
    static QMutex s_mutex;
    static QHash<int, QString> s_paths;
    const QMutexLocker locker(&s_mutex);
    auto it = s_paths.find(int(which));
    if (it == s_paths.end()) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        it = s_paths.insert(int(which), QLibraryInfo::path(which));
#else
        it = s_paths.insert(int(which), QLibraryInfo::location(which));
#endif
    }
    return *it;
}

} // namespace QLumarinQtCompat

QT_END_NAMESPACE

#endif // QLUMARINQTCOMPAT_H
