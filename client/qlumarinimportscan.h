// The folders a QML file imports by path (`import "parts"`, `import "../common" as C`), read
// from its text without parsing it all, so that the client can send their listings and files
// before the app asks: on a second run with its disk cache warm, the app would otherwise wait
// for one round trip a folder, and little else. A line the scan misreads costs only a listing
// sent for nothing, or one the app asks for itself. importedFolders: any thread.
#ifndef QLUMARINIMPORTSCAN_H
#define QLUMARINIMPORTSCAN_H

#include "qlumarinservingpolicy.h"

#include <QtCore/qbytearray.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>

QT_BEGIN_NAMESPACE

class QLumarinImportScan
{
public:
    // At most this many folders of one file.
    static constexpr int s_folderLimit = 512;

    // The URLs of the folders `contents` (the file at `url`) imports by path, in order, each
    // once; scripts, modules and remote URLs are left out.
    static QList<QUrl> importedFolders(const QUrl &url, const QByteArray &contents);
    // The folders of the main file's imports, as the app names them in its Requests: what to
    // send it right after the Load of the main file, each listing with the files of its
    // folder. Not the main file: the app asks for it with the Load, and sent here too it would
    // go twice. Reads the main file on the calling thread.
    static QStringList aheadPaths(const QLumarinServingPolicy &policy);
};

QT_END_NAMESPACE

#endif // QLUMARINIMPORTSCAN_H
