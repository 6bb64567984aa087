// What the user asked for: the command line, completed by the project file. A plain value,
// made before the preview starts and read by it.
#ifndef QLUMARINOPTIONS_H
#define QLUMARINOPTIONS_H

#include <QtCore/qflags.h>
#include <QtCore/qpair.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

struct QLumarinOptions
{
    // --map APP_PREFIX=LOCAL_DIR as given; the path map checks and resolves it.
    struct Map
    {
        QString appPrefix;
        QString localDir; // relative to the current folder, or absolute
    };
    // The lists the command line may give; one given replaces the project file's list.
    enum List { Roots = 0x1, Maps = 0x2, ImportPaths = 0x4, IgnorePatterns = 0x8 };
    Q_DECLARE_FLAGS(Lists, List)

    enum Mode { Run, Connect };
    Mode mode = Run;
    QString mainFile; // as given: a file, a folder with a lumarin.json, or an app's name
    QStringList roots; // besides the main file's folder
    QVector<Map> maps;
    QStringList importPaths; // --import: QML import folders, served and given to the app
    QStringList ignorePatterns; // --ignore: files neither watched nor pushed
    Lists given; // the lists that came from the command line
    QString host; // connect: the app's host
    quint16 port = 0; // connect: the app's port; run: the debug port (0: a free one)
    QString program; // run: the app; empty for lumarin-host
    QStringList arguments; // run: the app's arguments
    QVector<QPair<QString, quint16>> connects; // --connect: more running apps, host and port
    bool push = false;
    bool json = false;
    bool once = false;
    bool verbose = false;
    // Reloads put back what the user navigated to and typed (--no-keep-state, "keepState").
    bool keepState = true;
    // A failed reload shows a banner in the app (--no-overlay, "overlay").
    bool overlay = true;
    QString screenshotFile; // --once --screenshot: where the picture of the scene goes
    int timeoutSeconds = 0; // 0: none
    qint64 maxFileSize = 64 * 1024 * 1024; // --max-file-size: larger files are refused
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QLumarinOptions::Lists)

QT_END_NAMESPACE

#endif // QLUMARINOPTIONS_H
