/*
 * Turns the program's argument list into options, or into a text and an exit status for help, the
 * version or a usage error. parse() cuts the list at the first --, lets QCommandLineParser read
 * the front part, then runs readCommand() and readOptions() in that order, since the second checks
 * against the mode the first has set. Both return an empty string when all is well and otherwise
 * the problem, which usageError() words for the user. The help text is built from the same option
 * table as the parsing, so the two cannot name different options.
 */
#include "qlumarincommandline.h"

#include "qlumarinexitstatus.h"

#include <QtCore/qcommandlineparser.h>

#include <optional>

QT_BEGIN_NAMESPACE

namespace {

// Read as Latin-1 by helpText(), like the epilogue, so both have to stay within it. The parser's
// list of options is printed between the two.
const char s_usage[]
    = "Usage: lumarin run [options] [path/to/main.qml | folder] [-- APP [APP ARGS...]]\n"
      "       lumarin connect [options] HOST:PORT [path/to/main.qml | folder]\n"
      "\n"
      "Live preview for Qt Quick. Serves the folder of main.qml to an app, reloads it on\n"
      "every save, and shows the app's errors and frame statistics.\n"
      "\n"
      "  run       starts the app (lumarin-host, or APP after --) with QML debugging for the\n"
      "            Lumarin service on a free port of this machine, and previews main.qml in\n"
      "            it; ends when the app ends.\n"
      "  connect   previews main.qml in an app that is already running, on this machine or a\n"
      "            device, started with\n"
      "            -qmljsdebugger=port:PORT,host:127.0.0.1,block,services:Lumarin;\n"
      "            reconnects when the app is restarted.\n"
      "\n"
      "The nearest lumarin.json at or above the folder given (or the main file's, or the\n"
      "current folder) names the main file, roots, maps, import paths, ignore patterns and\n"
      "whether reloads keep the scene's state and show the banner of a failed reload; options\n"
      "given here replace what it says.\n";

// Ends with the heading of the exit statuses because helpText() appends their lines right after
// it; anything added below the heading would part it from its list.
const char s_epilogue[]
    = "\n"
      "Keys (on a terminal, no Enter needed; otherwise one command a line on standard input):\n"
      "  r  rerun the scene            R  clear the app's caches and reload\n"
      "  +  zoom in    -  zoom out     0  zoom 1.0\n"
      "  l  set the language (asks for a locale such as de_DE; empty for the app's default)\n"
      "  k  keep the scene's state across reloads (pages, scroll positions, input) on or off;\n"
      "     on unless --no-keep-state or \"keepState\": false; R always starts afresh\n"
      "  s  save a screenshot of the app's window next to the project (the path is printed)\n"
      "  q  quit (Ctrl+C too)\n"
      "With --json a line that is a JSON object is a command: {\"command\":\"screenshot\",\n"
      "\"file\":\"a.png\"}, {\"command\":\"inspect\"}, "
      "{\"command\":\"click\",\"objectName\":\"ok\"},\n"
      "{\"command\":\"type\",\"text\":\"hi\"}, {\"command\":\"key\",\"key\":\"Return\"}.\n"
      "\n"
      "Exit statuses:\n";

// Splits at the last colon, so that an IPv6 address keeps its own: [::1]:5000 gives the host ::1
// and the port 5000. Returns false when there is no colon, nothing before it, or a port outside 1
// to 65535, and then leaves host and port as they were.
bool splitHostPort(const QString &text, QString *host, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    *host = text.left(colon);
    // The brackets only set an IPv6 address apart from the port; they are not part of the host.
    if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']')))
        *host = host->mid(1, host->size() - 2);
    *port = quint16(value);
    return true;
}

const qint64 s_largestFileSize = 1024 * 1024 * 1024;

// "1000", "512K", "64M", "1G" (also "64MiB" and "64MB", both taken as powers of 1024); -1 when
// it is none of them.
qint64 parseSize(QString text)
{
    text = text.trimmed().toUpper();
    // IB is tried before B because 64MIB ends in both: cutting only the B would leave 64MI, whose
    // unit is not recognized. What remains is 64M, with the unit still to be read.
    if (text.endsWith(QLatin1String("IB")))
        text.chop(2);
    else if (text.endsWith(QLatin1Char('B')))
        text.chop(1);
    qint64 unit = 1;
    if (text.endsWith(QLatin1Char('K')))
        unit = 1024;
    else if (text.endsWith(QLatin1Char('M')))
        unit = 1024 * 1024;
    else if (text.endsWith(QLatin1Char('G')))
        unit = 1024 * 1024 * 1024;
    // Without a unit the last character is a digit of the number and has to stay.
    if (unit > 1)
        text.chop(1);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Bounding the number before it is multiplied keeps the product within 64 bits: at most 2^30
    // times 2^30, which is 2^60. It does not bound the result: 2G passes here as the number 2, so
    // the caller has to compare the size with the limit once more.
    if (!ok || value < 0 || value > s_largestFileSize)
        return -1;
    return value * unit;
}

// The one table of options. Its members are added to a parser and later serve as the keys for
// isSet() and value(). An option with a value name as its last argument takes a value; the others
// are plain switches.
struct QLumarinParserOptions
{
    // Help and version are ordinary options here: QCommandLineParser::parse() neither prints nor
    // exits for them, so parse() below answers them itself.
    QCommandLineOption help { { QStringLiteral("h"), QStringLiteral("help") },
                              QStringLiteral("Shows this help.") };
    QCommandLineOption version { { QStringLiteral("version") },
                                 QStringLiteral("Shows the version.") };
    QCommandLineOption root { { QStringLiteral("root") },
                              QStringLiteral("Also serves <folder> (repeatable)."),
                              QStringLiteral("folder") };
    QCommandLineOption port { { QStringLiteral("port") },
                              QStringLiteral("run: the debug port (default: a free one)."),
                              QStringLiteral("port") };
    QCommandLineOption push { { QStringLiteral("push") },
                              QStringLiteral("Sends every file under the roots right after "
                                             "connecting (not .git or build folders, no file "
                                             "over 8 MiB).") };
    QCommandLineOption json { { QStringLiteral("json") },
                              QStringLiteral("Writes one JSON event per line (connected, "
                                             "served, error, fps, reload, disconnected, "
                                             "output, warning, fatal).") };
    QCommandLineOption once { { QStringLiteral("once") },
                              QStringLiteral("Exits when the scene is on screen (0), or when "
                                             "it failed to load or the app reported an error "
                                             "(1).") };
    QCommandLineOption timeout { { QStringLiteral("timeout") },
                                 QStringLiteral("Gives up after <seconds> (status 9)."),
                                 QStringLiteral("seconds") };
    QCommandLineOption map { { QStringLiteral("map") },
                             QStringLiteral("Serves the app's paths under <prefix> from <folder>, "
                                            "resource paths included (:/qml=src/qml; "
                                            "repeatable)."),
                             QStringLiteral("prefix=folder") };
    QCommandLineOption importPath { { QStringLiteral("import") },
                                    QStringLiteral("Serves <folder> as a QML import folder and "
                                                   "adds it to the import path of the app that "
                                                   "run starts (repeatable)."),
                                    QStringLiteral("folder") };
    QCommandLineOption ignore { { QStringLiteral("ignore") },
                                QStringLiteral("Neither watches nor pushes files that match "
                                               "<pattern> (such as *.swp or generated/*; "
                                               "repeatable)."),
                                QStringLiteral("pattern") };
    QCommandLineOption connect { { QStringLiteral("connect") },
                                 QStringLiteral("Also previews in the running app at <host:port> "
                                                "(repeatable; with run or connect)."),
                                 QStringLiteral("host:port") };
    QCommandLineOption maxFileSize { { QStringLiteral("max-file-size") },
                                     QStringLiteral("Refuses files larger than <size> (bytes, or "
                                                    "with K, M or G; default 64M, at most 1G)."),
                                     QStringLiteral("size") };
    QCommandLineOption noKeepState { { QStringLiteral("no-keep-state") },
                                     QStringLiteral("Reloads start the scene afresh instead of "
                                                    "keeping its pages, scroll positions and "
                                                    "input (k switches at run time).") };
    QCommandLineOption screenshot { { QStringLiteral("screenshot") },
                                    QStringLiteral("With --once: writes a PNG of the app's window "
                                                   "to <file> once the scene is shown."),
                                    QStringLiteral("file") };
    QCommandLineOption noOverlay { { QStringLiteral("no-overlay") },
                                   QStringLiteral("Shows no banner in the app when a reload "
                                                  "fails.") };
    QCommandLineOption verbose { { QStringLiteral("v"), QStringLiteral("verbose") },
                                 QStringLiteral("Also shows every file served or refused.") };

    // A new member has to be listed here too, or the parser reports its name as unknown. The order
    // here is the order in the help text.
    void addTo(QCommandLineParser *parser) const
    {
        parser->addOptions({ help, version, root, map, importPath, ignore, port, connect, push,
                             json, once, screenshot, timeout, maxFileSize, noKeepState, noOverlay,
                             verbose });
    }
};

} // namespace

QString QLumarinCommandLine::helpText()
{
    QCommandLineParser parser;
    QLumarinParserOptions().addTo(&parser);
    // Qt's text starts with a usage line of its own, and lists the options after a blank line.
    QString options = parser.helpText();
    options = options.mid(options.indexOf(QLatin1String("Options:")));
    QString text = QLatin1String(s_usage) + QLatin1Char('\n') + options + QLatin1String(s_epilogue);
    // Relies on TimedOut being the highest status and on s_meanings having an entry for each
    // number from 0 up to it; a status added above TimedOut would be missing from the help.
    for (int status = 0; status <= QLumarinExitStatus::TimedOut; ++status) {
        text += QStringLiteral("  %1  %2\n")
                    .arg(status)
                    .arg(QLatin1String(QLumarinExitStatus::s_meanings[status]));
    }
    return text;
}

QString QLumarinCommandLine::usageError(const QString &message)
{
    return QStringLiteral("lumarin: %1\nTry 'lumarin --help'.").arg(message);
}

namespace {

// The command and its positional arguments; app is what follows "--" (absent: no "--").
// An empty string when they are good, otherwise the problem.
QString readCommand(const QStringList &positional, const std::optional<QStringList> &app,
                    QLumarinOptions *options)
{
    if (positional.isEmpty())
        return QStringLiteral("missing command: run or connect");
    const QString command = positional.first();
    if (command == QLatin1String("run")) {
        options->mode = QLumarinOptions::Run;
        // The command itself is the first positional argument, so run allows two in all and
        // connect three.
        if (positional.size() > 2)
            return QStringLiteral("run takes one main file");
        // Empty when no main file was given: value() allows an index past the end, which at() does
        // not.
        options->mainFile = positional.value(1);
        // A -- with nothing after it leaves the program empty, just as if there had been no -- at
        // all.
        if (app && !app->isEmpty()) {
            options->program = app->first();
            options->arguments = app->mid(1);
        }
        return QString();
    }
    if (command == QLatin1String("connect")) {
        options->mode = QLumarinOptions::Connect;
        if (positional.size() < 2 || positional.size() > 3)
            return QStringLiteral("connect takes HOST:PORT and one main file");
        if (!splitHostPort(positional.at(1), &options->host, &options->port))
            return QStringLiteral("not a HOST:PORT: %1").arg(positional.at(1));
        options->mainFile = positional.value(2);
        // Here even a -- with nothing after it is refused, unlike for run.
        if (app)
            return QStringLiteral("connect starts no app: nothing may follow --");
        return QString();
    }
    return QStringLiteral("unknown command: %1").arg(command);
}

// The options after the command is known; the same contract as readCommand().
QString readOptions(const QCommandLineParser &parser, const QLumarinParserOptions &known,
                    QLumarinOptions *options)
{
    if (parser.isSet(known.port)) {
        bool ok = false;
        const uint port = parser.value(known.port).toUInt(&ok);
        // Checked while still a uint, since the cast below would turn 65536 into 0.
        if (!ok || port == 0 || port > 65535)
            return QStringLiteral("not a port: %1").arg(parser.value(known.port));
        // connect has already stored the port of HOST:PORT in the same field, and --port would
        // overwrite it.
        if (options->mode == QLumarinOptions::Connect)
            return QStringLiteral("--port is for run; connect takes HOST:PORT");
        options->port = quint16(port);
    }
    if (parser.isSet(known.timeout)) {
        bool ok = false;
        options->timeoutSeconds = parser.value(known.timeout).toInt(&ok);
        // Zero is refused along with negative numbers and text, so a timeout that was given is at
        // least one second.
        if (!ok || options->timeoutSeconds <= 0)
            return QStringLiteral("not a number of seconds: %1").arg(parser.value(known.timeout));
    }
    if (parser.isSet(known.maxFileSize)) {
        options->maxFileSize = parseSize(parser.value(known.maxFileSize));
        // The upper limit is needed although parseSize() has one, because that one applies to the
        // number without its unit: 2G comes back as 2147483648, above the 1073741824 allowed.
        if (options->maxFileSize < 0 || options->maxFileSize > s_largestFileSize)
            return QStringLiteral("not a size up to 1G: %1").arg(parser.value(known.maxFileSize));
    }
    // These addresses come on top of what the command itself previews in; the one given to connect
    // stays in host and port and is not repeated in this list.
    for (const QString &address : parser.values(known.connect)) {
        QPair<QString, quint16> app;
        if (!splitHostPort(address, &app.first, &app.second))
            return QStringLiteral("not a HOST:PORT: %1").arg(address);
        options->connects.append(app);
    }
    for (const QString &mapping : parser.values(known.map)) {
        // Splits at the first equals sign: :/qml=src/qml becomes the prefix :/qml and the folder
        // src/qml, and the folder may contain further equals signs. A sign at the very start means
        // an empty prefix and one at the end an empty folder; both are refused.
        const int equals = mapping.indexOf(QLatin1Char('='));
        if (equals <= 0 || mapping.endsWith(QLatin1Char('=')))
            return QStringLiteral("--map takes APP_PREFIX=LOCAL_DIR, not %1").arg(mapping);
        options->maps.append({ mapping.left(equals), mapping.mid(equals + 1) });
    }
    options->roots = parser.values(known.root);
    options->importPaths = parser.values(known.importPath);
    options->ignorePatterns = parser.values(known.ignore);
    // Notes which of the lists were given here, so that these can replace the ones in
    // lumarin.json, as the usage text says, and the others need not.
    options->given.setFlag(QLumarinOptions::Roots, parser.isSet(known.root));
    options->given.setFlag(QLumarinOptions::Maps, parser.isSet(known.map));
    options->given.setFlag(QLumarinOptions::ImportPaths, parser.isSet(known.importPath));
    options->given.setFlag(QLumarinOptions::IgnorePatterns, parser.isSet(known.ignore));
    options->push = parser.isSet(known.push);
    options->json = parser.isSet(known.json);
    options->once = parser.isSet(known.once);
    options->verbose = parser.isSet(known.verbose);
    // The switches say no where the fields say yes: without --no-keep-state and --no-overlay both
    // fields are true.
    options->keepState = !parser.isSet(known.noKeepState);
    options->overlay = !parser.isSet(known.noOverlay);
    options->screenshotFile = parser.value(known.screenshot);
    // Has to come after once is set. isSet() is asked first because an option that was not given
    // has an empty value too, and that is no mistake.
    if (parser.isSet(known.screenshot) && (!options->once || options->screenshotFile.isEmpty()))
        return QStringLiteral("--screenshot FILE goes with --once");
    return QString();
}

} // namespace

namespace {

// "--root", "--map=x" and the like. Help, version and verbosity are left out: apps have options
// of those names of their own.
bool isOwnOptionName(const QString &name, const QLumarinParserOptions &known)
{
    if (!name.startsWith(QLatin1String("--")) || name.size() < 3)
        return false;
    for (const QCommandLineOption *option :
         { &known.root, &known.map, &known.importPath, &known.ignore, &known.port, &known.connect,
           &known.push, &known.json, &known.once, &known.timeout, &known.maxFileSize,
           &known.noKeepState }) {
        if (option->names().contains(name.mid(2)))
            return true;
    }
    return false;
}

} // namespace

// The first argument has to be the program's own name, because QCommandLineParser::parse() skips
// it. For help, the version or a usage error the result holds the text in output and the matching
// status; otherwise it holds the options and perhaps warnings.
QLumarinCommandLine::Result QLumarinCommandLine::parse(const QStringList &arguments)
{
    // Everything after the first "--" belongs to the app.
    QStringList own = arguments;
    std::optional<QStringList> app;
    // Cut off before parsing, since the parser would count what follows -- among our positional
    // arguments and readCommand() would find too many. From lumarin run a.qml -- app -x the parser
    // sees only lumarin run a.qml, and app -x is kept aside.
    const int separator = own.indexOf(QStringLiteral("--"));
    if (separator >= 0) {
        app = own.mid(separator + 1);
        own = own.mid(0, separator);
    }

    Result result;
    QCommandLineParser parser;
    // Makes a word after a single dash one long option: -port 5000 means --port 5000. The price is
    // that short options cannot be joined: -vh is the unknown option vh, not v and h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QLumarinParserOptions known;
    known.addTo(&parser);
    QString problem;
    if (!parser.parse(own)) {
        problem = parser.errorText();
    } else if (parser.isSet(known.help) || parser.isSet(known.version)) {
        result.status = QLumarinExitStatus::Success;
        result.output = parser.isSet(known.help)
            ? helpText()
            : QStringLiteral("lumarin %1").arg(QLatin1String(LUMARIN_VERSION));
        return result;
    } else {
        problem = readCommand(parser.positionalArguments(), app, &result.options);
        if (problem.isEmpty())
            problem = readOptions(parser, known, &result.options);
    }
    // The options may be half filled in by now, because the two functions write as they read;
    // after a usage error they must not be used.
    if (!problem.isEmpty()) {
        result.status = QLumarinExitStatus::UsageError;
        result.output = usageError(problem);
        return result;
    }
    // The app gets everything after "--"; an option of ours there was likely meant for us.
    if (app) {
        // Skips the app's own name. Only run gets this far with a --, as readCommand() refuses it
        // for connect. The value is cut off for the lookup, so --root=x is found as --root, while
        // the warning quotes the argument whole.
        for (const QString &argument : app->mid(1)) {
            const QString name = argument.section(QLatin1Char('='), 0, 0);
            if (isOwnOptionName(name, known))
                result.warnings.append(
                    QStringLiteral("%1 after -- goes to the app, not to lumarin; put it before "
                                   "-- if it is meant for lumarin")
                        .arg(argument));
        }
    }
    return result;
}

QT_END_NAMESPACE
