// Readings done ahead on a reader thread: in order, each by whoever comes to it first, within
// a budget, and none after a stop.
#include "qlumarinprefetch.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qsemaphore.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qthreadpool.h>
#include <QtTest/qtest.h>

class tst_QLumarinPrefetch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void takenByWhoeverComesFirst_data();
    void takenByWhoeverComesFirst();
};

void tst_QLumarinPrefetch::takenByWhoeverComesFirst_data()
{
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("takeFirstEarly"); // asked for the first folder before the thread runs
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QStringList>("read"); // what take() hands over afterwards

    QTest::newRow("read in order, handed over")
        << qint64(1 << 20) << false << false << QStringList { "a", "b" };
    QTest::newRow("one taken before it is read is left to the caller")
        << qint64(1 << 20) << true << false << QStringList { "b" };
    QTest::newRow("past the budget the rest is left")
        << qint64(0) << false << false << QStringList { "a" };
    QTest::newRow("nothing after a stop") << qint64(1 << 20) << false << true << QStringList();
}

void tst_QLumarinPrefetch::takenByWhoeverComesFirst()
{
    QFETCH(qint64, budget);
    QFETCH(bool, takeFirstEarly);
    QFETCH(bool, stop);
    QFETCH(QStringList, read);

    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    QVector<QLumarinServingPolicy::Reading> readings;
    for (const QString &name : { QStringLiteral("a"), QStringLiteral("b") }) {
        QVERIFY(QDir(root).mkpath(name));
        QFile file(root + QLatin1Char('/') + name + QStringLiteral("/Part.qml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("Item {}\n") > 0);
        QLumarinServingPolicy::Reading reading;
        reading.appPath = reading.localPath = root + QLatin1Char('/') + name;
        reading.part = QLumarinServingPolicy::Reading::Part::RestOfFiles;
        readings.append(reading);
    }
    QLumarinFileServer server;
    QVERIFY(server.addRoot(root));

    // The only reader thread is held until the steps before the read are done.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore held;
    pool.start([&held] { held.acquire(); });
    QLumarinPrefetch prefetch;
    prefetch.start(&pool, server, readings, budget);
    if (takeFirstEarly)
        QVERIFY(!prefetch.take(readings.first().appPath));
    if (stop)
        prefetch.stop();
    held.release();
    QVERIFY(pool.waitForDone(10000));

    QStringList handedOver;
    for (const QLumarinServingPolicy::Reading &reading : qAsConst(readings)) {
        if (const auto done = prefetch.take(reading.appPath)) {
            handedOver.append(reading.appPath.mid(root.size() + 1));
            // The listing, then the folder's file.
            QCOMPARE(done->items.size(), 2);
            QCOMPARE(done->items.at(1).answer.contents, QByteArray("Item {}\n"));
        }
    }
    QCOMPARE(handedOver, read);
}

QTEST_APPLESS_MAIN(tst_QLumarinPrefetch)
#include "tst_qlumarinprefetch.moc"
