// Which files a QML scene can use, and which files editors leave beside the ones they save.
//
// An editor's swap, lock, backup and temporary files (vim's ".X.swp" and "4913", Emacs' ".#X",
// "X~", JetBrains' "X___jb_tmp___", QSaveFile's "X.AbC123", GIO's ".goutputstream-AbC123",
// sed's "sedAbC123", ...) are no part of the project: they are left out of listings and never
// watched, sent or reported. Files a scene cannot load (C++ sources and headers, project and
// build files, translation sources, build outputs, binaries of no asset type) are served when
// an app asks for one, but never sent along with anything, and their saves do not reload. Plain
// functions of the name (and, for binaries, the first bytes): any thread.
#ifndef QLUMARINSCENEFILES_H
#define QLUMARINSCENEFILES_H

#include <QtCore/qbytearray.h>
#include <QtCore/qstring.h>

#include <functional>

QT_BEGIN_NAMESPACE

class QLumarinSceneFiles
{
public:
    // Whether a file name is an editor's scratch file. QSaveFile names its temporary after the
    // file it replaces: hasSibling tells whether the folder holds a file of a given name.
    static bool isEditorScratch(const QString &name,
                                const std::function<bool(const QString &)> &hasSibling);
    // The same, looking the sibling up on disk.
    static bool isEditorScratchIn(const QString &folder, const QString &name);
    // Whether a scene can load a file of this name at all.
    static bool isLoadable(const QString &name);
    // A file whose name tells no asset type and whose first bytes are not text: a program, an
    // object file, a core dump.
    static bool isBinaryOfNoAssetType(const QString &name, const QByteArray &contents);
};

QT_END_NAMESPACE

#endif // QLUMARINSCENEFILES_H
