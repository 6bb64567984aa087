// The watcher's changes through the serving policy in slices: a big batch returns to the event
// loop between slices, each slice's files are planned as it ends, and the reload only with the
// last; a small batch is planned before add() returns; a big listing is read while the event
// loop goes on. Each plans what the policy plans for the whole batch in one go.
#include "qlumarinchangebatch.h"

#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qtimer.h>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>

class tst_QLumarinChangeBatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void batches_data();
    void batches();
};

void tst_QLumarinChangeBatch::batches_data()
{
    QTest::addColumn<int>("files"); // changed files besides the main file
    QTest::addColumn<int>("later"); // more of them reported while the batch is worked through
    QTest::addColumn<bool>("atOnce"); // wholly planned before add() returns
    // The app has the listing of the folder of the files, which gains one: the folder is the
    // change, not its files.
    QTest::addColumn<bool>("listed");

    QTest::addRow("a save") << 1 << 0 << true << false;
    QTest::addRow("a rescan of 40,000") << 40000 << 0 << false << false;
    QTest::addRow("a rescan, and saves while it runs") << 40000 << 3 << false << false;
    QTest::addRow("a new entry in a listed folder of 20,000") << 20000 << 0 << false << true;
}

void tst_QLumarinChangeBatch::batches()
{
    QFETCH(int, files);
    QFETCH(int, later);
    QFETCH(bool, atOnce);
    QFETCH(bool, listed);

    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QVERIFY(lumarinWriteFile(main, "import QtQuick 2.0\nItem {}\n"));
    QVERIFY(lumarinWriteEmptyFiles(dir.filePath(QStringLiteral("big")), files + later));
    const QString big = QDir(dir.filePath(QStringLiteral("big"))).canonicalPath();
    QStringList paths { main };
    if (listed) {
        paths.append(big);
    } else {
        for (const QString &name : QDir(big).entryList(QDir::Files))
            paths.append(big + QLatin1Char('/') + name);
    }
    QCOMPARE(paths.size(), listed ? 2 : 1 + files + later);
    const QStringList first = paths.mid(0, 1 + files);
    const QStringList rest = paths.mid(1 + files);

    QLumarinOptions options;
    options.mainFile = main;
    QLumarinServingPolicy expectedPolicy;
    QLumarinServingPolicy policy;
    QString error;
    QVERIFY2(expectedPolicy.setUp(options, &error), qPrintable(error));
    QVERIFY2(policy.setUp(options, &error), qPrintable(error));
    if (listed) {
        QVERIFY(!expectedPolicy.request(big).sends.isEmpty());
        QVERIFY(!policy.request(big).sends.isEmpty());
        QVERIFY(
            lumarinWriteFile(big + QStringLiteral("/New.qml"), "import QtQuick 2.0\nItem {}\n"));
    }
    const QLumarinServingPolicy::Plan expected = expectedPolicy.change(paths);
    QVERIFY(!expected.reload.isEmpty());

    QLumarinChangeBatch batch(&policy);
    QStringList plannedPaths;
    QStringList reload;
    QStringList sent;
    int plans = 0;
    int reloadingPlans = 0;
    connect(
        &batch, &QLumarinChangeBatch::planned, this,
        [&](const QStringList &slicePaths, QLumarinServingPolicy::Plan *plan) {
            ++plans;
            plannedPaths += slicePaths;
            for (const QLumarinServingPolicy::Send &send : qAsConst(plan->sends))
                sent.append(send.localPath);
            if (!plan->reload.isEmpty()) {
                ++reloadingPlans;
                reload = plan->reload;
                QVERIFY(!batch.isBusy());
            }
        },
        Qt::DirectConnection);
    // Turns of the event loop while the batch is under way.
    int turns = 0;
    QTimer turn;
    turn.setInterval(0);
    connect(
        &turn, &QTimer::timeout, this,
        [&] {
            ++turns;
            if (turns == 1 && !rest.isEmpty())
                batch.add(rest, QSet<QString>(rest.cbegin(), rest.cend()));
        },
        Qt::DirectConnection);
    turn.start();

    batch.add(first, QSet<QString>(first.cbegin(), first.cend()));
    QCOMPARE(reloadingPlans, atOnce ? 1 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(reloadingPlans > 0, 30000);
    QVERIFY(!batch.isBusy());
    if (!atOnce)
        QVERIFY2(turns > (listed ? 0 : 2) && plans > (listed ? 1 : 2),
                 qPrintable(QStringLiteral("%1 turns, %2 plans").arg(turns).arg(plans)));
    QCOMPARE(reloadingPlans, 1);
    QCOMPARE(plannedPaths, paths);
    QCOMPARE(reload, expected.reload);
    QStringList expectedSent;
    for (const QLumarinServingPolicy::Send &send : expected.sends)
        expectedSent.append(send.localPath);
    QCOMPARE(sent, expectedSent);
}

QTEST_GUILESS_MAIN(tst_QLumarinChangeBatch)
#include "tst_qlumarinchangebatch.moc"
