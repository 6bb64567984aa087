#include "qlumarinappmessage.h"

#include "qlumarinpathmap.h"

#include <QtCore/qregularexpression.h>

QT_BEGIN_NAMESPACE

namespace {

// The engine prints a place as "URL:line:column: text" (warnings), "URL:line: text" (script
// errors) or "URL:line text" (a component's errors). URLs are in their readable form: a space
// or a "ü" stands as it is, only a percent sign is escaped ("%25"). So the name runs to the
// first ":line" that is followed by the text; it never holds ": ", which Qt never prints in a
// URL of a file it read.
const QRegularExpression &placedLine()
{
    static const QRegularExpression pattern(
        QStringLiteral("^((?:file:|qrc:|/)(?:(?!: ).)*?):(-?\\d+)(?::(\\d+))?(?:: ?|\\s+|$)(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// "URL: text", for messages about a whole file ("No such file or directory").
const QRegularExpression &fileLine()
{
    static const QRegularExpression pattern(QStringLiteral("^((?:file:|qrc:)(?:(?!: ).)*?): (.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

bool isUnavailableType(const QLumarinAppMessage::Place &place)
{
    static const QRegularExpression pattern(QStringLiteral("^Type \\S+ unavailable$"));
    return !place.file.isEmpty() && pattern.match(place.text).hasMatch();
}

// The place a line names, if any; text is the whole line otherwise.
QLumarinAppMessage::Place placeIn(const QString &line)
{
    QLumarinAppMessage::Place place;
    place.text = line;
    QRegularExpressionMatch match = placedLine().match(line);
    if (match.hasMatch()) {
        const QString file = QLumarinAppMessage::fileName(match.captured(1));
        if (!file.isEmpty()) {
            place.file = file;
            place.line = qMax(0, match.captured(2).toInt());
            place.column = qMax(0, match.captured(3).toInt());
            place.text = match.captured(4);
            return place;
        }
    }
    match = fileLine().match(line);
    if (match.hasMatch()) {
        const QString file = QLumarinAppMessage::fileName(match.captured(1));
        if (!file.isEmpty()) {
            place.file = file;
            place.text = match.captured(2);
        }
    }
    return place;
}

} // namespace

QString QLumarinAppMessage::Place::toString() const
{
    if (file.isEmpty())
        return text;
    QString result = file;
    if (line > 0) {
        result += QLatin1Char(':') + QString::number(line);
        if (column > 0)
            result += QLatin1Char(':') + QString::number(column);
    }
    return result + QLatin1String(": ") + text;
}

QString QLumarinAppMessage::fileName(const QString &urlOrPath)
{
    if (urlOrPath.startsWith(QLatin1Char('/')))
        return urlOrPath;
    const QUrl url(urlOrPath, QUrl::TolerantMode);
    if (!url.isValid())
        return QString();
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme() == QLatin1String("qrc")) {
        const QString path = url.path(QUrl::FullyDecoded);
        return path.startsWith(QLatin1Char('/')) ? QLatin1Char(':') + path : QString();
    }
    return QString();
}

QLumarinAppMessage QLumarinAppMessage::classify(const QString &text, const QUrl &url, int line,
                                                int column)
{
    QLumarinAppMessage message;
    message.place = placeIn(text);
    message.isError = !message.place.file.isEmpty();
    if (!message.isError && !url.isEmpty()) {
        message.place.file = fileName(url.toString());
        message.place.line = qMax(0, line);
        message.place.column = qMax(0, column);
    }
    return message;
}

QVector<QLumarinAppMessage> QLumarinAppMessage::errorsIn(const QString &report)
{
    QVector<QLumarinAppMessage> errors;
    QVector<Place> uses;
    const QStringList lines = report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const Place place = placeIn(line);
        // A component that fails where it is used is reported at the use first, then by its own
        // errors: the first of those is the cause.
        if (isUnavailableType(place)) {
            uses.append(place);
            continue;
        }
        QLumarinAppMessage error;
        error.isError = true;
        error.place = place;
        error.uses = uses;
        uses.clear();
        errors.append(error);
    }
    if (!uses.isEmpty()) {
        QLumarinAppMessage error;
        error.isError = true;
        error.place = uses.takeLast();
        error.uses = uses;
        errors.append(error);
    }
    if (errors.isEmpty()) {
        QLumarinAppMessage error;
        error.isError = true;
        error.place.text = report.trimmed().isEmpty() ? QStringLiteral("(no message)") : report;
        errors.append(error);
    }
    return errors;
}

QString QLumarinAppMessage::message() const
{
    QString result = place.text;
    for (const Place &use : uses)
        result += QLatin1Char('\n') + use.toString();
    return result;
}

QString QLumarinAppMessage::toString() const
{
    QString result = place.toString();
    for (const Place &use : uses)
        result += QLatin1Char('\n') + use.toString();
    return result;
}

void QLumarinAppMessage::localize(const QLumarinPathMap &map)
{
    const auto local = [&](Place *where) {
        const QString mapped = where->file.isEmpty() ? QString() : map.toLocal(where->file);
        if (!mapped.isEmpty())
            where->file = mapped;
    };
    local(&place);
    for (Place &use : uses)
        local(&use);
}

QT_END_NAMESPACE
