/*
 * Prints the preview's messages as lines and keeps a status line below them that is redrawn in
 * place. The event methods store what the status needs in members, then go through printLine(),
 * which wipes the status, writes the line and draws the status anew, or call redrawStatus()
 * directly. statusText() builds the line from those members and from the QLumarinStatistics it is
 * given. When standard output is not a terminal nothing is redrawn, and statistics() prints the
 * same text now and then as an ordinary line.
 */
#include "qlumarinterminalconsole.h"

#include "qlumarinstatistics.h"

#include <sys/ioctl.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE

namespace {

const char *const s_red = "\x1b[1;31m";
const char *const s_yellow = "\x1b[33m";
const char *const s_dim = "\x1b[2m";
const char *const s_cyan = "\x1b[36m";
const char *const s_green = "\x1b[32m";
// Without a terminal the status is printed every this many periods (half a minute).
const int s_quietPeriods = 30;

int terminalWidth()
{
    winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 100;
}

// The average with one decimal: a sum of 145 over a count of 58 gives "2.5". A count of 0 gives
// "-" rather than a division by zero.
QString milliseconds(quint16 sum, quint16 count)
{
    if (count == 0)
        return QStringLiteral("-");
    return QString::number(double(sum) / count, 'f', 1);
}

} // namespace

// The statistics are not copied: statusText() reads them through the pointer, which must stay
// valid for as long as the console is used.
QLumarinTerminalConsole::QLumarinTerminalConsole(bool verbose, const QLumarinStatistics *statistics)
    : m_statistics(statistics), m_verbose(verbose), m_terminal(isatty(STDOUT_FILENO) == 1)
{
    const QByteArray term = qgetenv("TERM");
    m_colour = m_terminal && qEnvironmentVariableIsEmpty("NO_COLOR") && term != "dumb";
    const QByteArray locale = qgetenv("LC_ALL") + qgetenv("LC_CTYPE") + qgetenv("LANG");
    m_unicode = locale.toUpper().contains("UTF-8") || locale.toUpper().contains("UTF8");
}

QLumarinTerminalConsole::~QLumarinTerminalConsole()
{
    // The status line ends without a newline, so what is left of it would stand in front of the
    // shell's next prompt.
    if (m_statusShown) {
        std::fputs("\r\x1b[K", stdout);
        std::fflush(stdout);
    }
}

QString QLumarinTerminalConsole::paint(const QString &text, const char *colour) const
{
    if (!m_colour)
        return text;
    return QLatin1String(colour) + text + QLatin1String("\x1b[0m");
}

void QLumarinTerminalConsole::printLine(const QString &text, FILE *stream)
{
    // The status sits on the row the cursor is in, so it is wiped before the text takes its place.
    // The flush matters when stream is stderr, whose text could otherwise overtake the wipe still
    // buffered in stdout.
    if (m_statusShown) {
        std::fputs("\r\x1b[K", stdout);
        std::fflush(stdout);
    }
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    m_statusShown = false;
    redrawStatus();
}

void QLumarinTerminalConsole::info(const QString &text)
{
    printLine(paint(QStringLiteral("lumarin: "), s_cyan) + text);
}

void QLumarinTerminalConsole::warning(const QString &text)
{
    printLine(paint(QStringLiteral("lumarin: ") + text, s_yellow));
}

void QLumarinTerminalConsole::fatal(const QString &text)
{
    printLine(paint(QStringLiteral("lumarin: ") + text, s_red), stderr);
}

void QLumarinTerminalConsole::appOutput(const QString &line, bool)
{
    printLine(paint(QStringLiteral("app| "), s_dim) + line);
}

void QLumarinTerminalConsole::appError(const QString &app, const QLumarinAppMessage &error)
{
    QList<QLumarinSyntaxCheck::Problem> problems;
    // Syntax errors do not get the plain ERROR form: they are printed like those passed to
    // syntaxErrors(), or dropped when take() says they were reported already.
    switch (m_appSyntaxErrors.take(error, &problems)) {
    case QLumarinAppSyntaxErrors::Verdict::Report:
        printProblems(problems);
        return;
    case QLumarinAppSyntaxErrors::Verdict::Reported:
        return;
    case QLumarinAppSyntaxErrors::Verdict::NotSyntax:
        break;
    }
    const QString name = m_severalApps ? QLatin1Char('[') + app + QLatin1String("] ") : QString();
    // With several apps, a message of two lines "a" and "b" from app x becomes "ERROR [x] a" and,
    // indented by six spaces, "[x] b". Empty lines are left out, so a message of nothing but
    // newlines ends in the "(no message)" case.
    const QStringList lines = error.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool first = true;
    for (const QString &line : lines) {
        printLine(paint(first ? QStringLiteral("ERROR ") : QStringLiteral("      "), s_red)
                  + paint(name + line, s_red));
        first = false;
    }
    if (lines.isEmpty())
        printLine(paint(QStringLiteral("ERROR ") + name + QStringLiteral("(no message)"), s_red));
}

void QLumarinTerminalConsole::printProblems(const QList<QLumarinSyntaxCheck::Problem> &problems)
{
    for (const QLumarinSyntaxCheck::Problem &problem : problems)
        printLine(paint(QStringLiteral("SYNTAX ERROR "), s_red) + paint(problem.toString(), s_red));
}

void QLumarinTerminalConsole::syntaxErrors(const QList<QLumarinSyntaxCheck::Problem> &problems)
{
    if (!m_appSyntaxErrors.noteReported(problems))
        return;
    printProblems(problems);
    info(QStringLiteral("not reloaded: the app keeps the running scene until the file parses"));
}

void QLumarinTerminalConsole::connected(const QString &name)
{
    m_appSyntaxErrors.reset();
    m_printNextFrames = true;
    printLine(paint(QStringLiteral("lumarin: "), s_cyan)
              + paint(QStringLiteral("connected to "), s_green) + name);
}

void QLumarinTerminalConsole::disconnected(const QString &name, const QString &reason)
{
    printLine(
        paint(QStringLiteral("lumarin: disconnected from %1: %2").arg(name, reason), s_yellow));
}

// size counts bytes for a file and entries for a directory; a refusal ignores it and shows the
// reason.
void QLumarinTerminalConsole::served(const QString &path, Served kind, qint64 size,
                                     const QString &reason, bool pushed)
{
    if (!m_verbose)
        return;
    QString text;
    switch (kind) {
    case Served::File:
        text = QStringLiteral("served %1 (%2 bytes)").arg(path).arg(size);
        break;
    case Served::Directory:
        text = QStringLiteral("listed %1 (%2 entries)").arg(path).arg(size);
        break;
    case Served::Refused:
        text = QStringLiteral("refused %1: %2").arg(path, reason);
        break;
    }
    printLine(paint(QStringLiteral("lumarin: ") + text
                        + (pushed ? QStringLiteral(" [pushed]") : QString()),
                    s_dim));
}

void QLumarinTerminalConsole::reloading(const QStringList &changed, const QStringList &deleted,
                                        ReloadCause cause)
{
    m_appSyntaxErrors.reset();
    m_firstLoad = false;
    m_lastReload = QDateTime::currentDateTime();
    // Marks a load whose time is not known yet: statusText() leaves the time out until reloaded()
    // or shown() sets it.
    m_lastReloadMs = -1;
    m_lastReloadFailed = false;
    m_lastKept = m_lastSkipped = 0;
    m_printNextFrames = true;
    // r and R say so themselves.
    if (cause != ReloadCause::Save) {
        redrawStatus();
        return;
    }
    // Keeps the part after the last slash: with "ui/Main.qml" and "ui/Button.qml" changed and
    // "ui/Old.qml" deleted, the line reads "reloading (Main.qml, Button.qml changed; Old.qml
    // deleted)".
    const auto names = [](const QStringList &paths) {
        QStringList result;
        for (const QString &path : paths)
            result.append(path.section(QLatin1Char('/'), -1));
        return result.join(QLatin1String(", "));
    };
    QStringList what;
    if (!changed.isEmpty())
        what.append(names(changed) + QStringLiteral(" changed"));
    if (!deleted.isEmpty())
        what.append(names(deleted) + QStringLiteral(" deleted"));
    printLine(paint(QStringLiteral("lumarin: "), s_cyan)
              + QStringLiteral("reloading (%1)").arg(what.join(QLatin1String("; "))));
}

void QLumarinTerminalConsole::reloaded(qint64 milliseconds)
{
    m_lastReloadMs = milliseconds;
    redrawStatus();
}

void QLumarinTerminalConsole::shown(const QString &, const Shown &shown)
{
    // The first scene of the preview came without a reload: its load has the line's place.
    if (!m_lastReload.isValid()) {
        m_lastReload = QDateTime::currentDateTime();
        m_firstLoad = true;
    }
    m_lastReloadMs = qRound64(shown.milliseconds);
    m_lastReloadFailed = !shown.ok;
    m_lastKept = shown.kept;
    m_lastSkipped = shown.skipped;
    // Into a log, the line after the report is the one that has the reload's time and counts.
    m_printNextFrames = true;
    if (m_verbose && !shown.path.isEmpty()) {
        printLine(paint(QStringLiteral("lumarin: reload path: %1").arg(shown.path), s_dim));
    }
    redrawStatus();
}

void QLumarinTerminalConsole::filesServed(int count)
{
    if (m_filesServed == count)
        return;
    m_filesServed = count;
    redrawStatus();
}

// info is not recorded here: statusText() reads the shared statistics, so they must have been
// updated before this call for the line to show the new period.
void QLumarinTerminalConsole::statistics(const QString &, const FpsInfo &info)
{
    if (m_terminal) {
        redrawStatus();
        return;
    }
    // Without a terminal a status line every second would flood a log: print the first
    // statistics with frames after each (re)load, then every half minute.
    ++m_periodsSincePrint;
    if ((m_printNextFrames && info.renderCount > 0) || m_periodsSincePrint >= s_quietPeriods) {
        // A line printed because the quiet periods ran out, with no frames to show, does not use
        // up the request: the next period with frames is printed too. A line with frames clears
        // it.
        m_printNextFrames = m_printNextFrames && info.renderCount == 0;
        m_periodsSincePrint = 0;
        printLine(QStringLiteral("lumarin: ") + statusText());
    }
}

// Heights are relative to the highest value in the row, so the graphs of two apps cannot be
// compared. Level 0 is kept for a value of 0, and a positive value gets at least 1. For 0, 30 and
// 60 the top is 60: the block characters take levels 0, 1 + 180 / 60 = 4 and 7, the ASCII ones 0,
// 1 + 150 / 60 = 3 and 6, which reads "_=#".
QString QLumarinTerminalConsole::sparkline(const QVector<int> &values, bool unicode)
{
    static const char16_t blocks[] = u"\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588";
    static const char ascii[] = "_.-=+*#";
    int top = 1;
    for (int value : values)
        top = qMax(top, value);
    QString line;
    for (int value : values) {
        if (unicode) {
            const int level = value == 0 ? 0 : 1 + (value * 6) / top;
            line.append(QChar(blocks[qMin(level, 7)]));
        } else {
            const int level = value == 0 ? 0 : 1 + (value * 5) / top;
            line.append(QLatin1Char(ascii[qMin(level, 6)]));
        }
    }
    return line;
}

QString QLumarinTerminalConsole::statusText() const
{
    const QMap<QString, QLumarinStatistics::App> &apps = m_statistics->apps();
    // Without an app the text is empty even if files were served or a reload is known;
    // redrawStatus() then wipes the line.
    if (apps.isEmpty())
        return QString();
    QString text;
    if (apps.size() == 1) {
        const QLumarinStatistics::App &only = apps.first();
        text = QStringLiteral("%1 fps %2 | sync %3 ms (max %4) | render %5 ms (max %6) | ")
                   .arg(only.last.renderCount)
                   .arg(sparkline(only.history, m_unicode))
                   .arg(milliseconds(only.last.syncSumMs, only.last.syncCount))
                   .arg(only.last.syncLongestMs)
                   .arg(milliseconds(only.last.renderSumMs, only.last.renderCount))
                   .arg(only.last.renderLongestMs);
    } else {
        // Several apps share the line: the essentials of each, under its name.
        for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
            text += QStringLiteral("%1 %2 fps %3 render %4 ms | ")
                        .arg(it.key())
                        .arg(it->last.renderCount)
                        .arg(sparkline(it->history, m_unicode))
                        .arg(milliseconds(it->last.renderSumMs, it->last.renderCount));
        }
    }
    // From here on the text is the same for one app or several, for example "12 files | reloaded
    // 10:04:31 in 180 ms, kept 3 values (skipped 1)".
    text += QStringLiteral("%1 files").arg(m_filesServed);
    if (m_lastReload.isValid()) {
        text += QStringLiteral(" | %1 %2")
                    .arg(m_firstLoad ? QStringLiteral("loaded") : QStringLiteral("reloaded"),
                         m_lastReload.toString(QStringLiteral("HH:mm:ss")));
        if (m_lastReloadMs >= 0)
            text += QStringLiteral(" in %1 ms").arg(m_lastReloadMs);
        if (m_lastReloadFailed)
            text += QStringLiteral(" (failed)");
        // A reload that kept nothing and had nothing to keep (a first load, R, keeping state
        // off) says nothing about it.
        if (m_lastKept > 0 || m_lastSkipped > 0) {
            text += m_lastKept == 1 ? QStringLiteral(", kept 1 value")
                                    : QStringLiteral(", kept %1 values").arg(m_lastKept);
            if (m_lastSkipped > 0)
                text += QStringLiteral(" (skipped %1)").arg(m_lastSkipped);
        }
    }
    return text;
}

void QLumarinTerminalConsole::commandAnswered(const QJsonObject &event)
{
    const QString name = event.value(QLatin1String("event")).toString();
    if (name == QLatin1String("screenshot")) {
        info(QStringLiteral("screenshot saved to %1 (%2 x %3)")
                 .arg(event.value(QLatin1String("file")).toString())
                 .arg(event.value(QLatin1String("width")).toInt())
                 .arg(event.value(QLatin1String("height")).toInt()));
    } else {
        info(QStringLiteral("%1 done").arg(name));
    }
}

void QLumarinTerminalConsole::commandFailed(const QString &command, const QString &message)
{
    warning(command.isEmpty() ? message : command + QLatin1String(": ") + message);
}

void QLumarinTerminalConsole::prompt(const QString &question, const QString &answer)
{
    // A null answer ends the prompt, while an empty one keeps the question on screen, so a caller
    // must not pass one for the other.
    m_prompt = answer.isNull() ? QString() : question + answer;
    redrawStatus();
}

// While there is a prompt it takes the place of the status. As printLine() ends with this call,
// output that arrives meanwhile puts the prompt back below itself.
void QLumarinTerminalConsole::redrawStatus()
{
    if (!m_terminal)
        return;
    const bool prompting = !m_prompt.isNull();
    QString text = prompting ? m_prompt : statusText();
    // An empty text still goes on when a line is on screen, because that line has to be wiped.
    if (text.isEmpty() && !m_statusShown)
        return;
    // One column stays free to keep the line from wrapping: the wipe clears just the row the
    // cursor is in and would leave the rest standing.
    const int width = terminalWidth() - 1;
    if (text.size() > width)
        text.truncate(width);
    // Painted after the cut, so the escape sequences are neither counted as width nor cut in two.
    if (!prompting)
        text = paint(text, s_dim);
    std::fputs("\r\x1b[K", stdout);
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    m_statusShown = !text.isEmpty();
}

QT_END_NAMESPACE
