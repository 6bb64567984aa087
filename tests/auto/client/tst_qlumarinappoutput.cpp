// Where the apps' own lines go: output or the app's error, and the run app's standard error
// shown once though its service forwards the same messages.
#include "qlumarinappoutput.h"
#include "qlumarindebugclient.h"
#include "qlumarinrecordingconsole.h"
#include "qlumarinsession.h"

#include <QtTest/qtest.h>

namespace {

// The same place twice: as the file URL the steps feed in, and as the local path that the app's
// error gives back from toString().
const char s_error[] = "file:///p/main.qml:3:5: ReferenceError: foo is not defined";
const char s_reported[] = "/p/main.qml:3:5: ReferenceError: foo is not defined";

} // namespace

// One step: a line of the run app's standard output or error ("out x", "err x"), a message
// forwarded by the run app's service or by another app's ("run x", "other x", N dropped before
// it: "run 2 x"), or the holding ending ("release").
using Steps = QStringList;

// Console output and app errors end up in one list of strings, so a row checks their order as well
// as their text.
class tst_QLumarinAppOutput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void route_data();
    void route();
    void unclaimedLineShowsLater();
};

void tst_QLumarinAppOutput::route_data()
{
    QTest::addColumn<bool>("holding");
    QTest::addColumn<bool>("runApp"); // whether the run app is still previewed
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("events");

    // As QString, since "err " + error could not join two char arrays.
    const QString error = QString::fromLatin1(s_error);
    const QString reported = QString::fromLatin1(s_reported);
    QTest::newRow("standard output and error at once")
        << false << true << Steps { "out hello", "err world" }
        << QStringList { "stdout hello", "stderr world" };
    QTest::newRow("a line naming a place is the app's error")
        << false << true << Steps { "err " + error } << QStringList { "app-error run " + reported };
    QTest::newRow("once the run app is gone its errors are output")
        << false << false << Steps { "err " + error } << QStringList { "stderr " + error };
    QTest::newRow("the service's copy shows, the standard error's does not")
        << true << true << Steps { "err qml: hi", "run qml: hi" }
        << QStringList { "stderr qml: hi" };
    // The other app's copy shows at once and the held line at the release, hence two equal events.
    // Were the copy matched to the held line, only one would be left.
    QTest::newRow("another app's messages are not matched")
        << true << true << Steps { "err qml: hi", "other qml: hi", "release" }
        << QStringList { "stderr qml: hi", "stderr qml: hi" };
    QTest::newRow("an error forwarded by another app is its own")
        << false << true << Steps { "other " + error }
        << QStringList { "app-error other " + reported };
    // Here 3 is the dropped count and "qml: x" the message; the warning comes before the message
    // it precedes.
    QTest::newRow("dropped messages are told, with the app's name")
        << false << true << Steps { "other 3 qml: x" }
        << QStringList { "warning [other] 3 messages dropped", "stderr qml: x" };
    QTest::newRow("releasing shows what is held")
        << true << true << Steps { "err a", "release" } << QStringList { "stderr a" };
}

void tst_QLumarinAppOutput::route()
{
    QFETCH(bool, holding);
    QFETCH(bool, runApp);
    QFETCH(Steps, steps);
    QFETCH(QStringList, events);

    QLumarinRecordingConsole console;
    // Both sessions and the console outlive output, which is given their addresses: locals are
    // destroyed in reverse order.
    QLumarinSession run(QStringLiteral("127.0.0.1"), 1);
    QLumarinSession other(QStringLiteral("127.0.0.1"), 2);
    QLumarinAppOutput output(&console);
    // A direct connection runs this inside the emit, so the error takes its place among the
    // console's events and the message is read before the emitter goes on.
    connect(
        &output, &QLumarinAppOutput::appError, this,
        [&](QLumarinSession *app, QLumarinAppMessage *message) {
            console.events.append(QStringLiteral("app-error %1 %2")
                                      .arg(app == &run ? "run" : "other", message->toString()));
        },
        Qt::DirectConnection);
    if (runApp)
        output.setRunApp(&run);
    output.setHolding(holding);
    for (const QString &step : qAsConst(steps)) {
        // Split at the first space only: "err qml: hi" gives the kind "err" and the text "qml:
        // hi".
        const QString kind = step.section(QLatin1Char(' '), 0, 0);
        QString text = step.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("release")) {
            output.setHolding(false);
        } else if (kind == QLatin1String("out") || kind == QLatin1String("err")) {
            output.runAppLine(text, kind == QLatin1String("err"));
        } else {
            QLumarinConsoleMessage message;
            bool counted = false;
            // toUInt() gives 0 and clears counted for a word that is not a number, so "qml: hi"
            // stays whole with nothing dropped. A message text in a row must therefore not begin
            // with a number of its own.
            message.dropped = text.section(QLatin1Char(' '), 0, 0).toUInt(&counted);
            if (counted)
                text = text.section(QLatin1Char(' '), 1);
            message.category = QStringLiteral("default");
            message.text = text;
            const bool fromRun = kind == QLatin1String("run");
            output.serviceMessage(fromRun ? &run : &other, message,
                                  fromRun ? QStringLiteral("run") : QStringLiteral("other"));
        }
    }
    // No event loop has run since the first step, so a line still held does not count here; rows
    // that expect one end with "release".
    QCOMPARE(console.events, events);
}

// Neither a service message nor a release follows: the held line has to come out by itself.
void tst_QLumarinAppOutput::unclaimedLineShowsLater()
{
    QLumarinRecordingConsole console;
    QLumarinSession run(QStringLiteral("127.0.0.1"), 1);
    QLumarinAppOutput output(&console);
    output.setRunApp(&run);
    output.setHolding(true);
    output.runAppLine(QStringLiteral("printf"), true);
    QVERIFY(console.events.isEmpty());
    // Runs the event loop while it retries, which lets the held line appear although holding was
    // never turned off.
    QTRY_COMPARE(console.events, QStringList { "stderr printf" });
}

QTEST_GUILESS_MAIN(tst_QLumarinAppOutput)
#include "tst_qlumarinappoutput.moc"
