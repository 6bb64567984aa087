// What the user asked for on the command line, and the exit statuses the client uses.
#ifndef QLUMARINCOMMANDLINE_H
#define QLUMARINCOMMANDLINE_H

#include <QtCore/qpair.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

struct QLumarinOptions
{
    enum Mode { Run, Connect };
    Mode mode = Run;
    QString mainFile;
    QStringList roots; // besides the main file's folder
    QStringList maps; // --map: APP_PREFIX=LOCAL_DIR
    QStringList importPaths; // --import: QML import folders, served and given to the app
    QStringList ignorePatterns; // --ignore: files neither watched nor pushed
    QString host; // connect: the app's host
    quint16 port = 0; // connect: the app's port; run: the debug port (0: a free one)
    QString program; // run: the app; empty for lumarin-host
    QStringList arguments; // run: the app's arguments
    QVector<QPair<QString, quint16>> connects; // --connect: more running apps, host and port
    bool push = false;
    bool json = false;
    bool once = false;
    bool verbose = false;
    int timeoutSeconds = 0; // 0: none
};

class QLumarinCommandLine
{
public:
    enum ExitStatus {
        Success = 0,
        AppReportedError = 1,
        UsageError = 2,
        MissingFile = 3,
        AppFailedToStart = 4,
        PortInUse = 5,
        ConnectionFailed = 6,
        ServiceMissing = 7,
        AppFailed = 8,
        TimedOut = 9
    };

    // Parses the arguments (the program name first). Returns -1 when the options are good and
    // the client should go on; otherwise the status to exit with, after printing `output`
    // (help or version on standard output, a usage error on standard error).
    static int parse(const QStringList &arguments, QLumarinOptions *options, QString *output);
    static QString helpText();
};

QT_END_NAMESPACE

#endif // QLUMARINCOMMANDLINE_H
