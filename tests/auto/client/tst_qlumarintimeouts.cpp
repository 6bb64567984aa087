// The clocks of a starting preview: each fires once with its status and reason, and a
// connection stops the ones that wait for it.
#include "qlumarinexitstatus.h"
#include "qlumarintimeouts.h"

#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>

// Starts one clock per row, optionally reports a connection, and then checks which of two signals
// arrives and what it carries. Both signals are watched in each row, so a clock that fires the
// wrong one is caught too. The waiting runs the event loop, which is why the main macro creates a
// core application.
class tst_QLumarinTimeouts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fires_data();
    void fires();
};

void tst_QLumarinTimeouts::fires_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("status"); // -1: none
    QTest::addColumn<QString>("text"); // what the message or hint says; empty: nothing

    // The 10 ms interval set in the test appears as "0 s" in the message.
    QTest::addRow("the run app does not accept the connection")
        << "connect" << false << int(QLumarinExitStatus::ConnectionFailed)
        << "the app did not accept the debug connection on port 4321 within 0 s; is QML "
           "debugging enabled in it?";
    QTest::addRow("the run app accepted it") << "connect" << true << -1 << QString();
    QTest::addRow("connect hints how to start the app")
        << "hint" << false << -1
        << "still waiting for the app on port 4321; start it with "
           "-qmljsdebugger=port:4321,host:127.0.0.1,block,services:Lumarin";
    QTest::addRow("no hint once connected") << "hint" << true << -1 << QString();
    // This limit is given in seconds, apart from the two short intervals, and a connection must
    // not stop it.
    QTest::addRow("--timeout, even when connected")
        << "overall" << true << int(QLumarinExitStatus::TimedOut) << "gave up after 1 s";
}

void tst_QLumarinTimeouts::fires()
{
    QFETCH(QString, clock);
    QFETCH(bool, connected);
    QFETCH(int, status);
    QFETCH(QString, text);

    QLumarinTimeouts timeouts;
    timeouts.setIntervals(10, 10);
    QSignalSpy expired(&timeouts, &QLumarinTimeouts::expired);
    QSignalSpy hinted(&timeouts, &QLumarinTimeouts::hint);
    if (clock == QLatin1String("connect"))
        timeouts.expectConnection(4321);
    else if (clock == QLatin1String("hint"))
        timeouts.hintWhileWaiting(4321);
    else
        timeouts.limitOverall(1);
    // Comes after the clock is started and before the event loop runs, so it has to stop a clock
    // that is already pending.
    if (connected)
        timeouts.connected();
    QCOMPARE(timeouts.everConnected(), connected);

    // Rows that expect an exit status watch expired; a status of -1 selects hinted.
    QSignalSpy &expected = status >= 0 ? expired : hinted;
    if (text.isEmpty()) {
        // Well past the intervals: nothing comes.
        QVERIFY(!expired.wait(200));
        // The wait above also delivers hints, so this count covers the same 200 ms.
        QCOMPARE(hinted.count(), 0);
        return;
    }
    // The count is checked first because wait() only reacts to a new emission and would time out
    // on one already recorded.
    QVERIFY(expected.count() > 0 || expected.wait(3000));
    QCOMPARE(expected.count(), 1);
    if (status >= 0) {
        QCOMPARE(expected.first().at(0).toInt(), status);
        QCOMPARE(expected.first().at(1).toString(), text);
        QCOMPARE(hinted.count(), 0);
    } else {
        QCOMPARE(expected.first().at(0).toString(), text);
        QCOMPARE(expired.count(), 0);
    }
}

QTEST_GUILESS_MAIN(tst_QLumarinTimeouts)
#include "tst_qlumarintimeouts.moc"
