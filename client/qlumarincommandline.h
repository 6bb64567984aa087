// The command line of lumarin, read from the arguments alone: no file is looked at, so every
// answer, options or an exact message, depends on the arguments only. The project file fills
// in what the command line leaves open afterwards (QLumarinProjectFile::complete).
#ifndef QLUMARINCOMMANDLINE_H
#define QLUMARINCOMMANDLINE_H

#include "qlumarinoptions.h"

QT_BEGIN_NAMESPACE

class QLumarinCommandLine
{
public:
    struct Result
    {
        // -1: go on with the options; otherwise the QLumarinExitStatus to exit with, after
        // printing output (help or version on standard output, a usage error on standard error).
        int status = -1;
        QString output;
        QLumarinOptions options;
        // Going on, say these first (on standard error).
        QStringList warnings;
    };

    // The arguments, the program name first.
    static Result parse(const QStringList &arguments);
    static QString helpText();
    // How every usage error reads: "lumarin: message" and a pointer to the help.
    static QString usageError(const QString &message);
};

QT_END_NAMESPACE

#endif // QLUMARINCOMMANDLINE_H
