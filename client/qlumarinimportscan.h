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

#include <functional>

QT_BEGIN_NAMESPACE

class QLumarinImportScan
{
public:
    // At most this many folders of one file.
    static constexpr int s_folderLimit = 512;

    // The URLs of the folders `contents` (the file at `url`) imports by path, in order, each
    // once; scripts, modules and remote URLs are left out.
    static QList<QUrl> importedFolders(const QUrl &url, const QByteArray &contents);
    // What to send an app right after the Load of the main file: the main file, and the listing
    // of each folder it imports, each with the files of its folder, as the answers to the
    // Requests for them would be, marked as sent unasked; one plan a path, handed to `send` as
    // soon as it is read. Reads the files on the calling thread.
    static void planAhead(QLumarinServingPolicy *policy,
                          const std::function<void(QLumarinServingPolicy::Plan)> &send);
};

QT_END_NAMESPACE

#endif // QLUMARINIMPORTSCAN_H
