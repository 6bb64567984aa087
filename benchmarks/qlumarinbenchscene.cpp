/*
 * Writes a synthetic QML project to disk and later changes one file of it, so that a reload can be
 * timed. Generating lays out the component folders, their images, a script and a main file that
 * instantiates every component, all at generation 0. Setting a generation then rewrites component
 * 0 alone, and the main window logs that component's generation on its first frame, in the text
 * the marker builds. The project must be generated first, since an edit creates no folders. The
 * object holds only the root and the component count; the rest is derived from them.
 */
#include "qlumarinbenchscene.h"

#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qfile.h>
#include <QtGui/qimage.h>

#include <cstdio>
#include <unistd.h>

QT_BEGIN_NAMESPACE

namespace {

const int s_groupSize = 10;
// Used both where a component names its image and where the images are written, so each name has
// its file.
const int s_imageEvery = 10;

} // namespace

// At least one component, because component 0 is the one edited and the one the main file reads
// the generation from.
QLumarinBenchScene::QLumarinBenchScene(const QString &root, int components)
    : m_root(root), m_components(qMax(1, components))
{ }

QString QLumarinBenchScene::marker(int generation)
{
    // Must stay equal to the console.log text in generate(). The closing dot keeps the marker of
    // frame 1 from matching inside that of frame 12.
    return QStringLiteral("lumarin-bench frame %1.").arg(generation);
}

// Two levels of folders, ten components each: parts/d0/e0 ... parts/d9/e9, parts/d10/e0 ...
QString QLumarinBenchScene::folderOf(int group) const
{
    return QStringLiteral("parts/d%1/e%2").arg(group / 10).arg(group % 10);
}

QString QLumarinBenchScene::editedFile() const
{
    return m_root + QLatin1Char('/') + folderOf(0) + QStringLiteral("/C0.qml");
}

QString QLumarinBenchScene::componentSource(int index, int generation) const
{
    QString source = QStringLiteral("import QtQuick 2.12\n\n"
                                    "Rectangle {\n"
                                    "    property int generation: %1\n"
                                    "    width: 12\n"
                                    "    height: 12\n"
                                    "    color: Qt.rgba(%2, 0.5, 0.5, 1)\n")
                         .arg(generation)
                         .arg(double(index % 97) / 97.0, 0, 'f', 3);
    // The source climbs three levels, out of parts/dX/eY to the root: component 20 shows
    // images/i2.png.
    if (index % s_imageEvery == 0) {
        source += QStringLiteral("    Image {\n"
                                 "        source: \"../../../images/i%1.png\"\n"
                                 "    }\n")
                      .arg(index / s_imageEvery);
    }
    source += QStringLiteral("}\n");
    return source;
}

bool QLumarinBenchScene::generate()
{
    QDir root(m_root);
    if (!root.mkpath(QStringLiteral("images")))
        return false;
    // Rounds up, so 25 components make 3 groups, the last holding C20 to C24.
    const int groups = (m_components + s_groupSize - 1) / s_groupSize;

    QString imports;
    QString items;
    for (int group = 0; group < groups; ++group) {
        const QString folder = folderOf(group);
        if (!root.mkpath(folder))
            return false;
        imports += QStringLiteral("import \"%1\" as G%2\n").arg(folder).arg(group);
        QByteArray qmldir;
        for (int index = group * s_groupSize; index < qMin(m_components, (group + 1) * s_groupSize);
             ++index) {
            const QString name = QStringLiteral("C%1").arg(index);
            qmldir += name.toUtf8() + " 1.0 " + name.toUtf8() + ".qml\n";
            if (!lumarinWriteFile(
                    root.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".qml")),
                    componentSource(index, 0).toUtf8()))
                return false;
            // The id on component 0 is what the main file's frame handler reads the generation
            // through.
            items += index == 0 ? QStringLiteral("        G0.C0 { id: edited }\n")
                                : QStringLiteral("        G%1.%2 {}\n").arg(group).arg(name);
            if (index % s_imageEvery == 0) {
                QImage image(16, 16, QImage::Format_RGB32);
                image.fill(qRgb(index % 256, 128, 64));
                if (!image.save(
                        root.filePath(QStringLiteral("images/i%1.png").arg(index / s_imageEvery))))
                    return false;
            }
        }
        if (!lumarinWriteFile(root.filePath(folder + QStringLiteral("/qmldir")), qmldir))
            return false;
    }

    // frameSwapped comes with every frame; the shown flag limits the log to one line for each
    // Window created.
    const QString main
        = QStringLiteral("import QtQuick 2.12\n"
                         "import QtQuick.Window 2.12\n"
                         "import \"logic.js\" as Logic\n")
        + imports
        + QStringLiteral(
              "\nWindow {\n"
              "    width: 640\n"
              "    height: 480\n"
              "    color: Logic.background\n"
              "    property bool shown: false\n"
              "    onFrameSwapped: {\n"
              "        if (!shown) {\n"
              "            shown = true\n"
              "            console.log(\"lumarin-bench frame \" + edited.generation + \".\")\n"
              "        }\n"
              "    }\n"
              "    Flow {\n"
              "        anchors.fill: parent\n")
        + items + QStringLiteral("    }\n}\n");
    return lumarinWriteFile(mainFile(), main.toUtf8())
        && lumarinWriteFile(root.filePath(QStringLiteral("logic.js")),
                            QByteArrayLiteral(".pragma library\nvar background = \"#202020\";\n"));
}

bool QLumarinBenchScene::setGeneration(int generation, Save how, QElapsedTimer *landing) const
{
    const QByteArray contents = componentSource(0, generation).toUtf8();
    if (how == RenameSave) {
        // As editors save: a new file, flushed, then renamed over the old one.
        const QString fresh = editedFile() + QStringLiteral(".new");
        QFile file(fresh);
        // flush() hands QFile's buffer to the system before fsync() waits for the disk, all before
        // the timer starts, so that wait is not counted.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(contents) != contents.size() || !file.flush()
            || ::fsync(file.handle()) != 0)
            return false;
        file.close();
        if (landing)
            landing->start();
        // QFile::rename() would refuse, as the target exists; the system call replaces it in one
        // step, so a reader finds either the whole old file or the whole new one.
        return ::rename(QFile::encodeName(fresh).constData(),
                        QFile::encodeName(editedFile()).constData())
            == 0;
    }
    // Started before the open, because truncating already changes the file.
    if (landing)
        landing->start();
    QFile file(editedFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

QStringList QLumarinBenchScene::paths() const
{
    // Breadth first from the root, listing what is on disk at the time of the call, folders as
    // well as files.
    QStringList paths { m_root };
    QStringList folders { m_root };
    while (!folders.isEmpty()) {
        const QDir folder(folders.takeFirst());
        const QFileInfoList entries
            = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            paths.append(entry.filePath());
            if (entry.isDir())
                folders.append(entry.filePath());
        }
    }
    return paths;
}

QT_END_NAMESPACE
