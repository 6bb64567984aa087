// The few Qt calls that differ between Qt 5.15 and Qt 6, under one name for both.
#ifndef QLUMARINQTCOMPAT_H
#define QLUMARINQTCOMPAT_H

#include <QtCore/qlibraryinfo.h>

QT_BEGIN_NAMESPACE

namespace QLumarinQtCompat {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
using LibraryPath = QLibraryInfo::LibraryPath;
#else
using LibraryPath = QLibraryInfo::LibraryLocation;
#endif

// One of Qt's installation folders (QLibraryInfo::location() became path() in Qt 6).
inline QString libraryPath(LibraryPath which)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(which);
#else
    return QLibraryInfo::location(which);
#endif
}

} // namespace QLumarinQtCompat

QT_END_NAMESPACE

#endif // QLUMARINQTCOMPAT_H
