// When a reload's time is told and when --once ends the preview, for apps with and without
// scene reports: a script of events against what each one leads to.
#include "qlumarinexitstatus.h"
#include "qlumarinreloadclock.h"

#include <QtTest/qtest.h>

// One step: "start", "error A", "stats A N" (N frames), "shown A ok" or "shown A failed", each
// with " scenes" when the app's service reports its scenes (shown always does), "apps N" (that
// many apps are previewed from now on), or "ends" (the app that run started ended normally).
// Its outcome: "-", "reloaded" (with the milliseconds for statistics), "end S", or both.
using Script = QStringList;

class tst_QLumarinReloadClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void script_data();
    void script();
    void clientPart();
    void shownCarriesWhatWasKept();
};

void tst_QLumarinReloadClock::script_data()
{
    QTest::addColumn<bool>("once");
    QTest::addColumn<Script>("steps");
    QTest::addColumn<QStringList>("outcomes");

    QTest::newRow("without --once only the user ends it")
        << false << Script { "start", "error A", "stats A 5", "shown A failed", "ends" }
        << QStringList { "-", "reloaded", "-", "-", "end 0" };
    QTest::newRow("a reload is timed once, by its first error or statistics")
        << false << Script { "start", "error A", "error A", "start", "stats A 3", "stats A 3" }
        << QStringList { "-", "reloaded", "-", "-", "reloaded 0", "-" };
    QTest::newRow("with scene reports the time comes with the report")
        << false
        << Script { "start", "error A scenes", "stats A 5 scenes", "shown A ok", "error A" }
        << QStringList { "-", "-", "-", "-", "-" };
    QTest::newRow("--once: the first error of an app without scene reports")
        << true << Script { "start", "error A" } << QStringList { "-", "reloaded end 1" };
    QTest::newRow("--once: frames from every app")
        << true << Script { "apps 2", "stats A 0", "stats A 5", "stats A 5", "stats B 1" }
        << QStringList { "-", "-", "-", "-", "end 0" };
    QTest::newRow("--once: statistics of an app with scene reports do not count")
        << true << Script { "stats A 5 scenes", "shown A ok" } << QStringList { "-", "end 0" };
    QTest::newRow("--once: an error before the scene report")
        << true << Script { "error A scenes", "shown A ok" } << QStringList { "-", "end 1" };
    QTest::newRow("--once: a failed scene")
        << true << Script { "shown A failed" } << QStringList { "end 1" };
    QTest::newRow("--once: every app's scene")
        << true << Script { "apps 2", "shown A ok", "shown B ok" }
        << QStringList { "-", "-", "end 0" };
    QTest::newRow("--once: another app's error is its own")
        << true << Script { "apps 2", "error B scenes", "shown A ok", "shown B ok" }
        << QStringList { "-", "-", "-", "end 1" };
    QTest::newRow("--once: an app that ends by itself has shown nothing")
        << true << Script { "ends" } << QStringList { "end 1" };
}

void tst_QLumarinReloadClock::script()
{
    QFETCH(bool, once);
    QFETCH(Script, steps);
    QFETCH(QStringList, outcomes);

    QLumarinReloadClock clock(once);
    const int a = 0, b = 0; // the apps: any objects
    int apps = 1;
    QStringList seen;
    for (const QString &step : qAsConst(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        const void *app = words.value(1) == QLatin1String("B") ? &b : &a;
        const bool scenes = words.last() == QLatin1String("scenes");
        QLumarinReloadClock::Outcome outcome;
        const QString kind = words.first();
        if (kind == QLatin1String("start")) {
            clock.start();
        } else if (kind == QLatin1String("apps")) {
            apps = words.at(1).toInt();
        } else if (kind == QLatin1String("ends")) {
            outcome.exitStatus = clock.statusWhenAppEnds();
        } else if (kind == QLatin1String("error")) {
            outcome = clock.appError(app, scenes);
        } else if (kind == QLatin1String("stats")) {
            outcome = clock.statistics(app, scenes, words.at(2).toInt(), apps);
        } else if (kind == QLatin1String("shown")) {
            outcome.exitStatus = clock.sceneShown(app, words.at(2) == QLatin1String("ok"), apps);
        } else {
            QFAIL(qPrintable(step));
        }
        QStringList parts;
        if (outcome.reloadedMs >= 0) {
            // Within the statistics' period the estimate is 0; an error's time is whatever
            // passed since the start.
            parts.append(kind == QLatin1String("stats")
                             ? QStringLiteral("reloaded %1").arg(outcome.reloadedMs)
                             : QStringLiteral("reloaded"));
        }
        if (outcome.exitStatus >= 0)
            parts.append(QStringLiteral("end %1").arg(outcome.exitStatus));
        seen.append(parts.isEmpty() ? QStringLiteral("-") : parts.join(QLatin1Char(' ')));
    }
    QCOMPARE(seen, outcomes);
}

void tst_QLumarinReloadClock::clientPart()
{
    QLumarinReloadClock clock(false);
    clock.start(40);
    QCOMPARE(clock.clientMs(), qint64(40));
    clock.start();
    QCOMPARE(clock.clientMs(), qint64(0));
}

// A reload's kept-state report comes before its scene report, which shows it once; a new
// connection forgets one that its scene report never came for.
void tst_QLumarinReloadClock::shownCarriesWhatWasKept()
{
    QLumarinReloadClock clock(false);
    const int a = 0, b = 0;
    clock.start(40);
    QLumarinSceneReport report { QUrl(QStringLiteral("file:///p/main.qml")), true, 2500, 1 };
    report.path = QLumarinProtocol::PartialReload;
    clock.stateKept(&a, { 9, 2 });
    clock.stateKept(&b, { 1, 0 });
    QLumarinConsole::Shown shown = clock.shown(&a, report, 7);
    QCOMPARE(shown.milliseconds, 42.5);
    QCOMPARE(shown.appMilliseconds, 2.5);
    QCOMPARE(shown.path, QStringLiteral("partial"));
    QCOMPARE(shown.generation, quint64(7));
    QVERIFY(shown.stateReported);
    QCOMPARE(shown.kept, quint32(9));
    QCOMPARE(shown.skipped, quint32(2));
    QVERIFY(!clock.shown(&a, report, 8).stateReported);
    clock.forgetStateKept(&b);
    QVERIFY(!clock.shown(&b, report, 8).stateReported);
}

QTEST_GUILESS_MAIN(tst_QLumarinReloadClock)
#include "tst_qlumarinreloadclock.moc"
