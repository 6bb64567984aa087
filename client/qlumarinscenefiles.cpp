#include "qlumarinscenefiles.h"

#include <QtCore/qfileinfo.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qset.h>

QT_BEGIN_NAMESPACE

namespace {

// vim probes whether it may write a folder with "4913", then 4913 + 123, 4913 + 246, ... while
// such a name is taken.
bool isVimProbe(const QString &name)
{
    bool ok = false;
    const int number = name.toInt(&ok);
    return ok && number >= 4913 && number < 4913 + 123 * 100 && (number - 4913) % 123 == 0
        && name == QString::number(number);
}

const QRegularExpression &scratchPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:"
                       "\\..+\\.sw[a-px]" // vim's and nano's swap and lock files
                       "|.+~" // backups (vim, Emacs, Kate, gedit)
                       "|\\.#.+|#.+#" // Emacs' lock link and auto-save file
                       "|.+___jb_(?:tmp|old|bak)___" // JetBrains' safe write
                       "|\\.goutputstream-[A-Za-z0-9]{6}" // GIO (gedit, GNOME's editors)
                       "|sed[A-Za-z0-9]{6}" // sed -i
                       "|.+\\.vsctmp" // VS Code's atomic save
                       "|\\..+\\.kate-swp" // Kate's swap file
                       "|.+\\.autosave" // Qt Creator's auto-save
                       ")$"));
    return pattern;
}

// Whether the name starts or ends as one of the scratch patterns must: most names of a large
// folder are ruled out without the regular expression, which a listing of 100,000 names feels.
bool mayBeScratch(const QString &name)
{
    const QChar first = name.front();
    return first == QLatin1Char('.') || first == QLatin1Char('#') || name.back() == QLatin1Char('~')
        || name.startsWith(QLatin1String("sed")) || name.endsWith(QLatin1String("___"))
        || name.endsWith(QLatin1String(".vsctmp")) || name.endsWith(QLatin1String(".autosave"));
}

// QSaveFile's and QTemporaryFile's "X.XXXXXX": six letters or digits after the name replaced.
const QRegularExpression &temporaryPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    return pattern;
}

QString suffixOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

} // namespace

bool QLumarinSceneFiles::isEditorScratch(const QString &name,
                                         const std::function<bool(const QString &)> &hasSibling)
{
    if (name.isEmpty())
        return false;
    if (name.front().isDigit() && isVimProbe(name))
        return true;
    if (mayBeScratch(name) && scratchPattern().match(name).hasMatch())
        return true;
    // "X.XXXXXX" has its last dot seven from the end.
    if (name.size() < 8 || name.at(name.size() - 7) != QLatin1Char('.'))
        return false;
    const QRegularExpressionMatch temporary = temporaryPattern().match(name);
    return temporary.hasMatch() && hasSibling && hasSibling(temporary.captured(1));
}

bool QLumarinSceneFiles::isEditorScratchIn(const QString &folder, const QString &name)
{
    return isEditorScratch(name, [&folder](const QString &sibling) {
        return QFileInfo::exists(folder + QLatin1Char('/') + sibling);
    });
}

bool QLumarinSceneFiles::isLoadable(const QString &name)
{
    // Build and project files by their whole name.
    static const QSet<QString> projectFiles {
        QStringLiteral("CMakeLists.txt"), QStringLiteral("CMakeCache.txt"),
        QStringLiteral("Makefile"),       QStringLiteral("makefile"),
        QStringLiteral("GNUmakefile"),    QStringLiteral("build.ninja"),
        QStringLiteral("meson.build"),    QStringLiteral("compile_commands.json"),
        QStringLiteral(".qmake.stash"),   QStringLiteral("Doxyfile"),
    };
    // C and C++ sources and headers, Qt's project, resource, form and translation sources, and
    // what compilers and linkers make.
    static const QSet<QString> suffixes {
        QStringLiteral("c"),     QStringLiteral("cc"),   QStringLiteral("cpp"),
        QStringLiteral("cxx"),   QStringLiteral("c++"),  QStringLiteral("h"),
        QStringLiteral("hh"),    QStringLiteral("hpp"),  QStringLiteral("hxx"),
        QStringLiteral("h++"),   QStringLiteral("inl"),  QStringLiteral("m"),
        QStringLiteral("mm"),    QStringLiteral("moc"),  QStringLiteral("pro"),
        QStringLiteral("pri"),   QStringLiteral("prf"),  QStringLiteral("qbs"),
        QStringLiteral("cmake"), QStringLiteral("user"), QStringLiteral("qrc"),
        QStringLiteral("ui"),    QStringLiteral("ts"),   QStringLiteral("qmlproject"),
        QStringLiteral("o"),     QStringLiteral("obj"),  QStringLiteral("a"),
        QStringLiteral("so"),    QStringLiteral("dll"),  QStringLiteral("dylib"),
        QStringLiteral("lib"),   QStringLiteral("exe"),  QStringLiteral("pdb"),
        QStringLiteral("gch"),   QStringLiteral("pch"),  QStringLiteral("d"),
        QStringLiteral("qmlc"),  QStringLiteral("jsc"),  QStringLiteral("ninja"),
    };
    if (projectFiles.contains(name) || name.startsWith(QLatin1String("Makefile.")))
        return false;
    // Versioned shared libraries: libx.so.1.2.
    if (name.contains(QLatin1String(".so.")))
        return false;
    return !suffixes.contains(suffixOf(name));
}

bool QLumarinSceneFiles::isBinaryOfNoAssetType(const QString &name, const QByteArray &contents)
{
    // Images, fonts, sounds, videos, compiled translations, meshes and shaders are binary and
    // loadable.
    static const QSet<QString> assets {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp"),
        QStringLiteral("ico"),  QStringLiteral("svgz"), QStringLiteral("ktx"),
        QStringLiteral("pkm"),  QStringLiteral("astc"), QStringLiteral("tga"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("ttf"),
        QStringLiteral("otf"),  QStringLiteral("woff"), QStringLiteral("woff2"),
        QStringLiteral("pfb"),  QStringLiteral("wav"),  QStringLiteral("mp3"),
        QStringLiteral("ogg"),  QStringLiteral("oga"),  QStringLiteral("flac"),
        QStringLiteral("opus"), QStringLiteral("mp4"),  QStringLiteral("webm"),
        QStringLiteral("mkv"),  QStringLiteral("avi"),  QStringLiteral("mov"),
        QStringLiteral("qm"),   QStringLiteral("mesh"), QStringLiteral("qsb"),
        QStringLiteral("spv"),  QStringLiteral("ktx2"), QStringLiteral("hdr"),
        QStringLiteral("exr"),  QStringLiteral("dds"),  QStringLiteral("pdf"),
        QStringLiteral("zip"),  QStringLiteral("bin"),  QStringLiteral("dat"),
    };
    if (assets.contains(suffixOf(name)))
        return false;
    // Text has no NUL byte; every program and object file has one in its first kilobyte.
    return contents.left(1024).contains('\0');
}

QT_END_NAMESPACE
