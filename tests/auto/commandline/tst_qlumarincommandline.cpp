// The command line in-process: the arguments alone give the options or one exact message
// with its exit status; the project file then fills in what they leave open.
#include "qlumarincommandline.h"
#include "qlumarinexitstatus.h"
#include "qlumarinprojectfile.h"

#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

// Puts a program name in front, because parse() takes a whole argument vector and the rows list
// just what follows the name. Without it the first word of a row, such as "run", would stand where
// the name belongs.
QStringList argv(const QStringList &arguments)
{
    return QStringList { QStringLiteral("lumarin") } + arguments;
}

// The options as one line per field that differs from a plain `run`, for exact comparison.
QStringList describe(const QLumarinOptions &options)
{
    // A default-constructed object is the baseline, so a row names what its arguments change and
    // nothing else. Lines come out in the order of the checks below, not in that of the command
    // line: "run m.qml --once --json" gives "main m.qml", "json", "once". Expected lists have to
    // follow this order, and a new option needs a check here before a row can see it.
    const QLumarinOptions plain;
    QStringList lines;
    if (options.mode != plain.mode)
        lines << QStringLiteral("mode connect");
    if (!options.mainFile.isEmpty())
        lines << QStringLiteral("main ") + options.mainFile;
    // One line per entry, in stored order, so a lost, doubled or reordered entry in a repeated
    // option makes the comparison fail.
    for (const QString &root : options.roots)
        lines << QStringLiteral("root ") + root;
    for (const QLumarinOptions::Map &map : options.maps)
        lines << QStringLiteral("map %1 -> %2").arg(map.appPrefix, map.localDir);
    for (const QString &path : options.importPaths)
        lines << QStringLiteral("import ") + path;
    for (const QString &pattern : options.ignorePatterns)
        lines << QStringLiteral("ignore ") + pattern;
    if (!options.host.isEmpty())
        lines << QStringLiteral("host ") + options.host;
    // Zero stands for a port that was not given. It can't hide a real value, since parse() turns
    // down both "--port 0" and "host:0".
    if (options.port != 0)
        lines << QStringLiteral("port %1").arg(options.port);
    if (!options.program.isEmpty())
        lines << QStringLiteral("program ") + options.program;
    // The arguments share one line, so the boundaries between them don't show here;
    // ownOptionsAfterTheSeparator() compares the list itself.
    if (!options.arguments.isEmpty())
        lines << QStringLiteral("arguments ") + options.arguments.join(QLatin1Char(' '));
    for (const auto &app : options.connects)
        lines << QStringLiteral("connect %1 %2").arg(app.first).arg(app.second);
    if (options.push)
        lines << QStringLiteral("push");
    if (options.json)
        lines << QStringLiteral("json");
    if (options.once)
        lines << QStringLiteral("once");
    if (options.verbose)
        lines << QStringLiteral("verbose");
    // Keeping state and the overlay are on by default, so these two fields are reported when off,
    // unlike the switches above.
    if (!options.keepState)
        lines << QStringLiteral("no keep state");
    if (!options.overlay)
        lines << QStringLiteral("no overlay");
    if (!options.screenshotFile.isEmpty())
        lines << QStringLiteral("screenshot ") + options.screenshotFile;
    if (options.timeoutSeconds != 0)
        lines << QStringLiteral("timeout %1").arg(options.timeoutSeconds);
    // Compared with the default instead of a literal, so a changed default limit needs no edit
    // here.
    if (options.maxFileSize != QLumarinOptions().maxFileSize)
        lines << QStringLiteral("max file size %1").arg(options.maxFileSize);
    return lines;
}

} // namespace

// Qt Test runs each _data() slot first and then the slot of the same name once per row. Most tests
// stop after parse(), which works on the arguments alone; project() hands the parsed result on to
// QLumarinProjectFile::complete(), as the two steps build on each other.
class tst_QLumarinCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usageErrors_data();
    void usageErrors();
    void options_data();
    void options();
    void helpAndVersion();
    void ownOptionsAfterTheSeparator_data();
    void ownOptionsAfterTheSeparator();
    void project_data();
    void project();
};

// Each row is a command line that must be refused, with the middle part of its message.
// usageErrors() adds the "lumarin: " in front and the hint after it, so neither belongs in a row.
// Wording, quotes and full stops are compared exactly.
void tst_QLumarinCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // the line before "Try 'lumarin --help'."

    QTest::addRow("no command") << QStringList {} << "missing command: run or connect";
    QTest::addRow("unknown command") << QStringList { "serve" } << "unknown command: serve";
    QTest::addRow("unknown option")
        << QStringList { "run", "--unknown", "main.qml" } << "Unknown option 'unknown'.";
    // The option has to come last: with main.qml after it, "--root" would take that as its value
    // and there would be no error.
    QTest::addRow("option without value")
        << QStringList { "run", "main.qml", "--root" } << "Missing value after '--root'.";
    QTest::addRow("two main files")
        << QStringList { "run", "a.qml", "b.qml" } << "run takes one main file";
    // Too few and too many arguments share one message. Although it speaks of one main file,
    // leaving just the file out is accepted, as the "connect to IPv6" row in options_data() shows.
    QTest::addRow("connect without address")
        << QStringList { "connect" } << "connect takes HOST:PORT and one main file";
    QTest::addRow("connect with two files") << QStringList { "connect", "h:1", "a.qml", "b.qml" }
                                            << "connect takes HOST:PORT and one main file";
    QTest::addRow("bad address") << QStringList { "connect", "nowhere", "main.qml" }
                                 << "not a HOST:PORT: nowhere";
    // This row and the next sit just outside the valid ports, 1 to 65535. The message repeats the
    // whole address, not the port alone.
    QTest::addRow("port zero") << QStringList { "connect", "host:0", "main.qml" }
                               << "not a HOST:PORT: host:0";
    QTest::addRow("port too large")
        << QStringList { "connect", "host:65536", "main.qml" } << "not a HOST:PORT: host:65536";
    QTest::addRow("no host") << QStringList { "connect", ":4000", "main.qml" }
                             << "not a HOST:PORT: :4000";
    QTest::addRow("connect with an app")
        << QStringList { "connect", "h:1", "main.qml", "--", "app" }
        << "connect starts no app: nothing may follow --";
    QTest::addRow("connect with --port") << QStringList { "connect", "h:1", "--port", "4", "m.qml" }
                                         << "--port is for run; connect takes HOST:PORT";
    QTest::addRow("--port zero") << QStringList { "run", "--port", "0", "m.qml" }
                                 << "not a port: 0";
    QTest::addRow("--port too large")
        << QStringList { "run", "--port", "70000", "m.qml" } << "not a port: 70000";
    QTest::addRow("--port not a number")
        << QStringList { "run", "--port", "http", "m.qml" } << "not a port: http";
    QTest::addRow("--timeout zero")
        << QStringList { "run", "--timeout", "0", "m.qml" } << "not a number of seconds: 0";
    QTest::addRow("--timeout not a number")
        << QStringList { "run", "--timeout", "abc", "m.qml" } << "not a number of seconds: abc";
    QTest::addRow("--max-file-size not a size")
        << QStringList { "run", "--max-file-size", "lots", "m.qml" } << "not a size up to 1G: lots";
    // "2G" is well formed but above the limit, and gets the same message as "lots", which is no
    // size at all.
    QTest::addRow("--max-file-size too large")
        << QStringList { "run", "--max-file-size", "2G", "m.qml" } << "not a size up to 1G: 2G";
    QTest::addRow("--connect bad address")
        << QStringList { "run", "--connect", "bad", "m.qml" } << "not a HOST:PORT: bad";
    QTest::addRow("--screenshot without --once")
        << QStringList { "run", "--screenshot", "a.png", "m.qml" }
        << "--screenshot FILE goes with --once";
    // Three ways to miss half of a mapping: no "=" at all, nothing before it, nothing after it.
    // Both sides must be non-empty.
    QTest::addRow("--map without =") << QStringList { "run", "--map", "foo", "m.qml" }
                                     << "--map takes APP_PREFIX=LOCAL_DIR, not foo";
    QTest::addRow("--map without prefix") << QStringList { "run", "--map", "=dir", "m.qml" }
                                          << "--map takes APP_PREFIX=LOCAL_DIR, not =dir";
    QTest::addRow("--map without folder") << QStringList { "run", "--map", ":/qml=", "m.qml" }
                                          << "--map takes APP_PREFIX=LOCAL_DIR, not :/qml=";
}

void tst_QLumarinCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // Both the status and the complete output are checked, so a second error line or a missing
    // hint fails the row too.
    const QLumarinCommandLine::Result result = QLumarinCommandLine::parse(argv(arguments));
    QCOMPARE(result.status, int(QLumarinExitStatus::UsageError));
    QCOMPARE(result.output, QStringLiteral("lumarin: %1\nTry 'lumarin --help'.").arg(message));
}

// Each row is a command line that must be accepted, with the lines describe() makes of it. Values
// stay as typed: relative paths are not resolved at this stage, and no file named here needs to
// exist.
void tst_QLumarinCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("options"); // as describe() gives them

    QTest::addRow("run a file") << QStringList { "run", "qml/main.qml" }
                                << QStringList { "main qml/main.qml" };
    // No main file is no error yet. The field stays empty, and the project file may still supply
    // it.
    QTest::addRow("run without a file") << QStringList { "run" } << QStringList {};
    // The first "--" ends lumarin's own arguments and the next word is the program. A second "--"
    // has no special meaning and reaches the app like its other arguments.
    QTest::addRow("run an app") << QStringList {
        "run", "m.qml", "--", "./app", "--its-own", "--", "x"
    } << QStringList { "main m.qml", "program ./app", "arguments --its-own -- x" };
    QTest::addRow("options after the file") << QStringList { "run", "m.qml", "--once", "--json" }
                                            << QStringList { "main m.qml", "json", "once" };
    // One dash before a long name works like two; "-verbose" is not split into single-letter
    // options.
    QTest::addRow("single-dash long option")
        << QStringList { "run", "-verbose", "m.qml" } << QStringList { "main m.qml", "verbose" };
    // A mapping is split at its first "=", so "/opt/x=y=z" gives the prefix "/opt/x" and the
    // folder "y=z". Options that repeat add to their list in the order given.
    QTest::addRow("every list, repeated")
        << QStringList { "run",       "--root",   "a",           "--root",   "b",       "--map",
                         ":/qml=src", "--map",    "/opt/x=y=z",  "--import", "imports", "--ignore",
                         "*.swp",     "--ignore", "generated/*", "m.qml" }
        << QStringList {
               "main m.qml",        "root a",         "root b",       "map :/qml -> src",
               "map /opt/x -> y=z", "import imports", "ignore *.swp", "ignore generated/*"
           };
    QTest::addRow("run with port, timeout, push")
        << QStringList { "run", "--port", "4000", "--timeout", "30", "--push", "m.qml" }
        << QStringList { "main m.qml", "port 4000", "push", "timeout 30" };
    QTest::addRow("--no-keep-state") << QStringList { "run", "--no-keep-state", "m.qml" }
                                     << QStringList { "main m.qml", "no keep state" };
    QTest::addRow("--no-overlay") << QStringList { "run", "--no-overlay", "m.qml" }
                                  << QStringList { "main m.qml", "no overlay" };
    QTest::addRow("--once --screenshot")
        << QStringList { "run", "--once", "--screenshot", "a.png", "m.qml" }
        << QStringList { "main m.qml", "once", "screenshot a.png" };
    // M counts in powers of 1024: 256 * 1024 * 1024 = 268435456.
    QTest::addRow("--max-file-size") << QStringList { "run", "--max-file-size", "256M", "m.qml" }
                                     << QStringList { "main m.qml", "max file size 268435456" };
    QTest::addRow("--max-file-size in bytes")
        << QStringList { "run", "--max-file-size=1000", "m.qml" }
        << QStringList { "main m.qml", "max file size 1000" };
    QTest::addRow("connect") << QStringList { "connect", "192.168.1.7:4000", "m.qml" }
                             << QStringList { "mode connect", "main m.qml", "host 192.168.1.7",
                                              "port 4000" };
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // dropped from the stored host.
    QTest::addRow("connect to IPv6") << QStringList { "connect", "[::1]:4000" }
                                     << QStringList { "mode connect", "host ::1", "port 4000" };
    // With run, each --connect adds a host and port pair to its own list. The mode stays run, and
    // the single host and port that the connect command fills stay unset.
    QTest::addRow("several apps") << QStringList {
        "run", "--connect", "127.0.0.1:4000", "--connect", "dev:4001", "m.qml"
    } << QStringList { "main m.qml", "connect 127.0.0.1 4000", "connect dev 4001" };
}

void tst_QLumarinCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, options);

    const QLumarinCommandLine::Result result = QLumarinCommandLine::parse(argv(arguments));
    // A negative status means there is no reason to exit, so the options are usable; zero and
    // above are exit statuses. On failure the output tells why the arguments were refused.
    QVERIFY2(result.status < 0, qPrintable(result.output));
    QCOMPARE(describe(result.options), options);
    // Only lists the command line gives replace the project file's.
    QCOMPARE(result.options.given.testFlag(QLumarinOptions::Roots), arguments.contains("--root"));
    // The row's arguments are searched for the bare option name, so rows must write these four
    // list options with the value as a separate argument. A row with "--map=:/x=y" would set the
    // flag but not be found here.
    QCOMPARE(result.options.given.testFlag(QLumarinOptions::Maps), arguments.contains("--map"));
    QCOMPARE(result.options.given.testFlag(QLumarinOptions::ImportPaths),
             arguments.contains("--import"));
    QCOMPARE(result.options.given.testFlag(QLumarinOptions::IgnorePatterns),
             arguments.contains("--ignore"));
}

void tst_QLumarinCommandLine::ownOptionsAfterTheSeparator_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("warned"); // the arguments warned about

    // An option with its value attached is recognized too, and the warning repeats it whole. The
    // "x" after "--root" is a plain word and gets no warning.
    QTest::addRow("options of ours after --")
        << QStringList { "run", "m.qml", "--", "./app", "--once", "--map=:/=.", "--root", "x" }
        << QStringList { "--once", "--map=:/=.", "--root" };
    // "--verbose" and "--help" are known to lumarin as well, yet give no warning after the
    // separator. "--rooted" checks that a name must match in full, not just begin with "--root".
    QTest::addRow("the app's own options")
        << QStringList { "run", "m.qml",     "--",     "./app",   "--fullscreen",
                         "-v",  "--verbose", "--help", "--rooted" }
        << QStringList {};
    // The word right after "--" is the program to start, even when it reads like an option, so it
    // is not warned about.
    QTest::addRow("the program itself")
        << QStringList { "run", "m.qml", "--", "--once" } << QStringList {};
    QTest::addRow("before --") << QStringList { "run", "--once", "m.qml", "--", "./app" }
                               << QStringList {};
}

void tst_QLumarinCommandLine::ownOptionsAfterTheSeparator()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, warned);

    // The app still gets them: a warning, not an error.
    const QLumarinCommandLine::Result result = QLumarinCommandLine::parse(argv(arguments));
    QVERIFY2(result.status < 0, qPrintable(result.output));
    // Skips the separator and the program. With "--" at index 2 the app's arguments start at 4; in
    // the row that has just four entries this gives an empty list.
    QCOMPARE(result.options.arguments, arguments.mid(arguments.indexOf("--") + 2));
    // Must come before the loop: a failed QCOMPARE leaves the function, so at(i) below can't run
    // past the end of the warnings.
    QCOMPARE(result.warnings.size(), warned.size());
    for (int i = 0; i < warned.size(); ++i)
        QCOMPARE(result.warnings.at(i),
                 warned.at(i)
                     + QStringLiteral(" after -- goes to the app, not to lumarin; put it before "
                                      "-- if it is meant for lumarin"));
}

void tst_QLumarinCommandLine::helpAndVersion()
{
    // All three spellings ask for help, and the "run" that follows doesn't change the result.
    for (const char *option : { "--help", "-h", "-help" }) {
        const QLumarinCommandLine::Result help
            = QLumarinCommandLine::parse(argv({ QLatin1String(option), QStringLiteral("run") }));
        QCOMPARE(help.status, int(QLumarinExitStatus::Success));
        QCOMPARE(help.output, QLumarinCommandLine::helpText());
    }
    // Scripts read the statuses from the help: the exact block, last.
    QVERIFY(QLumarinCommandLine::helpText().endsWith(QStringLiteral(
        "Exit statuses:\n"
        "  0  done: quit, the app ended normally, or --once saw rendered frames\n"
        "  1  the app reported an error (--once), or it ended before rendering a "
        "frame\n"
        "  2  bad command line, or a malformed lumarin.json\n"
        "  3  no main file is named, or it or a --root folder does not exist or cannot be read\n"
        "  4  the app could not be started, or it ended before accepting the "
        "debug connection\n"
        "  5  the debug port is already in use\n"
        "  6  the app did not accept the debug connection\n"
        "  7  the app has no Lumarin service (the qmldbg_lumarin plugin was not "
        "found)\n"
        "  8  the app crashed or ended with a non-zero status\n"
        "  9  --timeout passed before --once had a result\n")));

    const QLumarinCommandLine::Result version
        = QLumarinCommandLine::parse(argv({ QStringLiteral("--version") }));
    QCOMPARE(version.status, int(QLumarinExitStatus::Success));
    QCOMPARE(version.output, QStringLiteral("lumarin " LUMARIN_VERSION));
}

void tst_QLumarinCommandLine::project_data()
{
    // In a project folder p: p/lumarin.json, p/qml/main.qml, p/qml/other.qml, p/shared,
    // p/imports; p/bad holds a malformed file, p/nomain one without "main", p/fresh one that
    // switches keeping the scene's state off. {p} is p's path.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("workingDir"); // below p
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected"); // the options, or the exact message

    // Paths in the project file are relative to its own folder, so main, roots, import paths and
    // the local side of a map come out below {p}. The app's prefix and the ignore patterns are not
    // paths on this machine and stay as written.
    const QStringList project { "main {p}/qml/main.qml", "root {p}/shared", "map :/qml -> {p}/qml",
                                "import {p}/imports", "ignore *.swp" };
    QTest::addRow("project in the current folder") << QStringList { "run" } << "" << -1 << project;
    QTest::addRow("project in the folder given")
        << QStringList { "run", "{p}" } << "/qml" << -1 << project;
    // The file given replaces the project's main and stays relative, as typed. The lists were not
    // given, so they still come from the project file.
    QTest::addRow("project above the main file")
        << QStringList { "run", "qml/other.qml" } << "" << -1
        << QStringList { "main qml/other.qml", "root {p}/shared", "map :/qml -> {p}/qml",
                         "import {p}/imports", "ignore *.swp" };
    // Started in p/qml, which has no lumarin.json, so the one in the folder above is found. Each
    // given list replaces the project's entirely instead of adding to it, while main, not given,
    // still comes from the file.
    QTest::addRow("given lists replace the file's")
        << QStringList { "run", "--root", "r", "--map", ":/x=y", "--import", "i", "--ignore", "g" }
        << "/qml" << -1
        << QStringList { "main {p}/qml/main.qml", "root r", "map :/x -> y", "import i",
                         "ignore g" };
    QTest::addRow("malformed project file")
        << QStringList { "run" } << "/bad" << 2
        << QStringList { "lumarin: {p}/bad/lumarin.json: unknown key \"root\" (known keys: main, "
                         "roots, maps, importPaths, ignore, keepState, overlay)" };
    // Off in either place is off.
    QTest::addRow("project keeps state, option does not")
        << QStringList { "run", "--no-keep-state" } << "" << -1
        << (project + QStringList { "no keep state" });
    // The nearest project file counts alone: p/lumarin.json lies one folder up, yet its roots,
    // maps and other lists do not appear.
    QTest::addRow("project does not keep state")
        << QStringList { "run" } << "/fresh" << -1
        << QStringList { "main {p}/fresh/main.qml", "no keep state" };
    QTest::addRow("project without the banner")
        << QStringList { "run" } << "/quiet" << -1
        << QStringList { "main {p}/quiet/main.qml", "no overlay" };
    // The search ends at the nearest file even if that names no main file; the main of
    // p/lumarin.json is not used instead.
    QTest::addRow("project file without main")
        << QStringList { "run" } << "/nomain" << 3
        << QStringList { "lumarin: {p}/nomain/lumarin.json names no main file",
                         "Try 'lumarin --help'." };
    // The folder given decides, not the working folder, which does hold a project file here. The
    // row relies on there being no lumarin.json in the file system's root.
    QTest::addRow("a folder without a project file")
        << QStringList { "run", "/" } << "" << 3
        << QStringList { "lumarin: / is a folder without a lumarin.json: give the main file",
                         "Try 'lumarin --help'." };
}

void tst_QLumarinCommandLine::project()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, workingDir);
    QFETCH(int, status);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const QString p = dir.path();
    QVERIFY(lumarinWriteFile(
        p + QLatin1String("/lumarin.json"),
        R"({ "main": "qml/main.qml", "roots": ["shared"], "maps": { ":/qml": "qml" },
                       "importPaths": ["imports"], "ignore": ["*.swp"] })"));
    QVERIFY(lumarinWriteFile(p + QLatin1String("/qml/main.qml"), "import QtQuick 2.0\nItem {}\n"));
    QVERIFY(lumarinWriteFile(p + QLatin1String("/qml/other.qml"), "import QtQuick 2.0\nItem {}\n"));
    QVERIFY(lumarinWriteFile(p + QLatin1String("/bad/lumarin.json"), R"({ "root": ["."] })"));
    QVERIFY(lumarinWriteFile(p + QLatin1String("/nomain/lumarin.json"), R"({ "roots": [] })"));
    QVERIFY(lumarinWriteFile(p + QLatin1String("/fresh/lumarin.json"),
                             R"({ "main": "main.qml", "keepState": false })"));
    QVERIFY(lumarinWriteFile(p + QLatin1String("/quiet/lumarin.json"),
                             R"({ "main": "main.qml", "overlay": false })"));
    // These two folders hold no files, so nothing written above creates them.
    QVERIFY(QDir(p).mkpath(QStringLiteral("shared")) && QDir(p).mkpath(QStringLiteral("imports")));
    // The temporary folder is new for each row and its path unknown when the rows are made, so the
    // placeholder is filled in here, in the arguments and in the expected lines alike.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("{p}"), p);
    for (QString &line : expected)
        line.replace(QLatin1String("{p}"), p);

    QLumarinCommandLine::Result result = QLumarinCommandLine::parse(argv(arguments));
    QVERIFY2(result.status < 0, qPrintable(result.output));
    // The working folder is passed in, so the test never changes that of the process. complete()
    // fills the same options parse() returned, including the record of which lists were given, and
    // writes any message to the output.
    result.status = QLumarinProjectFile::complete(&result.options, p + workingDir, &result.output);
    QCOMPARE(result.status, status);
    // What expected holds depends on the status: describe() lines when the run may go on,
    // otherwise the lines of the one message.
    if (status < 0)
        QCOMPARE(describe(result.options), expected);
    else
        QCOMPARE(result.output, expected.join(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(tst_QLumarinCommandLine)
#include "tst_qlumarincommandline.moc"
