#include "qlumarinjsonconsole.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>

QT_BEGIN_NAMESPACE

namespace {

// Text from the app or from file names may hold half of a surrogate pair, which JSON would
// carry as an escape that no UTF-8 reader can decode: each becomes U+FFFD.
QString wellFormed(const QString &text)
{
    QString result = text;
    for (int i = 0; i < result.size(); ++i) {
        if (!result.at(i).isSurrogate())
            continue;
        if (result.at(i).isHighSurrogate() && i + 1 < result.size()
            && result.at(i + 1).isLowSurrogate())
            ++i;
        else
            result[i] = QChar(QChar::ReplacementCharacter);
    }
    return result;
}

QJsonValue wellFormed(const QJsonValue &value);

QJsonObject wellFormed(const QJsonObject &object)
{
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        result.insert(wellFormed(it.key()), wellFormed(it.value()));
    return result;
}

QJsonValue wellFormed(const QJsonValue &value)
{
    if (value.isString())
        return wellFormed(value.toString());
    if (value.isObject())
        return wellFormed(value.toObject());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(wellFormed(item));
        return array;
    }
    return value;
}

} // namespace

QLumarinJsonConsole::QLumarinJsonConsole(FILE *out, FILE *err) : m_out(out), m_err(err) { }

void QLumarinJsonConsole::write(QJsonObject event)
{
    event.insert(QStringLiteral("time"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    std::fputs(QJsonDocument(wellFormed(event)).toJson(QJsonDocument::Compact).constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void QLumarinJsonConsole::warning(const QString &text)
{
    write({ { QStringLiteral("event"), QStringLiteral("warning") },
            { QStringLiteral("message"), text } });
}

void QLumarinJsonConsole::fatal(const QString &text)
{
    write({ { QStringLiteral("event"), QStringLiteral("fatal") },
            { QStringLiteral("message"), text } });
    // Whoever runs the client without reading its events still learns why it stopped.
    std::fputs((QStringLiteral("lumarin: ") + text).toLocal8Bit().constData(), m_err);
    std::fputc('\n', m_err);
    std::fflush(m_err);
}

void QLumarinJsonConsole::appOutput(const QString &line, bool standardError)
{
    write({ { QStringLiteral("event"), QStringLiteral("output") },
            { QStringLiteral("stream"),
              standardError ? QStringLiteral("stderr") : QStringLiteral("stdout") },
            { QStringLiteral("text"), line } });
}

void QLumarinJsonConsole::appError(const QString &app, const QLumarinAppMessage &error)
{
    QList<QLumarinSyntaxCheck::Problem> problems;
    switch (m_appSyntaxErrors.take(error, &problems)) {
    case QLumarinAppSyntaxErrors::Verdict::Report:
        writeProblems(problems);
        return;
    case QLumarinAppSyntaxErrors::Verdict::Reported:
        return;
    case QLumarinAppSyntaxErrors::Verdict::NotSyntax:
        break;
    }
    QJsonObject event { { QStringLiteral("event"), QStringLiteral("error") },
                        { QStringLiteral("source"), QStringLiteral("app") },
                        { QStringLiteral("app"), app },
                        { QStringLiteral("message"), error.message() } };
    // Where the cause is, for editors to jump to.
    if (!error.place.file.isEmpty())
        event.insert(QStringLiteral("file"), error.place.file);
    if (error.place.line > 0)
        event.insert(QStringLiteral("line"), error.place.line);
    if (error.place.column > 0)
        event.insert(QStringLiteral("column"), error.place.column);
    write(event);
}

void QLumarinJsonConsole::syntaxErrors(const QList<QLumarinSyntaxCheck::Problem> &problems)
{
    if (m_appSyntaxErrors.noteReported(problems))
        writeProblems(problems);
}

void QLumarinJsonConsole::writeProblems(const QList<QLumarinSyntaxCheck::Problem> &problems)
{
    for (const QLumarinSyntaxCheck::Problem &problem : problems) {
        write({ { QStringLiteral("event"), QStringLiteral("error") },
                { QStringLiteral("source"), QStringLiteral("syntax") },
                { QStringLiteral("file"), problem.file },
                { QStringLiteral("line"), problem.line },
                { QStringLiteral("column"), problem.column },
                { QStringLiteral("message"), problem.message } });
    }
}

void QLumarinJsonConsole::connected(const QString &app)
{
    m_appSyntaxErrors.reset();
    write({ { QStringLiteral("event"), QStringLiteral("connected") },
            { QStringLiteral("app"), app } });
}

void QLumarinJsonConsole::disconnected(const QString &app, const QString &reason)
{
    write({ { QStringLiteral("event"), QStringLiteral("disconnected") },
            { QStringLiteral("app"), app },
            { QStringLiteral("reason"), reason } });
}

void QLumarinJsonConsole::disconnectedOnQuit(const QString &app)
{
    // The same event as for a lost connection; a script tells the two apart by the reason.
    disconnected(app, QStringLiteral("quit"));
}

void QLumarinJsonConsole::served(const QString &path, Served kind, qint64 size,
                                 const QString &reason, bool pushed)
{
    QJsonObject event { { QStringLiteral("event"), QStringLiteral("served") },
                        { QStringLiteral("path"), path } };
    // The meaning of size depends on the kind: bytes of a file, entries of a folder, unused for a
    // refusal. The reason is written for a refusal alone.
    switch (kind) {
    case Served::File:
        event.insert(QStringLiteral("kind"), QStringLiteral("file"));
        event.insert(QStringLiteral("bytes"), size);
        break;
    case Served::Directory:
        event.insert(QStringLiteral("kind"), QStringLiteral("directory"));
        event.insert(QStringLiteral("entries"), size);
        break;
    case Served::Refused:
        event.insert(QStringLiteral("kind"), QStringLiteral("error"));
        event.insert(QStringLiteral("reason"), reason);
        break;
    }
    // Written only when true, so a reader takes a missing key as false.
    if (pushed)
        event.insert(QStringLiteral("pushed"), true);
    write(event);
}

void QLumarinJsonConsole::reloading(const QStringList &changed, const QStringList &deleted,
                                    ReloadCause cause)
{
    m_appSyntaxErrors.reset();
    QJsonObject event { { QStringLiteral("event"), QStringLiteral("reload") },
                        { QStringLiteral("files"), QJsonArray::fromStringList(changed) } };
    if (!deleted.isEmpty())
        event.insert(QStringLiteral("deleted"), QJsonArray::fromStringList(deleted));
    if (cause == ReloadCause::Rerun)
        event.insert(QStringLiteral("cause"), QStringLiteral("rerun"));
    else if (cause == ReloadCause::ClearCaches)
        event.insert(QStringLiteral("cause"), QStringLiteral("clear caches"));
    write(event);
}

void QLumarinJsonConsole::shown(const QString &app, const Shown &shown)
{
    // Whole milliseconds for the total, tenths for the app's part.
    QJsonObject event { { QStringLiteral("event"), QStringLiteral("reloaded") },
                        { QStringLiteral("app"), app },
                        { QStringLiteral("ok"), shown.ok },
                        { QStringLiteral("scene"), shown.url.toString() },
                        { QStringLiteral("ms"), qRound64(shown.milliseconds) },
                        { QStringLiteral("appMs"), qRound64(shown.appMilliseconds * 10) / 10.0 } };
    if (!shown.path.isEmpty())
        event.insert(QStringLiteral("path"), shown.path);
    event.insert(QStringLiteral("generation"), qint64(shown.generation));
    if (shown.stateReported) {
        event.insert(QStringLiteral("kept"), qint64(shown.kept));
        event.insert(QStringLiteral("skipped"), qint64(shown.skipped));
    }
    write(event);
}

void QLumarinJsonConsole::commandFailed(const QString &command, const QString &message)
{
    QJsonObject event { { QStringLiteral("event"), QStringLiteral("error") },
                        { QStringLiteral("source"), QStringLiteral("command") },
                        { QStringLiteral("message"), message } };
    if (!command.isEmpty())
        event.insert(QStringLiteral("command"), command);
    write(event);
}

void QLumarinJsonConsole::statistics(const QString &app, const FpsInfo &info)
{
    // "fps" repeats renderCount: the service counts over periods of one second, so the number of
    // frames is the rate.
    write({ { QStringLiteral("event"), QStringLiteral("fps") },
            { QStringLiteral("app"), app },
            { QStringLiteral("fps"), info.renderCount },
            { QStringLiteral("syncCount"), info.syncCount },
            { QStringLiteral("syncShortestMs"), info.syncShortestMs },
            { QStringLiteral("syncLongestMs"), info.syncLongestMs },
            { QStringLiteral("syncSumMs"), info.syncSumMs },
            { QStringLiteral("renderCount"), info.renderCount },
            { QStringLiteral("renderShortestMs"), info.renderShortestMs },
            { QStringLiteral("renderLongestMs"), info.renderLongestMs },
            { QStringLiteral("renderSumMs"), info.renderSumMs } });
}

QT_END_NAMESPACE
