// What carrying out a plan tells the user and watches, for apps that are connected or not.
#include "qlumarindelivery.h"
#include "qlumarinreadingbacklog.h"
#include "qlumarinrecordingconsole.h"
#include "qlumarinsession.h"
#include "qlumarinwatcher.h"

#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

class tst_QLumarinDelivery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void carryOut_data();
    void carryOut();
};

void tst_QLumarinDelivery::carryOut_data()
{
    // Each string is one step of the plan: the word before the first space is its kind, the rest
    // its text or file name.
    QTest::addColumn<QStringList>(
        "plan"); // "info x", "warning x", "send x", "send+watch x", "watch x"
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("watched");

    QTest::newRow("what the user is told, in order")
        << QStringList { "info a", "warning b" } << QStringList { "info a", "warning b" } << 0;
    // The plan's own watch list does not depend on an app, so the file counts although the only
    // session is unconnected.
    QTest::newRow("a file named to watch is watched though nothing is sent")
        << QStringList { "watch x.qml" } << QStringList() << 1;
    // Here the watching hangs on the sending: nothing is sent, so the count stays 0, and the user
    // is not told of it either.
    QTest::newRow("nothing goes to an app that is not connected, nor is it watched")
        << QStringList { "send+watch x.qml" } << QStringList() << 0;
}

void tst_QLumarinDelivery::carryOut()
{
    QFETCH(QStringList, plan);
    QFETCH(QStringList, events);
    QFETCH(int, watched);

    // The folder's path is known only now, so the rows give bare file names and the steps below
    // join them to it.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("x.qml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QLumarinServingPolicy::Plan steps;
    for (const QString &step : qAsConst(plan)) {
        const QString kind = step.section(QLatin1Char(' '), 0, 0);
        // Takes all that follows the first space, so a message may itself contain spaces.
        const QString text = step.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("info") || kind == QLatin1String("warning")) {
            QLumarinServingPolicy::Message message;
            message.kind = kind == QLatin1String("info") ? QLumarinServingPolicy::Message::Info
                                                         : QLumarinServingPolicy::Message::Warning;
            message.text = text;
            steps.messages.append(message);
        } else if (kind == QLatin1String("watch")) {
            steps.watch.append(dir.filePath(text));
        } else {
            // Any kind not matched above lands here, so a misspelt one becomes a send that does
            // not watch.
            QLumarinServingPolicy::Send send;
            send.localPath = dir.filePath(text);
            send.appPath = send.localPath;
            send.answer.kind = QLumarinProtocol::File;
            // The answer is filled in by hand; the file on disk stays empty, and its contents play
            // no part in the plan.
            send.answer.contents = "Item {}";
            send.watch = kind == QLatin1String("send+watch");
            steps.sends.append(send);
        }
    }
    QLumarinRecordingConsole console;
    QLumarinWatcher watcher;
    QLumarinServingPolicy policy;
    QLumarinReadingBacklog backlog(&policy, [](QLumarinSession *) { return qint64(0); });
    // Works through pointers to the objects above, which must outlive it; being declared last of
    // them, it is destroyed first.
    QLumarinDelivery delivery(&console, &watcher, &backlog);
    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    delivery.carryOut(&steps, { &app });
    // Messages must arrive in plan order, as the lists are compared entry by entry.
    QCOMPARE(console.events, events);
    QCOMPARE(watcher.watchedCount(), watched);
}

QTEST_GUILESS_MAIN(tst_QLumarinDelivery)
#include "tst_qlumarindelivery.moc"
