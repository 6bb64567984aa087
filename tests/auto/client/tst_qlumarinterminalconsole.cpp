// The status line the terminal view draws from the statistics model: one app in full, several
// in short, an app that went away left out.
#include "qlumarinstatistics.h"
#include "qlumarinterminalconsole.h"

#include <QtCore/qregularexpression.h>
#include <QtTest/qtest.h>

// Feeds hand-made periods and reload reports through a statistics model and a console and compares
// the resulting status line as text. The data functions supply rows of input and expected text,
// and each row builds its own model and console, so nothing carries over between rows. The console
// gets a pointer to the model and reads it when the text is asked for. The last two tests check
// the pieces beneath that line: the per-app history and the sparkline drawing.
class tst_QLumarinTerminalConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void statusText_data();
    void statusText();
    void reloadText_data();
    void reloadText();
    void historyOfThirtyPeriods();
    void sparkline();
};

void tst_QLumarinTerminalConsole::initTestCase()
{
    // ASCII sparklines: the locale decides between them and block characters.
    qputenv("LC_ALL", "C");
    // LC_ALL outranks the other two variables; clearing them leaves no second locale setting in
    // the environment.
    qunsetenv("LC_CTYPE");
    qunsetenv("LANG");
}

void tst_QLumarinTerminalConsole::statusText_data()
{
    QTest::addColumn<QStringList>("apps"); // one per period recorded; "-name" forgets one
    QTest::addColumn<QString>("text");

    // Serving files is not enough to produce a line: with no app recorded the text stays empty
    // despite the three files.
    QTest::addRow("nothing yet") << QStringList {} << "";
    // The last of the three periods gives the numbers: 120 / 60 = 2.0 ms for sync and 90 / 60 =
    // 1.5 ms for render. The sparkline covers all three, 0, 30 and 60 frames, as "_=#".
    QTest::addRow("one app") << QStringList { "a", "a", "a" }
                             << "60 fps _=# | sync 2.0 ms (max 3) | render 1.5 ms (max 7) | "
                                "3 files";
    QTest::addRow("several apps") << QStringList { "a", "a", "a", "b" }
                                  << "a 60 fps _=# render 1.5 ms | b 0 fps _ render - ms | "
                                     "3 files";
    // With "a" forgotten, "b" is alone and gets the full form without its name. Its zero frames
    // allow no average, hence "-", while the maximum still prints as 0.
    QTest::addRow("one gone") << QStringList { "a", "a", "b", "-a" }
                              << "0 fps _ | sync - ms (max 0) | render - ms (max 0) | 3 files";
}

void tst_QLumarinTerminalConsole::statusText()
{
    QFETCH(QStringList, apps);
    QFETCH(QString, text);

    QLumarinStatistics model;
    // Built before anything is recorded, so the text must reflect later changes to the model. The
    // model is declared first and therefore outlives the console that points to it.
    QLumarinTerminalConsole console(false, &model);
    console.filesServed(3);
    // Per app: no frames in its first period, then 30 frames, then 60 ever after.
    QHash<QString, int> periods;
    for (const QString &app : qAsConst(apps)) {
        if (app.startsWith(QLatin1Char('-'))) {
            model.forget(app.mid(1));
            continue;
        }
        // A missing key starts at 0, so each app counts its own periods: in "a", "a", "a", "b" the
        // last entry is period 0 of "b", with no frames.
        const int period = periods[app]++;
        const quint16 frames = period == 0 ? 0 : period == 1 ? 30 : 60;
        FpsInfo info { frames, 65535, 0, 0, frames, 65535, 0, 0 };
        if (frames == 60)
            info = { 60, 1, 3, 120, 60, 1, 7, 90 };
        model.record(app, info);
    }
    QCOMPARE(console.statusText(), text);
}

void tst_QLumarinTerminalConsole::reloadText_data()
{
    QTest::addColumn<bool>("stateReported");
    QTest::addColumn<uint>("kept");
    QTest::addColumn<uint>("skipped");
    QTest::addColumn<QString>("end"); // of the status line, after "reloaded HH:mm:ss"
    QTest::addColumn<bool>("firstLoad"); // the scene shown without a reload before it

    QTest::addRow("no report") << false << 0u << 0u << " in 117 ms" << false;
    // A report with both counts at zero reads the same as no report at all.
    QTest::addRow("nothing kept") << true << 0u << 0u << " in 117 ms" << false;
    QTest::addRow("one value") << true << 1u << 0u << " in 117 ms, kept 1 value" << false;
    QTest::addRow("values") << true << 4u << 0u << " in 117 ms, kept 4 values" << false;
    QTest::addRow("some skipped") << true << 4u << 2u << " in 117 ms, kept 4 values (skipped 2)"
                                  << false;
    QTest::addRow("all skipped") << true << 0u << 3u << " in 117 ms, kept 0 values (skipped 3)"
                                 << false;
    QTest::addRow("the first load") << true << 0u << 0u << " in 117 ms" << true;
}

void tst_QLumarinTerminalConsole::reloadText()
{
    QFETCH(bool, stateReported);
    QFETCH(uint, kept);
    QFETCH(uint, skipped);
    QFETCH(QString, end);
    QFETCH(bool, firstLoad);

    QLumarinStatistics model;
    // Gives the line an app to show, since it is empty without one.
    model.record(QStringLiteral("a"), { 0, 65535, 0, 0, 0, 65535, 0, 0 });
    QLumarinTerminalConsole console(false, &model);
    if (!firstLoad)
        console.reloading({ QStringLiteral("/p/main.qml") }, {},
                          QLumarinConsole::ReloadCause::Save);
    console.shown(QStringLiteral("a"),
                  { QUrl(QStringLiteral("file:///p/main.qml")), true, 117.2, 80, stateReported,
                    kept, skipped });
    const QString text = console.statusText();
    QVERIFY2(text.endsWith(end), qPrintable(text));
    // The time varies, so only its shape is checked. The leading "| " matters: without it "loaded"
    // would also match inside "reloaded".
    QVERIFY2(QRegularExpression(
                 QStringLiteral("\\| %1 \\d\\d:\\d\\d:\\d\\d in ")
                     .arg(firstLoad ? QStringLiteral("loaded") : QStringLiteral("reloaded")))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));

    // The next reload starts without counts until its report comes.
    console.reloading({ QStringLiteral("/p/main.qml") }, {}, QLumarinConsole::ReloadCause::Save);
    QVERIFY2(!console.statusText().contains(QLatin1String("kept")), qPrintable(text));
    QVERIFY2(console.statusText().contains(QLatin1String("| reloaded ")), qPrintable(text));
}

void tst_QLumarinTerminalConsole::historyOfThirtyPeriods()
{
    QLumarinStatistics model;
    QVector<int> expected;
    // Forty periods hold 0 to 39 frames; the ten oldest must drop out, leaving 10 to 39 in order,
    // oldest first.
    for (quint16 frames = 0; frames < 40; ++frames) {
        model.record(QStringLiteral("a"), { frames, 0, 0, 0, frames, 0, 0, 0 });
        if (frames >= 10)
            expected.append(frames);
    }
    QCOMPARE(model.apps().value(QStringLiteral("a")).history, expected);
    QCOMPARE(model.apps().value(QStringLiteral("a")).last.renderCount, quint16(39));
}

void tst_QLumarinTerminalConsole::sparkline()
{
    // The values sit at the edges: 1 must already differ from 0, and 59 must still differ from 60.
    const QVector<int> values { 0, 1, 30, 59, 60 };
    QCOMPARE(QLumarinTerminalConsole::sparkline(values, false), QStringLiteral("_.=*#"));
    QCOMPARE(QLumarinTerminalConsole::sparkline(values, true),
             QString::fromUtf16(u"\u2581\u2582\u2585\u2587\u2588"));
    QCOMPARE(QLumarinTerminalConsole::sparkline({}, true), QString());
}

QTEST_APPLESS_MAIN(tst_QLumarinTerminalConsole)
#include "tst_qlumarinterminalconsole.moc"
