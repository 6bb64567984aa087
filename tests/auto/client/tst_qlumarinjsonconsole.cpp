// The --json vocabulary, exactly: each event the client reports as the one line editors and
// scripts parse, keys in alphabetical order, with a time stamp last.
#include "qlumarinjsonconsole.h"

#include <QtCore/qregularexpression.h>
#include <QtTest/qtest.h>

#include <cstdio>
#include <functional>

using Report = std::function<void(QLumarinConsole &)>;
// Lets a std::function be a test column, as QTest keeps row values by their meta type.
Q_DECLARE_METATYPE(Report)

class tst_QLumarinJsonConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void events_data();
    void events();
};

// Each row holds the calls to make on a console and the exact text expected on both streams. The
// calls are stored as functions and run later by events(), on a fresh console for each row.
void tst_QLumarinJsonConsole::events_data()
{
    QTest::addColumn<Report>("report");
    QTest::addColumn<QString>("out"); // the lines on standard output, without the time stamps
    QTest::addColumn<QString>("err");

    // The lambdas that need this capture it by value: they run in events(), after this function
    // has returned and its locals are gone.
    const QString app = QStringLiteral("127.0.0.1:4000");
    QTest::addRow("connected") << Report([=](QLumarinConsole &c) { c.connected(app); })
                               << R"({"app":"127.0.0.1:4000","event":"connected"})"
                               << "";
    QTest::addRow("disconnected") << Report([=](QLumarinConsole &c) {
        c.disconnected(app, "connection closed");
    }) << R"({"app":"127.0.0.1:4000","event":"disconnected","reason":"connection closed"})"
                                  << "";
    // The call carries no reason, so the console supplies "quit" itself; scripts find the same
    // keys as for a lost connection.
    QTest::addRow("disconnected on quit")
        << Report([=](QLumarinConsole &c) { c.disconnectedOnQuit(app); })
        << R"({"app":"127.0.0.1:4000","event":"disconnected","reason":"quit"})"
        << "";
    // The number after the kind means bytes for a file. For a folder it is written as "entries",
    // and a refusal leaves it out and gives the reason in its place.
    QTest::addRow("served file") << Report([](QLumarinConsole &c) {
        c.served("/p/main.qml", QLumarinConsole::Served::File, 120, QString(), false);
    }) << R"({"bytes":120,"event":"served","kind":"file","path":"/p/main.qml"})"
                                 << "";
    // The last argument adds "pushed" when true. When false the key is absent, not written as
    // false.
    QTest::addRow("served folder, pushed") << Report([](QLumarinConsole &c) {
        c.served("/p/parts", QLumarinConsole::Served::Directory, 2, QString(), true);
    }) << R"({"entries":2,"event":"served","kind":"directory","path":"/p/parts","pushed":true})"
                                           << "";
    QTest::addRow("refused") << Report([](QLumarinConsole &c) {
        c.served("/etc/passwd", QLumarinConsole::Served::Refused, 0, "outside the served folders",
                 false);
    }) << R"({"event":"served","kind":"error","path":"/etc/passwd","reason":"outside the served folders"})"
                             << "";
    // The cause's place as keys, the uses after the message; the VS Code pattern of the README
    // reads these keys in this order.
    QTest::addRow("app error with a place") << Report([=](QLumarinConsole &c) {
        c.appError(
            app, QLumarinAppMessage::errorsIn("file:///p/main.qml:5:9: Foo is not a type").first());
    }) << R"({"app":"127.0.0.1:4000","column":9,"event":"error","file":"/p/main.qml","line":5,"message":"Foo is not a type","source":"app"})"
                                            << "";
    // Two lines make one error: the first is the use, the second the cause. File and line are
    // taken from the cause, Swatch.qml at 17, while the use follows the message after a line
    // break, as /p/main.qml:4. No column was given, so that key is absent.
    QTest::addRow("app error with its use") << Report([=](QLumarinConsole &c) {
        c.appError(app,
                   QLumarinAppMessage::errorsIn(
                       "file:///p/main.qml:4 Type Swatch unavailable\n"
                       "file:///p/Swatch.qml:17 Cannot assign to non-existent property \"colr\"\n")
                       .first());
    }) << R"({"app":"127.0.0.1:4000","event":"error","file":"/p/Swatch.qml","line":17,"message":"Cannot assign to non-existent property \"colr\"\n/p/main.qml:4: Type Swatch unavailable","source":"app"})"
                                            << "";
    // The URL form qrc:/qml/a.qml is written as the resource path :/qml/a.qml, the form Qt's file
    // classes open.
    QTest::addRow("app error in a resource") << Report([=](QLumarinConsole &c) {
        c.appError(app, QLumarinAppMessage::errorsIn("qrc:/qml/a.qml:3 oops").first());
    }) << R"({"app":"127.0.0.1:4000","event":"error","file":":/qml/a.qml","line":3,"message":"oops","source":"app"})"
                                             << "";
    // Text without a place still becomes an error, without the keys file, line and column.
    QTest::addRow("app error without a place") << Report([=](QLumarinConsole &c) {
        c.appError(app, QLumarinAppMessage::errorsIn("No QML engines found.").first());
    }) << R"({"app":"127.0.0.1:4000","event":"error","message":"No QML engines found.","source":"app"})"
                                               << "";
    // One call with two errors gives two lines, so a reader can treat each line as one error. They
    // come from no app, hence no "app" key, and the source is "syntax".
    QTest::addRow("syntax errors")
        << Report([](QLumarinConsole &c) {
               c.syntaxErrors({ { "/p/a.qml", 2, 1, "Expected token `}'" },
                                { "/p/b.js", 7, 3, "Unexpected token `)'" } });
           })
        << R"({"column":1,"event":"error","file":"/p/a.qml","line":2,"message":"Expected token `}'","source":"syntax"})"
           "\n"
           R"({"column":3,"event":"error","file":"/p/b.js","line":7,"message":"Unexpected token `)'","source":"syntax"})"
        << "";
    // Eight different numbers, so that two swapped fields show. The first four are the count,
    // shortest, longest and sum for sync, the other four the same for render; "fps" repeats the
    // render count, 5.
    QTest::addRow("fps") << Report([=](QLumarinConsole &c) {
        c.statistics(app, { 1, 2, 3, 4, 5, 6, 7, 8 });
    }) << R"({"app":"127.0.0.1:4000","event":"fps","fps":5,"renderCount":5,"renderLongestMs":7,"renderShortestMs":6,"renderSumMs":8,"syncCount":1,"syncLongestMs":3,"syncShortestMs":2,"syncSumMs":4})"
                         << "";
    // A save is the ordinary cause and is not written; the rerun and the clearing of caches below
    // are named under "cause".
    QTest::addRow("reload") << Report([](QLumarinConsole &c) {
        c.reloading({ "/p/main.qml", "/p/logic.js" }, {}, QLumarinConsole::ReloadCause::Save);
    }) << R"({"event":"reload","files":["/p/main.qml","/p/logic.js"]})"
                            << "";
    // "files" is written even when empty, so a script can rely on it, while "deleted" appears just
    // when there is something in it.
    QTest::addRow("reload for a deleted file") << Report([](QLumarinConsole &c) {
        c.reloading({}, { "/p/Gone.qml" }, QLumarinConsole::ReloadCause::Save);
    }) << R"({"deleted":["/p/Gone.qml"],"event":"reload","files":[]})"
                                               << "";
    QTest::addRow("reloads of r and R") << Report([](QLumarinConsole &c) {
        c.reloading({}, {}, QLumarinConsole::ReloadCause::Rerun);
        c.reloading({}, {}, QLumarinConsole::ReloadCause::ClearCaches);
    })
                                        << R"({"cause":"rerun","event":"reload","files":[]})"
                                           "\n"
                                           R"({"cause":"clear caches","event":"reload","files":[]})"
                                        << "";
    // "ms" is rounded to whole milliseconds and "appMs" to tenths: 143.4 gives 143, 120.56 gives
    // 120.6, and 2.04 gives 2.0, which JSON writes as 2.
    QTest::addRow("reloaded")
        << Report([=](QLumarinConsole &c) {
               c.shown(
                   app,
                   { QUrl("file:///p/main.qml"), true, 143.4, 120.56, false, 0, 0, QString(), 7 });
               c.shown(app,
                       { QUrl("file:///p/main.qml"), false, 3, 2.04, false, 0, 0, QString(), 7 });
           })
        << R"({"app":"127.0.0.1:4000","appMs":120.6,"event":"reloaded","generation":7,"ms":143,"ok":true,"scene":"file:///p/main.qml"})"
           "\n"
           R"({"app":"127.0.0.1:4000","appMs":2,"event":"reloaded","generation":7,"ms":3,"ok":false,"scene":"file:///p/main.qml"})"
        << "";
    // What the reload kept of the scene's state, when the app said (even nothing).
    QTest::addRow("reloaded, state kept")
        << Report([=](QLumarinConsole &c) {
               // The true after the two times says that the app reported on its state. Then "kept"
               // and "skipped" are written even as zeros, as in the second call; with false, as in
               // the rows around this one, both are absent.
               c.shown(app, { QUrl("file:///p/main.qml"), true, 117, 80, true, 4, 2 });
               c.shown(app, { QUrl("file:///p/main.qml"), true, 90, 70, true, 0, 0 });
           })
        << R"({"app":"127.0.0.1:4000","appMs":80,"event":"reloaded","generation":0,"kept":4,"ms":117,"ok":true,"scene":"file:///p/main.qml","skipped":2})"
           "\n"
           R"({"app":"127.0.0.1:4000","appMs":70,"event":"reloaded","generation":0,"kept":0,"ms":90,"ok":true,"scene":"file:///p/main.qml","skipped":0})"
        << "";
    // A script's commands: answers as they are, a failure as an error of the command.
    QTest::addRow("command answered and failed")
        << Report([](QLumarinConsole &c) {
               // The answer's pairs are written as given, with nothing added but the time stamp,
               // and sorted by key: "command" comes before "event" although it was passed after
               // it.
               c.commandAnswered({ { "event", "input" }, { "command", "key" }, { "key", "Tab" } });
               c.commandFailed("click", "no object named \"ok\" in the scene");
               // A line that could not be read has no command to name, so the empty name leaves
               // the key out.
               c.commandFailed(QString(), "not a JSON object");
           })
        << R"({"command":"key","event":"input","key":"Tab"})"
           "\n"
           R"({"command":"click","event":"error","message":"no object named \"ok\" in the scene","source":"command"})"
           "\n"
           R"({"event":"error","message":"not a JSON object","source":"command"})"
        << "";
    // What the app compiled, when it said.
    QTest::addRow("reloaded, the path")
        << Report([=](QLumarinConsole &c) {
               // The path is written when it is not empty; the rows above that pass none, or an
               // empty one, have no such key.
               c.shown(app, { QUrl("file:///p/main.qml"), true, 7, 5, false, 0, 0, "partial" });
               c.shown(app, { QUrl("file:///p/main.qml"), true, 9, 6, false, 0, 0, "full" });
           })
        << R"({"app":"127.0.0.1:4000","appMs":5,"event":"reloaded","generation":0,"ms":7,"ok":true,"path":"partial","scene":"file:///p/main.qml"})"
           "\n"
           R"({"app":"127.0.0.1:4000","appMs":6,"event":"reloaded","generation":0,"ms":9,"ok":true,"path":"full","scene":"file:///p/main.qml"})"
        << "";
    // The flag chooses the name in "stream". Even the app's stderr text goes to standard output as
    // an event, so "err" stays empty.
    QTest::addRow("output") << Report([](QLumarinConsole &c) {
        c.appOutput("qml: ready", false);
        c.appOutput("warning", true);
    })
                            << R"({"event":"output","stream":"stdout","text":"qml: ready"})"
                               "\n"
                               R"({"event":"output","stream":"stderr","text":"warning"})"
                            << "";
    QTest::addRow("warning") << Report([](QLumarinConsole &c) { c.warning("odd packet"); })
                             << R"({"event":"warning","message":"odd packet"})"
                             << "";
    // The one event here that is also written to standard error, as plain text behind the
    // program's name, for whoever does not read the JSON.
    QTest::addRow("fatal") << Report([](QLumarinConsole &c) { c.fatal("gave up after 5 s"); })
                           << R"({"event":"fatal","message":"gave up after 5 s"})"
                           << "lumarin: gave up after 5 s\n";
    // These calls must write nothing to either stream: a line for one of them would be an event
    // that scripts do not expect.
    QTest::addRow("status line only") << Report([](QLumarinConsole &c) {
        c.info("rerun");
        c.reloaded(12);
        c.filesServed(3);
        c.severalApps(true);
        c.prompt("locale: ", "de");
    }) << ""
                                      << "";
}

// Runs a row's calls on a console writing to two temporary files, then takes the time stamps out,
// as they differ from run to run, and compares the rest exactly.
void tst_QLumarinJsonConsole::events()
{
    QFETCH(Report, report);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The console writes to C streams, so real files stand in for the two outputs; tmpfile()
    // removes them when they are closed.
    FILE *outFile = std::tmpfile();
    FILE *errFile = std::tmpfile();
    QVERIFY(outFile && errFile);
    {
        // The block ends the console's life before the files are read, so that whatever it writes
        // or flushes on destruction is counted too. It must leave both files open, as they are
        // read afterwards.
        QLumarinJsonConsole console(outFile, errFile);
        report(console);
    }
    // Closes the file at the end, so it can be called just once for each.
    const auto contents = [](FILE *file) {
        // Besides going back to the start, this is the step C asks for between writing to a stream
        // and reading from it.
        std::rewind(file);
        QByteArray data;
        char buffer[4096];
        while (const size_t read = std::fread(buffer, 1, sizeof buffer, file))
            data.append(buffer, int(read));
        std::fclose(file);
        return QString::fromUtf8(data);
    };
    QString written = contents(outFile);
    const QString writtenErr = contents(errFile);

    // Takes in the comma before the key and the brace and line break after the value, so it
    // matches only a stamp that is the last key of its line.
    static const QRegularExpression time(
        QStringLiteral(",\"time\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\"\\}\n"));
    const int lines = written.count(QLatin1Char('\n'));
    // As many stamps as line breaks: no line goes without one.
    QCOMPARE(written.count(time), lines);
    // Puts back the brace and line break the match took, leaving the line as if it had no stamp.
    written.replace(time, QStringLiteral("}\n"));
    // The rows leave out the final line break, so it is added here, except where no output at all
    // is expected.
    QCOMPARE(written, out.isEmpty() ? out : out + QLatin1Char('\n'));
    QCOMPARE(writtenErr, err);
}

QTEST_APPLESS_MAIN(tst_QLumarinJsonConsole)
#include "tst_qlumarinjsonconsole.moc"
