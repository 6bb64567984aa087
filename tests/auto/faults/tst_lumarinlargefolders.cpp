// Faults from outside that need folders of 100,000 files, end to end: the lumarin client
// process on the harness's fake app. Apart from the other tests (SERIAL): the disk work of
// such folders holds up the saves that other tests time.
#include "lumarintestharness.h"

#include <QtCore/qfileinfo.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

const int s_loadTimeoutMs = 60000;

} // namespace

class tst_LumarinLargeFolders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderOfManyFiles();
    void timeoutEndsTheClientWhilePushing();
};

// A Request for a folder of 100,000 files: the listing comes at once with a bounded number of
// files along, and a Request that arrives meanwhile is not held up behind it.
void tst_LumarinLargeFolders::folderOfManyFiles()
{
    const int count = 100000;
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString big = root + QStringLiteral("/big");
    const QString small = root + QStringLiteral("/small.txt");
    QVERIFY(lumarinWriteEmptyFiles(big, count));
    QVERIFY(lumarinWriteFile(small, "small"));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    QLumarinTestClientProcess client;
    QVERIFY(lumarinStartClientOn(&client, app, root));
    QVERIFY(app.waitForClient());
    app.sendRequest(big);
    app.sendRequest(small);
    QVERIFY2(lumarinWaitFor([&] { return app.answerIndex(big) >= 0; }, s_loadTimeoutMs),
             qPrintable(client.standardOutput().right(2000)));
    const QLumarinTestApp::Packet listing = app.received().at(app.answerIndex(big));
    QCOMPARE(listing.kind, qint8(QLumarinProtocol::Directory));
    QCOMPARE(listing.size, qint64(count));
    QVERIFY(app.answerIndex(small) >= 0);
    QVERIFY2(app.answerIndex(small) < app.answerIndex(big), "the small file waited for the folder");
    // Along with the listing: some of its files, not all of them. They may still be on their
    // way when the listing has arrived: a Request sent after them is answered after them.
    const QString below = big + QLatin1Char('/');
    const auto along = [&] {
        int files = 0;
        for (const QLumarinTestApp::Packet &packet : app.received())
            files += packet.kind == QLumarinProtocol::File && packet.path.startsWith(below);
        return files;
    };
    QVERIFY2(lumarinWaitFor([&] { return along() > 0; }, LumarinTestTimeout::EventMs),
             qPrintable(client.standardOutput().right(2000)));
    const QString later = root + QStringLiteral("/later.txt");
    QVERIFY(lumarinWriteFile(later, "later"));
    app.sendRequest(later);
    QVERIFY(lumarinWaitFor([&] { return app.answerIndex(later) >= 0; }, s_loadTimeoutMs));
    QVERIFY2(along() <= 256, qPrintable(QString::number(along())));
}

// --timeout ends the client whatever it is doing: here pushing a folder of 100,000 files.
void tst_LumarinLargeFolders::timeoutEndsTheClientWhilePushing()
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(lumarinWriteEmptyFiles(root + QStringLiteral("/big"), 100000));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    QLumarinTestClientProcess client;
    QVERIFY(lumarinStartClientOn(
        &client, app, root,
        { QStringLiteral("--push"), QStringLiteral("--timeout"), QStringLiteral("3") }));
    QVERIFY(app.waitForClient());
    QVERIFY2(client.waitForFinished(30000), "the client went on after its timeout");
    QCOMPARE(client.exitCode(), 9);
    QVERIFY(client.standardError().contains(QLatin1String("gave up after 3 s")));
}

QTEST_GUILESS_MAIN(tst_LumarinLargeFolders)

#include "tst_lumarinlargefolders.moc"
