#ifndef QLUMARINBENCHSCENE_H
#define QLUMARINBENCHSCENE_H

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>

QT_BEGIN_NAMESPACE

// A generated scene of N QML component files in nested folders, each folder with a qmldir,
// one component in ten with an image, and a script. The root is a Window that writes the
// marker line to the console on its first frame, with the generation of one edited component,
// so a watcher of the host's output sees when (and which) content reached the screen.
class QLumarinBenchScene
{
public:
    QLumarinBenchScene(const QString &root, int components);

    bool generate();
    // How an editor saves: a new file renamed over the old one, or the old one written again.
    enum Save { RenameSave, InPlaceSave };
    // Rewrites the edited component with a new generation, as an editor's save would; starts
    // the clock, if any, as the save lands (the rename, or the write in place), after the new
    // file was written and flushed to the disk.
    bool setGeneration(int generation, Save how = RenameSave,
                       QElapsedTimer *landing = nullptr) const;

    QString root() const { return m_root; }
    QString mainFile() const { return m_root + QStringLiteral("/main.qml"); }
    QString editedFile() const;
    int components() const { return m_components; }
    // Every folder and file below the root (the root too), folders before their contents.
    QStringList paths() const;

    static QString marker(int generation);

private:
    QString folderOf(int group) const;
    QString componentSource(int index, int generation) const;

    QString m_root;
    int m_components;
};

QT_END_NAMESPACE

#endif // QLUMARINBENCHSCENE_H
