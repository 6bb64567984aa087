/*
 * Checks how a line of JSON becomes a command or an error message, and what QLumarinCommandReader
 * reports when a command has no app to go to or an answer comes that nothing asked for. The parse
 * test flattens either result into one string, so good and bad lines share one table. The other
 * tests drive a reader with a session that is never connected and compare what the recording
 * console noted, in order.
 */
#include "qlumarincommandreader.h"
#include "qlumarinrecordingconsole.h"
#include "qlumarinsession.h"

#include <QtTest/qtest.h>

class tst_QLumarinCommandReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void withoutAnApp();
    void strayAnswersAreIgnored();
};

namespace {

// The command as one line, for comparing.
QString describe(const QLumarinCommandReader::Command &command)
{
    using Command = QLumarinCommandReader::Command;
    QString text = QLumarinCommandReader::nameOf(command.kind);
    // Adds only the fields that belong to the kind; a kind without a case here is described by its
    // name alone.
    switch (command.kind) {
    case Command::Screenshot:
        return text + QLatin1Char(' ') + command.file;
    case Command::Inspect:
        return text
            + QStringLiteral(" depth %1 [%2]")
                  .arg(command.depth)
                  .arg(command.properties.join(QLatin1Char(',')));
    case Command::Click:
        // The object name decides: the point is printed only when the name is empty, so a command
        // with both would show as "on".
        return command.objectName.isEmpty()
            ? text + QStringLiteral(" at %1,%2").arg(command.x).arg(command.y)
            : text + QStringLiteral(" on ") + command.objectName;
    // Both kinds keep their argument in `text`: the "key" value "Return" ends up there just as
    // typed text does.
    case Command::Type:
    case Command::Key:
        return text + QLatin1Char(' ') + command.text;
    }
    return text;
}

} // namespace

void tst_QLumarinCommandReader::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected"); // the command, or "error: " and the message

    QTest::newRow("screenshot") << QByteArray(R"({"command":"screenshot","file":"/t/a.png"})")
                                << "screenshot /t/a.png";
    // Leaving the options out gives depth -1 and no property names. A line cannot ask for -1
    // itself, as the "negative depth" row shows, so that value always means "not given".
    QTest::newRow("inspect, everything")
        << QByteArray(R"({"command":"inspect"})") << "inspect depth -1 []";
    QTest::newRow("inspect with options")
        << QByteArray(R"({"command":"inspect","depth":2,"properties":["text","color"]})")
        << "inspect depth 2 [text,color]";
    QTest::newRow("click on an object")
        << QByteArray(R"({"command":"click","objectName":"ok"})") << "click on ok";
    QTest::newRow("click at a point")
        << QByteArray(R"({"command":"click","x":10.5,"y":20})") << "click at 10.5,20";
    // The accented letter checks that the line's bytes are read as UTF-8.
    QTest::newRow("type") << QByteArray(R"({"command":"type","text":"héllo"})") << "type héllo";
    QTest::newRow("key") << QByteArray(R"({"command":"key","key":"Return"})") << "key Return";

    // The words after the second colon are the JSON parser's own. "[1]" in the next row is valid
    // JSON of the wrong shape, so there the message ends without them.
    QTest::newRow("not JSON") << QByteArray("r2") << "error: not a JSON object: illegal value";
    QTest::newRow("a JSON array") << QByteArray("[1]") << "error: not a JSON object";
    QTest::newRow("no command name")
        << QByteArray(R"({"file":"a.png"})") << "error: a command object needs a \"command\" name";
    // The message lists the known commands, so this row changes whenever a command is added or
    // renamed.
    QTest::newRow("unknown command")
        << QByteArray(R"({"command":"scroll"})")
        << "error: unknown command \"scroll\" (known: screenshot, inspect, click, type, key)";
    QTest::newRow("screenshot without file") << QByteArray(R"({"command":"screenshot"})")
                                             << "error: \"screenshot\" needs a \"file\" to write";
    QTest::newRow("negative depth") << QByteArray(R"({"command":"inspect","depth":-1})")
                                    << "error: \"depth\" must be a whole number, 0 or more";
    // Refused, not rounded down to 1.
    QTest::newRow("fractional depth") << QByteArray(R"({"command":"inspect","depth":1.5})")
                                      << "error: \"depth\" must be a whole number, 0 or more";
    // One entry that is not a string spoils the whole list; "text" is not kept.
    QTest::newRow("properties not names")
        << QByteArray(R"({"command":"inspect","properties":["text",3]})")
        << "error: \"properties\" must be a list of property names";
    QTest::newRow("click with only x")
        << QByteArray(R"({"command":"click","x":1})")
        << "error: \"click\" needs an \"objectName\", or \"x\" and \"y\"";
    // Numbers written as strings are not converted; they count as missing and give the same
    // message as a lone "x".
    QTest::newRow("click with a point as text")
        << QByteArray(R"({"command":"click","x":"1","y":"2"})")
        << "error: \"click\" needs an \"objectName\", or \"x\" and \"y\"";
    QTest::newRow("type nothing") << QByteArray(R"({"command":"type","text":""})")
                                  << "error: \"type\" needs a \"text\"";
    QTest::newRow("key without name") << QByteArray(R"({"command":"key"})")
                                      << "error: \"key\" needs a \"key\" name, such as \"Return\"";
}

void tst_QLumarinCommandReader::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);

    QString error;
    const auto command = QLumarinCommandReader::parse(line, &error);
    // `error` is used only when no command came back; the "error: " prefix keeps a message from
    // passing for a command.
    QCOMPARE(command ? describe(*command) : QStringLiteral("error: ") + error, expected);
}

// A good command with no app to go to, and a bad one, each end in one failure; the callback
// of a picture hears of it.
void tst_QLumarinCommandReader::withoutAnApp()
{
    QLumarinRecordingConsole console;
    QLumarinCommandReader reader(&console);
    QLumarinSession notConnected(QStringLiteral("127.0.0.1"), 1);
    // No session at all here, and an unconnected one for the picture below: both must end in the
    // same message.
    reader.read(R"({"command":"inspect"})", nullptr);
    // Fails in parsing, before the app matters. No command name is known by then, which leaves two
    // spaces after "failed" in the expected event.
    reader.read("{", &notConnected);
    int told = 0;
    // Starts as true, so that only a callback with false can make the last check pass.
    bool written = true;
    reader.screenshot(QStringLiteral("/t/a.png"), &notConnected, [&](bool ok) {
        ++told;
        written = ok;
    });
    QCOMPARE(console.events,
             QStringList({ QStringLiteral("failed inspect no app is connected"),
                           QStringLiteral("failed  not a JSON object: unterminated object"),
                           QStringLiteral("failed screenshot no app is connected") }));
    // Checked without running the event loop: the callback must have been called before
    // screenshot() returned, and only once.
    QCOMPARE(told, 1);
    QVERIFY(!written);
}

// Answers no request waits for (a reconnected app's, a forged id) change nothing.
void tst_QLumarinCommandReader::strayAnswersAreIgnored()
{
    QLumarinRecordingConsole console;
    QLumarinCommandReader reader(&console);
    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    // This reader has sent no request, so no id in these answers can match one. Even the refusal
    // "no" in the input answer must not be reported as a failure.
    reader.screenshotTaken(&app, QLumarinScreenshot { 1, 1, 2, 2, QByteArray("png"), QString() });
    reader.treeWalked(&app, QLumarinTree { 2, 1, QByteArray("{}"), QString() });
    reader.inputDone(&app, QLumarinInputDone { 3, QStringLiteral("no") });
    reader.requestUnknown(&app, QLumarinProtocol::Screenshot);
    // Forgetting an app with nothing pending must not report a failure either.
    reader.forget(&app);
    QCOMPARE(console.events, QStringList());
}

QTEST_GUILESS_MAIN(tst_QLumarinCommandReader)

#include "tst_qlumarincommandreader.moc"
