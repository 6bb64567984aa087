#ifndef QLUMARINRELOADSCOPE_H
#define QLUMARINRELOADSCOPE_H

#include "qtprivate/qlumarinqtprivate.h"

#include <QtCore/qset.h>
#include <QtCore/qstring.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

// What a reload must compile anew after the client's changes: the changed files, the files of
// a folder whose names changed and those that import it by path, and everything that uses any
// of them, through any number of files. Whatever it cannot follow with certainty (a qmldir, a
// file that did not compile or still loads, a singleton, an ECMAScript module, caches the
// client cleared) takes the full path: everything compiled anew; so does a change that reaches
// most of a large scene, where the full path is the faster. Plain data in, a decision out;
// any thread.
class QLumarinReloadScope
{
public:
    // Paths as the file engine sees them; folders without a trailing slash.
    struct Changes
    {
        QSet<QString> files; // changed, deleted or back
        QSet<QString> folders; // whose names changed
        bool everything = false; // the client's files were all dropped
    };
    struct Decision
    {
        bool partial = false;
        QSet<QString> drop; // for a partial reload: what to compile anew
        QString reason; // for a full one: why
    };

    // From this many compiled files, a change that reaches half of them takes the full path:
    // Qt keeps the types it drops registered until its sweep, and registering as many new ones
    // beside them costs more than clearing (a tenth more at 1,000 files, Qt 6.4).
    static constexpr int s_largeScene = 256;

    static Decision decide(const QVector<QLumarinQtPrivate::CompiledFile> &compiled,
                           const Changes &changes, const QSet<QString> &singletons);

    // "/a/b.qml" -> "/a", "/b.qml" -> "/", ":/b.qml" -> ":/".
    static QString folderOf(const QString &path);
};

QT_END_NAMESPACE

#endif // QLUMARINRELOADSCOPE_H
