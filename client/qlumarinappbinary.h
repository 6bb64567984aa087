// What `lumarin run` can tell of an app's program before it starts it: which Qt it is built
// against, from the Qt Core library its ELF file names as needed. A Qt 5 build of lumarin
// gives the app a Qt 5 plugin and preload library, which a Qt 6 app cannot use, and the other
// way round. An app that answers without the service is told apart the same way.
#ifndef QLUMARINAPPBINARY_H
#define QLUMARINAPPBINARY_H

#include <QtCore/qstring.h>

QT_BEGIN_NAMESPACE

namespace QLumarinAppBinary {

// 5 or 6 for an ELF program that links libQt5Core or libQt6Core directly; 0 when it is not an
// ELF file, cannot be read, or names neither (a script, a statically linked Qt).
int qtMajorVersion(const QString &path);

// The name of the lumarin that previews apps of that Qt: "lumarin" for 5, "lumarin-qt6" for 6.
QString clientFor(int qtMajorVersion);

// Why the app at `app`, which answered, has no Lumarin service, from the data stream version
// its connection settled on (0: not known).
QString serviceMissing(const QString &app, int dataStreamVersion);

} // namespace QLumarinAppBinary

QT_END_NAMESPACE

#endif // QLUMARINAPPBINARY_H
