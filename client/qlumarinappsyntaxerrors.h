// The app's reports of a file that does not parse, as the client's own syntax check places
// them. The engine names only the line, and of a script file every diagnostic its parser
// gave; at start-up, before any save has been checked, these would be the only report. A
// file the app names in an error is checked here; when it does not parse, the report is the
// check's problems, from the parser's first diagnostic and with columns, once for each file
// until the next reload. Lives in the GUI thread.
#ifndef QLUMARINAPPSYNTAXERRORS_H
#define QLUMARINAPPSYNTAXERRORS_H

#include "qlumarinappmessage.h"
#include "qlumarinsyntaxcheck.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qhash.h>

QT_BEGIN_NAMESPACE

class QLumarinAppSyntaxErrors
{
public:
    enum class Verdict {
        NotSyntax, // report the app's error as it is
        Report, // report the problems instead
        Reported // the file's problems have been reported already: nothing to add
    };

    // What to say for an error of the app, localized; problems is set for Report.
    Verdict take(const QLumarinAppMessage &error, QList<QLumarinSyntaxCheck::Problem> *problems);
    // Problems the client found itself in a saved file: the app's errors about it add nothing.
    // False when exactly these were reported last for the file since the last reload: the
    // watcher's report of a file saved just before the start repeats what the app said.
    bool noteReported(const QList<QLumarinSyntaxCheck::Problem> &problems);
    // A reload or a new app: the files' problems are reported again.
    void reset() { m_reported.clear(); }

private:
    struct Stamp
    {
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const Stamp &other) const
        {
            return modified == other.modified && size == other.size;
        }
    };

    QHash<QString, QList<QLumarinSyntaxCheck::Problem>> m_reported; // by file
    // Files that parsed as they were then: a runtime error repeated every frame reads and
    // parses its file once.
    QHash<QString, Stamp> m_parsed;
};

QT_END_NAMESPACE

#endif // QLUMARINAPPSYNTAXERRORS_H
