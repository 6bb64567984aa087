/*
 * Decides whether an error the app reports comes from a file that does not parse, by parsing that
 * file here. Broken files are kept with their problems and sound ones with a stamp of date and
 * size, so an error that repeats does not parse the file again. Problems the client found itself
 * go into the same record.
 */
#include "qlumarinappsyntaxerrors.h"

#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>

QT_BEGIN_NAMESPACE

QLumarinAppSyntaxErrors::Verdict
QLumarinAppSyntaxErrors::take(const QLumarinAppMessage &error,
                              QList<QLumarinSyntaxCheck::Problem> *problems)
{
    const QString &file = error.place.file;
    // Resources the map does not serve are the app's own, and cannot be read here.
    if (file.isEmpty() || !file.startsWith(QLatin1Char('/'))
        || !QLumarinSyntaxCheck::isCheckable(file))
        return Verdict::NotSyntax;
    if (m_reported.contains(file))
        return Verdict::Reported;
    const QFileInfo info(file);
    // Taken before the file is read: a save in between leaves the older stamp behind, and the next
    // error parses the file again.
    const Stamp stamp { info.lastModified(), info.size() };
    const auto parsed = m_parsed.constFind(file);
    if (parsed != m_parsed.cend() && parsed.value() == stamp)
        return Verdict::NotSyntax;
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return Verdict::NotSyntax;
    *problems = QLumarinSyntaxCheck::check(file, source.readAll());
    if (problems->isEmpty()) {
        m_parsed.insert(file, stamp);
        return Verdict::NotSyntax;
    }
    m_parsed.remove(file);
    m_reported.insert(file, *problems);
    return Verdict::Report;
}

bool QLumarinAppSyntaxErrors::noteReported(const QList<QLumarinSyntaxCheck::Problem> &problems)
{
    if (problems.isEmpty())
        return false;
    const QString &file = problems.first().file;
    const auto reported = m_reported.constFind(file);
    if (reported != m_reported.cend() && reported.value() == problems)
        return false;
    // Replaces the file's earlier problems, if any.
    m_reported.insert(file, problems);
    return true;
}

QT_END_NAMESPACE
