/*
 * Checks when a blocking file fetch is answered from the cache, from a held directory listing or
 * by a round trip to a client, and how packets change the set of excluded paths. init() builds a
 * fresh service and client for every data row, so cache, exclusions and request log start anew; a
 * test that needs another time limit calls start() again, which replaces both. The test thread
 * plays the client's side, sending packets and reading the request log, while obtain() blocks in
 * worker threads. The request log matters as much as the outcome, because a path that was ruled
 * out locally and one the client refused both end as NotProvided.
 */
#include "loader/qlumarinfileloader.h"
#include "qlumarinlocalclient.h"
#include "qlumarinqtcompat.h"
#include "service/qlumarinserviceimpl.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qstandardpaths.h>
#include <QtTest/qtest.h>

#include <memory>
#include <vector>

// The loader against a real service, fed by a stand-in connector thread. No test here enables
// the service, so no file-engine hook is installed in this process.
class tst_QLumarinFileLoader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before everything else, including the _data functions, so the paths
    // computed there already follow the test mode it sets.
    void initTestCase();
    void init();
    void cleanup();

    void cachedAnswersSendNoRequest_data();
    void cachedAnswersSendNoRequest();
    void requestedAnswers_data();
    void requestedAnswers();
    void clearCacheAsksAgain();
    void listingsAnswerForTheirFolders_data();
    void listingsAnswerForTheirFolders();
    void laterAnswersServeWhatAListingLacked();
    void unaskedListingsAnswerWhenComplete_data();
    void unaskedListingsAnswerWhenComplete();
    void timesFollowTheContents();
    void changesSinceTheLastLoad_data();
    void changesSinceTheLastLoad();
    void errorExcludesUntilAdmitted();
    void defaultExclusions_data();
    void defaultExclusions();
    void admitUrl_data();
    void admitUrl();
    void concurrentFetchesGetTheirOwnAnswers();
    void silentClientTimesOut();
    void unansweredRequestOfALiveClient();
    void releasedWhileWaiting_data();
    void releasedWhileWaiting();

private:
    // Starts a service with the given fetch time limit (0 = none).
    void start(int timeoutMs, QLumarinLocalClient::Unknown unknown);
    // The pointer belongs to the current service: start() and cleanup() destroy it, so fetch it
    // anew after either instead of keeping it in a variable.
    QLumarinFileLoader *loader() const { return m_service->fileLoader(); }

    // Declared before m_client so that implicit destruction, which runs in reverse order, also
    // takes the client down before the service it was given.
    QScopedPointer<QLumarinServiceImpl> m_service;
    QScopedPointer<QLumarinLocalClient> m_client;
};

// What one obtain() call returned. The outcome starts as NoAnswer, so a result that was never
// filled in cannot pass for one of the outcomes the tests expect.
struct Fetched
{
    QLumarinFileLoader::Outcome outcome = QLumarinFileLoader::NoAnswer;
    QByteArray contents;
    QStringList entries;
};

// obtain() in a thread of its own, as a file engine of another thread would call it.
class FetchThread
{
public:
    // The lambda writes through this, so the object must stay at its address while the thread
    // runs. That is why the tests with many threads keep them behind unique_ptr in their vectors.
    FetchThread(QLumarinFileLoader *loader, const QString &path)
        : m_thread(QThread::create([this, loader, path] {
              // Runs in the worker without a lock. Read result() only after wait() has returned
              // true, which also makes these writes visible to the test thread.
              m_result.outcome = loader->obtain(path, &m_result.contents, &m_result.entries);
          }))
    {
        // Started in the body, once both members are constructed, so the worker finds m_result
        // ready to be written.
        m_thread->start();
    }
    // Waits without a limit, because a QThread must not be destroyed while it runs. A fetch that
    // nothing releases therefore hangs the test here.
    ~FetchThread() { m_thread->wait(); }
    bool isFinished() const { return m_thread->isFinished(); }
    // True once the thread has finished, false if ms ran out first. The tests use the false case
    // with a short time to show that a fetch is still blocked.
    bool wait(int ms) { return m_thread->wait(ms); }
    const Fetched &result() const { return m_result; }

private:
    // Declared before m_thread, so it is constructed earlier and destroyed later than the thread
    // that writes to it.
    Fetched m_result;
    std::unique_ptr<QThread> m_thread;
};

// One complete fetch from the test's point of view: obtain() runs in a worker while this thread
// waits up to 10 seconds, twice the 5-second limit that init() sets.
static Fetched fetch(QLumarinFileLoader *loader, const QString &path)
{
    FetchThread thread(loader, path);
    thread.wait(10000);
    return thread.result();
}

void tst_QLumarinFileLoader::initTestCase()
{
    // Sends the standard locations to test folders, so the user's own settings and caches stay out
    // of it. It has to come before the first service is built and before defaultExclusions_data()
    // lists those locations.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_QLumarinFileLoader::init()
{
    // With AnswerError a path the client does not know is refused at once, so a test that asks for
    // one by design gets its answer without waiting for the time limit.
    start(5000, QLumarinLocalClient::AnswerError);
}

void tst_QLumarinFileLoader::cleanup()
{
    // The client was constructed with a pointer to the service, so it has to go first.
    m_client.reset();
    m_service.reset();
}

void tst_QLumarinFileLoader::start(int timeoutMs, QLumarinLocalClient::Unknown unknown)
{
    // Takes down what init() or an earlier call built, in the same order as cleanup().
    m_client.reset();
    m_service.reset();
    // The limit reaches the loader through the environment, so it must be set before the service
    // is constructed; the comparison at the end confirms that it was taken up.
    qputenv("LUMARIN_FETCH_TIMEOUT_MS", QByteArray::number(timeoutMs));
    m_service.reset(new QLumarinServiceImpl);
    m_client.reset(new QLumarinLocalClient(m_service.data(), unknown));
    QCOMPARE(loader()->fetchTimeout(), timeoutMs);
}

// The expected outcomes are stored as int, which needs no metatype declaration for the enum; the
// comparisons cast to int for the same reason.
void tst_QLumarinFileLoader::cachedAnswersSendNoRequest_data()
{
    QTest::addColumn<bool>("pushFile");
    QTest::addColumn<bool>("pushDirectory");
    QTest::addColumn<int>("expected");
    QTest::newRow("file") << true << false << int(QLumarinFileLoader::FileObtained);
    QTest::newRow("directory") << false << true << int(QLumarinFileLoader::DirectoryObtained);
    // A file and a listing can be held under one path at the same time; obtain() then returns the
    // bytes and leaves the entries empty.
    QTest::newRow("both: the file wins") << true << true << int(QLumarinFileLoader::FileObtained);
}

void tst_QLumarinFileLoader::cachedAnswersSendNoRequest()
{
    QFETCH(bool, pushFile);
    QFETCH(bool, pushDirectory);
    QFETCH(int, expected);
    const QString path = QStringLiteral("/virtual/app/thing");
    const QStringList entries { QStringLiteral("a.js"), QStringLiteral("sub") };
    if (pushDirectory)
        m_client->send(QLumarinLocalClient::directoryPacket(path, entries));
    if (pushFile)
        m_client->send(QLumarinLocalClient::filePacket(path, "pushed bytes"));

    // The second round shows that reading an answer does not use it up.
    for (int round = 0; round < 2; ++round) {
        const Fetched got = fetch(loader(), path);
        QCOMPARE(int(got.outcome), expected);
        QCOMPARE(got.contents,
                 expected == QLumarinFileLoader::FileObtained ? QByteArray("pushed bytes")
                                                              : QByteArray());
        QCOMPARE(got.entries,
                 expected == QLumarinFileLoader::DirectoryObtained ? entries : QStringList());
    }
    // Covers both rounds: the pushed packets alone were enough, and the client was never asked.
    QCOMPARE(m_client->requests(), QStringList());
}

void tst_QLumarinFileLoader::requestedAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("expected");
    const QString path = QStringLiteral("/virtual/app/asked");
    QTest::newRow("file") << QLumarinLocalClient::filePacket(path, "asked bytes")
                          << int(QLumarinFileLoader::FileObtained);
    QTest::newRow("directory") << QLumarinLocalClient::directoryPacket(path,
                                                                       { QStringLiteral("x.qml") })
                               << int(QLumarinFileLoader::DirectoryObtained);
    QTest::newRow("error") << QLumarinLocalClient::errorPacket(path)
                           << int(QLumarinFileLoader::NotProvided);
}

void tst_QLumarinFileLoader::requestedAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, expected);
    const QString path = QStringLiteral("/virtual/app/asked");
    // The client must not answer by itself, or its Error would end the fetch before the test sends
    // the answer of this row.
    m_client->setUnknown(QLumarinLocalClient::StaySilent);

    FetchThread thread(loader(), path);
    // Wait for the request before answering. An answer sent earlier would simply be found in the
    // cache, and the waking of a blocked fetch would go untested.
    QTRY_COMPARE(m_client->requests(), QStringList { path });
    // An answer for another spelling of the path wakes nobody.
    m_client->send(QLumarinLocalClient::filePacket(path + QLatin1Char('/'), "other"));
    // Still blocked after 50 ms, so the file sent for the path with a trailing slash was not taken
    // as the answer.
    QVERIFY(!thread.wait(50));
    m_client->send(answer);
    QVERIFY(thread.wait(5000));
    QCOMPARE(int(thread.result().outcome), expected);
    if (expected == QLumarinFileLoader::FileObtained)
        QCOMPARE(thread.result().contents, QByteArray("asked bytes"));
    if (expected == QLumarinFileLoader::DirectoryObtained)
        QCOMPARE(thread.result().entries, QStringList { QStringLiteral("x.qml") });
    // Only the Error row leaves an exclusion behind; a file or a listing leaves the path admitted.
    QCOMPARE(loader()->isExcluded(path), expected == QLumarinFileLoader::NotProvided);
}

void tst_QLumarinFileLoader::clearCacheAsksAgain()
{
    const QString path = QStringLiteral("/virtual/app/cached.js");
    // Two versions tell the source apart: "second" is what the client gives when asked, "first" is
    // what gets pushed below.
    m_client->addFile(path, "second");
    m_client->send(QLumarinLocalClient::errorPacket(QStringLiteral("/virtual/refused")));
    m_client->send(QLumarinLocalClient::filePacket(path, "first"));
    QCOMPARE(fetch(loader(), path).contents, QByteArray("first"));
    QCOMPARE(m_client->requestCount(path), 0);

    m_client->send(QLumarinLocalClient::clearCachePacket());
    const Fetched got = fetch(loader(), path);
    QCOMPARE(int(got.outcome), int(QLumarinFileLoader::FileObtained));
    QCOMPARE(got.contents, QByteArray("second"));
    QCOMPARE(m_client->requestCount(path), 1);
    // Clearing the cache drops stored answers but not exclusions, so the refusal sent at the start
    // still holds.
    QVERIFY(loader()->isExcluded(QStringLiteral("/virtual/refused")));
}

// The rows are judged against three held listings: /virtual/app has main.qml and parts, / has
// virtual, and :/qml has Main.qml. The asked column says whether the path must still go to the
// client.
void tst_QLumarinFileLoader::listingsAnswerForTheirFolders_data()
{
    QTest::addColumn<quint32>("subscription");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("asked");
    const quint32 complete = QLumarinProtocol::CompleteListings;
    QTest::newRow("not in the listing")
        << complete << QStringLiteral("/virtual/app/qmldir") << false;
    // The missing name may be a folder in the middle of the path: +linux is not in the listing of
    // /virtual/app, so nothing below it can exist either.
    QTest::newRow("below a folder not in the listing")
        << complete << QStringLiteral("/virtual/app/+linux/main.qml") << false;
    QTest::newRow("in the listing") << complete << QStringLiteral("/virtual/app/main.qml") << true;
    // The name parts is listed, but no listing of parts itself is held, so nothing is known about
    // qmldir inside it.
    QTest::newRow("below a listed folder not listed itself")
        << complete << QStringLiteral("/virtual/app/parts/qmldir") << true;
    // /virtual/apps starts with the characters of /virtual/app but is not below it. The root
    // listing has virtual, so that one does not rule it out either.
    QTest::newRow("beside the listed folder")
        << complete << QStringLiteral("/virtual/apps") << true;
    // No listing of /virtual is held, and the root listing only says that virtual exists, so the
    // client has to be asked.
    QTest::newRow("above the listed folder")
        << complete << QStringLiteral("/virtual/other.qml") << true;
    // The first component, srv, is missing from the root listing, which settles the whole path.
    QTest::newRow("below the listed root") << complete << QStringLiteral("/srv/thing") << false;
    QTest::newRow("resource not in the listing")
        << complete << QStringLiteral(":/qml/Missing.qml") << false;
    QTest::newRow("resource in the listing")
        << complete << QStringLiteral(":/qml/Main.qml") << true;
    // A client that does not say its listings are complete may serve names they lack.
    const quint32 others = QLumarinProtocol::ConsoleMessages | QLumarinProtocol::SceneShownReports
        | QLumarinProtocol::KeepState;
    // Zero makes the test send no Subscribe packet at all, which differs from subscribing to other
    // things as the next rows do.
    QTest::newRow("never subscribed") << 0u << QStringLiteral("/virtual/app/qmldir") << true;
    QTest::newRow("subscribed to the rest")
        << others << QStringLiteral("/virtual/app/+linux/main.qml") << true;
    QTest::newRow("resource, subscribed to the rest")
        << others << QStringLiteral(":/qml/Missing.qml") << true;
}

// A path that a held listing of a folder above it rules out is not the client's, when the
// client says so: no round trip, and nothing excluded either.
void tst_QLumarinFileLoader::listingsAnswerForTheirFolders()
{
    QFETCH(quint32, subscription);
    QFETCH(QString, path);
    QFETCH(bool, asked);
    if (subscription != 0)
        m_client->send(QLumarinLocalClient::subscribePacket(subscription));
    m_client->addDirectory(QStringLiteral("/virtual/app"),
                           { QStringLiteral("main.qml"), QStringLiteral("parts") });
    m_client->addDirectory(QStringLiteral("/"), { QStringLiteral("virtual") });
    m_client->addDirectory(QStringLiteral(":/qml"), { QStringLiteral("Main.qml") });
    // Fetching the folders makes the loader hold their listings as answers it asked for;
    // unaskedListingsAnswerWhenComplete() covers the pushed kind.
    for (const char *folder : { "/virtual/app", "/", ":/qml" }) {
        QCOMPARE(int(fetch(loader(), QLatin1String(folder)).outcome),
                 int(QLumarinFileLoader::DirectoryObtained));
    }
    // The folder fetches have already added requests; counting them here lets the check below look
    // only at what the path itself causes.
    const int before = m_client->requests().size();

    const Fetched got = fetch(loader(), path);
    QCOMPARE(m_client->requests().mid(before), asked ? QStringList { path } : QStringList());
    QCOMPARE(int(got.outcome), int(QLumarinFileLoader::NotProvided)); // the client answers Error
    // The outcome is the same in both cases. A refusal by the client leaves an exclusion, while an
    // answer drawn from a listing leaves none, so a file pushed or listed later can still be
    // served.
    QCOMPARE(loader()->isExcluded(path), asked);
}

void tst_QLumarinFileLoader::unaskedListingsAnswerWhenComplete_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("a listing sent unasked may be partial") << false;
    QTest::newRow("the client vouches for its listings") << true;
}

// A listing sent before the app asked (ahead of it, or pushed) speaks for the names it lacks
// only while the client says that its listings are whole.
void tst_QLumarinFileLoader::unaskedListingsAnswerWhenComplete()
{
    QFETCH(bool, complete);
    // SceneShownReports is set in both rows, so the client is subscribed either way and the rows
    // differ in the CompleteListings bit alone.
    const quint32 flags = QLumarinProtocol::SceneShownReports
        | (complete ? quint32(QLumarinProtocol::CompleteListings) : 0u);
    m_client->send(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
        QDataStream::Qt_DefaultCompiledVersion, flags));
    m_client->send(QLumarinLocalClient::directoryPacket(QStringLiteral("/virtual/app"),
                                                        { QStringLiteral("main.qml") }));
    // Makes sure the pushed listing is stored before the fetch looks for it;
    // changesSinceTheLastLoad() uses the call the same way.
    loader()->admitUrl(QUrl());
    const int before = m_client->requests().size();
    const QString absent = QStringLiteral("/virtual/app/qmldir");
    QCOMPARE(int(fetch(loader(), absent).outcome), int(QLumarinFileLoader::NotProvided));
    // Without the flag the listing is held but proves nothing about qmldir, so exactly one request
    // goes out; with it there is none.
    QCOMPARE(m_client->requests().mid(before), complete ? QStringList() : QStringList { absent });
}

void tst_QLumarinFileLoader::laterAnswersServeWhatAListingLacked()
{
    const QString folder = QStringLiteral("/virtual/app");
    const QString pushed = folder + QStringLiteral("/Pushed.qml");
    const QString listed = folder + QStringLiteral("/Listed.qml");
    const QString unasked = folder + QStringLiteral("/Unasked.qml");
    m_client->send(QLumarinLocalClient::subscribePacket(QLumarinProtocol::CompleteListings));

    m_client->addDirectory(folder, { QStringLiteral("main.qml") });
    QCOMPARE(int(fetch(loader(), folder).outcome), int(QLumarinFileLoader::DirectoryObtained));
    // Both names are missing from the one-entry listing, so they are refused without a request and
    // the log still holds just the folder.
    QCOMPARE(int(fetch(loader(), pushed).outcome), int(QLumarinFileLoader::NotProvided));
    QCOMPARE(int(fetch(loader(), listed).outcome), int(QLumarinFileLoader::NotProvided));
    QCOMPARE(m_client->requests(), QStringList { folder });

    // A file pushed later is served; a newer listing replaces the old one and speaks as it did.
    m_client->send(QLumarinLocalClient::filePacket(pushed, "pushed"));
    QCOMPARE(fetch(loader(), pushed).contents, QByteArray("pushed"));
    // This only makes the file available on request. The new listing below names it, so the
    // earlier refusal no longer applies and the client is asked.
    m_client->addFile(listed, "listed");
    m_client->send(QLumarinLocalClient::directoryPacket(
        folder, { QStringLiteral("main.qml"), QStringLiteral("Listed.qml") }));
    QCOMPARE(fetch(loader(), listed).contents, QByteArray("listed"));
    // The newer listing lacks this name too, and it rules the path out although it was pushed
    // rather than asked for.
    QCOMPARE(int(fetch(loader(), unasked).outcome), int(QLumarinFileLoader::NotProvided));
    QCOMPARE(m_client->requests(), QStringList({ folder, listed }));

    // Without its listing, the folder answers nothing any more.
    m_client->send(QLumarinLocalClient::clearCachePacket());
    (void)fetch(loader(), pushed);
    // The pushed bytes went with the listing, so this path, served from the cache above, now costs
    // a request. Its outcome is ignored because only the request matters.
    QCOMPARE(m_client->requests(), QStringList({ folder, listed, pushed }));
}

// Qt's disk cache trusts a compilation while the source's time is the one it was made from: the
// time of a served file or folder follows its bytes or entries, and nothing else.
void tst_QLumarinFileLoader::timesFollowTheContents()
{
    // Asks for the time alone by passing null for contents and entries. The inner lambda captures
    // by reference, so the thread has to end before modified goes out of scope.
    const auto timeOf = [this](const QString &path) {
        qint64 modified = 0;
        std::unique_ptr<QThread> thread(
            QThread::create([&] { loader()->obtain(path, nullptr, nullptr, &modified); }));
        thread->start();
        thread->wait(10000);
        return modified;
    };
    m_client->send(QLumarinLocalClient::filePacket(QStringLiteral("/v/a.qml"), "Item {}"));
    m_client->send(QLumarinLocalClient::filePacket(QStringLiteral("/v/b.qml"), "Item {}"));
    // One space more than the other two files: a and b must share a time despite their different
    // names, while c must get another.
    m_client->send(QLumarinLocalClient::filePacket(QStringLiteral("/v/c.qml"), "Item { }"));
    m_client->send(
        QLumarinLocalClient::directoryPacket(QStringLiteral("/v"), { QStringLiteral("a.qml") }));
    const qint64 a = timeOf(QStringLiteral("/v/a.qml"));
    QCOMPARE(a, QLumarinFileLoader::contentsTime("Item {}"));
    QCOMPARE(timeOf(QStringLiteral("/v/b.qml")), a);
    QVERIFY(timeOf(QStringLiteral("/v/c.qml")) != a);
    QCOMPARE(timeOf(QStringLiteral("/v")), QLumarinFileLoader::listingTime({ "a.qml" }));
    QVERIFY(QLumarinFileLoader::listingTime({ "a.qml" })
            != QLumarinFileLoader::listingTime({ "a.qml", "b.qml" }));

    // A plausible time.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(a, Qt::UTC);
    QVERIFY(time.date().year() >= 2001 && time.date().year() <= 2071);
    // New bytes under a known path: a now holds what c holds, so its time has to move to c's.
    m_client->send(QLumarinLocalClient::filePacket(QStringLiteral("/v/a.qml"), "Item { }"));
    QCOMPARE(timeOf(QStringLiteral("/v/a.qml")), timeOf(QStringLiteral("/v/c.qml")));
}

// Each row gives the packets before and after a baseline, then the changes to be reported. Files
// and folders are separate, so new bytes in a.qml do not mark /v as changed.
void tst_QLumarinFileLoader::changesSinceTheLastLoad_data()
{
    using Client = QLumarinLocalClient;
    QTest::addColumn<QByteArrayList>("before"); // what the app had at the last load
    QTest::addColumn<QByteArrayList>("after"); // what came since
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("everything");

    const QString a = QStringLiteral("/v/a.qml");
    const QString v = QStringLiteral("/v");
    const QByteArrayList had { Client::filePacket(a, "Item {}"),
                               Client::directoryPacket(v, { QStringLiteral("a.qml") }) };
    QTest::newRow("new contents") << had << QByteArrayList { Client::filePacket(a, "Item { }") }
                                  << QStringList { a } << QStringList() << false;
    // A repeated push with equal bytes is not a change, so contents are compared and arrival alone
    // does not count.
    QTest::newRow("the same contents again")
        << had << QByteArrayList { Client::filePacket(a, "Item {}") } << QStringList()
        << QStringList() << false;
    // Nothing was held or excluded for b.qml before, so the app cannot have used an older version
    // of it.
    QTest::newRow("a first file is no change")
        << had << QByteArrayList { Client::filePacket(QStringLiteral("/v/b.qml"), "Item {}") }
        << QStringList() << QStringList() << false;
    QTest::newRow("deleted") << had << QByteArrayList { Client::errorPacket(a) }
                             << QStringList { a } << QStringList() << false;
    // No bytes were held before, yet this counts as a change: the app had been refused the file
    // and can now get it.
    QTest::newRow("back after an exclusion") << QByteArrayList { Client::errorPacket(a) }
                                             << QByteArrayList { Client::filePacket(a, "Item {}") }
                                             << QStringList { a } << QStringList() << false;
    QTest::newRow("a new name in a folder")
        << had
        << QByteArrayList { Client::directoryPacket(
               v, { QStringLiteral("a.qml"), QStringLiteral("b.qml") }) }
        << QStringList() << QStringList { v } << false;
    // Folders compare by the names they hold, so a client may list them in any order without
    // causing a change.
    QTest::newRow("the same names in another order")
        << QByteArrayList { Client::directoryPacket(
               v, { QStringLiteral("a.qml"), QStringLiteral("b.qml") }) }
        << QByteArrayList { Client::directoryPacket(
               v, { QStringLiteral("b.qml"), QStringLiteral("a.qml") }) }
        << QStringList() << QStringList() << false;
    // The new name qmldir reports two things: the folder, and /v/qmldir as a file, although no
    // file packet for it was sent.
    QTest::newRow("a qmldir comes")
        << had
        << QByteArrayList { Client::directoryPacket(
               v, { QStringLiteral("a.qml"), QStringLiteral("qmldir") }) }
        << QStringList { QStringLiteral("/v/qmldir") } << QStringList { v } << false;
    // After a clear, single paths no longer describe the difference, so the flag is set and both
    // sets stay empty.
    QTest::newRow("cleared") << had << QByteArrayList { Client::clearCachePacket() }
                             << QStringList() << QStringList() << true;
}

void tst_QLumarinFileLoader::changesSinceTheLastLoad()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArrayList, after);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, everything);

    // A Load lets the loader's thread store every answer that came before it.
    for (const QByteArray &packet : qAsConst(before))
        m_client->send(packet);
    loader()->admitUrl(QUrl());
    // Discards what the first batch caused, so the next call reports only the second batch.
    loader()->takeChanges();
    for (const QByteArray &packet : qAsConst(after))
        m_client->send(packet);
    loader()->admitUrl(QUrl());
    const QLumarinFileLoader::Changes changes = loader()->takeChanges();
    // Compared as sets, since the order in which changes are collected carries no meaning.
    QCOMPARE(changes.files, QSet<QString>(files.cbegin(), files.cend()));
    QCOMPARE(changes.folders, QSet<QString>(folders.cbegin(), folders.cend()));
    QCOMPARE(changes.everything, everything);
    // Taken once.
    QCOMPARE(loader()->takeChanges().files, QSet<QString>());
}

void tst_QLumarinFileLoader::errorExcludesUntilAdmitted()
{
    const QString ab = QStringLiteral("/a/b");
    const QString abc = QStringLiteral("/a/b/c");
    m_client->send(QLumarinLocalClient::errorPacket(ab));
    // Checked right after send(), with no fetch or Load between: an exclusion has to be in force
    // as soon as the packet has been delivered.
    QVERIFY(loader()->isExcluded(ab));
    QVERIFY(loader()->isExcluded(abc));
    // Exclusions end at a path separator: /a/b covers /a/b/c but not /a/bc, which merely shares
    // its first characters.
    QVERIFY(!loader()->isExcluded(QStringLiteral("/a/bc")));

    // The file lies below the excluded folder, and serving it lifts the exclusion of /a/b as a
    // whole, not just for /a/b/c.
    m_client->send(QLumarinLocalClient::filePacket(abc, "c"));
    QVERIFY(!loader()->isExcluded(ab));
    QVERIFY(!loader()->isExcluded(abc));

    // A file below a default exclusion admits that one too; an Error answer puts it back.
    QVERIFY(loader()->isExcluded(QStringLiteral("/etc/hosts")));
    m_client->send(QLumarinLocalClient::filePacket(QStringLiteral("/etc/app.conf"), "x"));
    QVERIFY(!loader()->isExcluded(QStringLiteral("/etc/hosts")));
    m_client->send(QLumarinLocalClient::errorPacket(QStringLiteral("/etc")));
    QVERIFY(loader()->isExcluded(QStringLiteral("/etc/hosts")));

    // An Error for a cached path keeps the cached file.
    m_client->send(QLumarinLocalClient::errorPacket(abc));
    QCOMPARE(int(fetch(loader(), abc).outcome), int(QLumarinFileLoader::FileObtained));
    // The only fetch in this test was served from the cache, so pushes and exclusions alone caused
    // no request.
    QCOMPARE(m_client->requests(), QStringList());
}

// These hold for a new service before any packet arrives. Framework, system and per-user data
// paths stay with the app, while places where projects live must be free.
void tst_QLumarinFileLoader::defaultExclusions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");

    QTest::newRow("Qt's built-in resources")
        << ":/qt-project.org/imports/QtQuick/Controls.2/qmldir" << true;
    QTest::newRow("Qt's shaders") << ":/qt-project.org/scenegraph/shaders/flatcolor.frag" << true;
    QTest::newRow("styles") << ":/QtQuick/Controls/Styles/Base/Button.qml" << true;
    QTest::newRow("extras styles") << ":/ExtrasImports/QtQuick/Controls/Styles/x" << true;
    QTest::newRow("gradients") << ":/qgradient/webgradients.binaryjson" << true;
    QTest::newRow("an app resource") << ":/app/main.qml" << false;
    QTest::newRow("/etc") << "/etc/passwd" << true;
    QTest::newRow("plugins") << QLumarinQtCompat::libraryPath(QLibraryInfo::PluginsPath)
            + "/imageformats" << true;
    QTest::newRow("QML imports") << QLumarinQtCompat::libraryPath(QLibraryInfo::Qml2ImportsPath)
            + "/QtQuick.2/qmldir" << true;
    QTest::newRow("translations") << QLumarinQtCompat::libraryPath(QLibraryInfo::TranslationsPath)
            + "/qt_de.qm" << true;
    QTest::newRow("settings path")
        << QLumarinQtCompat::libraryPath(QLibraryInfo::SettingsPath) + "/x.conf" << true;
    for (QStandardPaths::StandardLocation location :
         { QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
           QStandardPaths::GenericCacheLocation, QStandardPaths::AppConfigLocation }) {
        const QStringList paths = QStandardPaths::standardLocations(location);
        // The location number is part of the row name because two locations can share a folder,
        // which would otherwise give two rows the same name.
        for (const QString &path : paths)
            QTest::addRow("standard location %d: %s", int(location), qPrintable(path))
                << path + "/file" << true;
    }
    // Free although the per-user data and configuration folders above often lie below the home
    // folder: the exclusions name those folders, not their parent.
    QTest::newRow("home") << QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
            + "/project/main.qml"
                          << false;
    QTest::newRow("temporary") << QStandardPaths::writableLocation(QStandardPaths::TempLocation)
            + "/x.qml" << false;

    // The tests path is admitted last: installation folders that are its character prefixes
    // are free again, the specific framework folders stay excluded.
    const QString prefix = QLumarinQtCompat::libraryPath(QLibraryInfo::PrefixPath);
    const QString tests = QLumarinQtCompat::libraryPath(QLibraryInfo::TestsPath);
    QTest::newRow("the tests path") << tests + "/x" << false;
    // For example, with the prefix /opt/qt and tests in /opt/qt/tests, /opt/qt/src/x.qml must be
    // free. If the tests path lies elsewhere there is nothing to check, so the row is left out.
    if (tests.startsWith(prefix))
        QTest::newRow("the prefix above the tests path") << prefix + "/src/x.qml" << false;
}

void tst_QLumarinFileLoader::defaultExclusions()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    QCOMPARE(loader()->isExcluded(path), expected);
}

void tst_QLumarinFileLoader::admitUrl_data()
{
    QTest::addColumn<QString>("excluded");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("expected");
    // Loading /work/app/main.qml has to lift the exclusion of the folder above it, not only of the
    // file.
    QTest::newRow("local file") << "/work/app" << QUrl("file:///work/app/main.qml") << false;
    QTest::newRow("resource") << ":/app" << QUrl("qrc:/app/main.qml") << false;
    // The path part equals the excluded folder's, but a network URL names no local file, so the
    // exclusion has to stay.
    QTest::newRow("network") << "/work/app" << QUrl("http://host/work/app/main.qml") << true;
}

void tst_QLumarinFileLoader::admitUrl()
{
    QFETCH(QString, excluded);
    QFETCH(QUrl, url);
    QFETCH(bool, expected);
    m_client->send(QLumarinLocalClient::errorPacket(excluded));
    // Confirms the starting point; without it the rows that expect an admitted path would pass
    // even if the Error had done nothing.
    QVERIFY(loader()->isExcluded(excluded));
    // Through the service, as the client's Load packet goes.
    Q_EMIT m_service->load(url);
    QCOMPARE(loader()->isExcluded(excluded), expected);
}

// Many threads fetch at once, some of them the same path; the client answers only once every
// path is asked for, newest first. Each caller must get its own path's bytes, and each path
// must be asked for once.
void tst_QLumarinFileLoader::concurrentFetchesGetTheirOwnAnswers()
{
    const int paths = 12;
    for (int i = 0; i < paths; ++i) {
        const QString path = QStringLiteral("/virtual/app/file%1.qml").arg(i);
        // Paths 2, 5, 8 and 11 are folders and the other eight are files, so both kinds of answer
        // are in flight together. Each carries its own path as content, which exposes a mix-up.
        if (i % 3 == 2)
            m_client->addDirectory(path, { path });
        else
            m_client->addFile(path, path.toUtf8());
    }
    // Must be set before the threads start: no answer leaves until 12 requests are in.
    m_client->holdUntil(paths);

    std::vector<std::unique_ptr<FetchThread>> threads;
    // 24 threads for 12 paths: threads i and i + 12 ask for the same one.
    for (int i = 0; i < 2 * paths; ++i)
        threads.emplace_back(
            new FetchThread(loader(), QStringLiteral("/virtual/app/file%1.qml").arg(i % paths)));
    for (int i = 0; i < 2 * paths; ++i) {
        QVERIFY(threads[i]->wait(10000));
        const QString path = QStringLiteral("/virtual/app/file%1.qml").arg(i % paths);
        const Fetched &got = threads[i]->result();
        // Evaluated from the left, as for the setup above: i = 14 gives 14 % 12 = 2, then 2 % 3 =
        // 2, so it expects the folder of path 2.
        if (i % paths % 3 == 2) {
            QCOMPARE(int(got.outcome), int(QLumarinFileLoader::DirectoryObtained));
            QCOMPARE(got.entries, QStringList { path });
        } else {
            QCOMPARE(int(got.outcome), int(QLumarinFileLoader::FileObtained));
            QCOMPARE(got.contents, path.toUtf8());
        }
    }
    // 12 requests for 24 fetches: the second caller for a path shares the first one's request and
    // answer.
    QCOMPARE(m_client->requests().size(), paths);
    for (int i = 0; i < paths; ++i)
        QCOMPARE(m_client->requestCount(QStringLiteral("/virtual/app/file%1.qml").arg(i)), 1);
}

void tst_QLumarinFileLoader::silentClientTimesOut()
{
    // Replaces the service from init() with one that gives up after 200 ms, and a client that does
    // not answer unknown paths.
    start(200, QLumarinLocalClient::StaySilent);
    const QString cached = QStringLiteral("/virtual/app/cached.js");
    m_client->send(QLumarinLocalClient::filePacket(cached, "cached"));

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(int(fetch(loader(), QStringLiteral("/virtual/app/slow")).outcome),
             int(QLumarinFileLoader::NotProvided));
    // Shows that the fetch really waited. The bound lies below the limit of 200 ms to leave room
    // for coarse timers.
    QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));
    // A time-out falls back for that open only: nothing is excluded.
    QVERIFY(!loader()->isExcluded(QStringLiteral("/virtual/app/slow")));

    // The client now counts as gone: uncached paths fall back at once, without a Request.
    timer.restart();
    QCOMPARE(int(fetch(loader(), QStringLiteral("/virtual/app/other")).outcome),
             int(QLumarinFileLoader::NotProvided));
    // Below the 200 ms limit, so this fetch cannot have waited for a second time-out.
    QVERIFY2(timer.elapsed() < 150, qPrintable(QString::number(timer.elapsed())));
    // A client that counts as gone loses only its requests; what it sent earlier is still served.
    QCOMPARE(int(fetch(loader(), cached).outcome), int(QLumarinFileLoader::FileObtained));
    QCOMPARE(m_client->requests(), QStringList { QStringLiteral("/virtual/app/slow") });

    // Any packet brings it back; an answer arriving late is still cached.
    m_client->send(QLumarinLocalClient::filePacket(QStringLiteral("/virtual/app/slow"), "late"));
    QCOMPARE(fetch(loader(), QStringLiteral("/virtual/app/slow")).contents, QByteArray("late"));
    // From here the client answers an unknown path with the path itself as contents, so the bytes
    // checked below prove that a new request was answered.
    m_client->setUnknown(QLumarinLocalClient::AnswerWithName);
    const Fetched other = fetch(loader(), QStringLiteral("/virtual/app/other"));
    QCOMPARE(other.contents, QByteArray("/virtual/app/other"));
    QCOMPARE(m_client->requestCount(QStringLiteral("/virtual/app/other")), 1);
}

// A client that sends anything after the request is still there: only that fetch falls back.
void tst_QLumarinFileLoader::unansweredRequestOfALiveClient()
{
    start(300, QLumarinLocalClient::StaySilent);
    FetchThread lost(loader(), QStringLiteral("/virtual/app/lost"));
    // The packet below has to arrive after the request, because it is what shows that the client
    // is still there.
    QTRY_COMPARE(m_client->requests().size(), 1);
    // Any packet that does not answer the request would do; this one also finds nothing in the
    // cache to clear.
    m_client->send(QLumarinLocalClient::clearCachePacket());
    QVERIFY(lost.wait(5000));
    QCOMPARE(int(lost.result().outcome), int(QLumarinFileLoader::NotProvided));

    m_client->setUnknown(QLumarinLocalClient::AnswerWithName);
    QCOMPARE(fetch(loader(), QStringLiteral("/virtual/app/lost")).contents,
             QByteArray("/virtual/app/lost"));
    // One request went unanswered and one was answered. The second shows that the time-out neither
    // excluded the path nor marked the client as gone.
    QCOMPARE(m_client->requestCount(QStringLiteral("/virtual/app/lost")), 2);
}

void tst_QLumarinFileLoader::releasedWhileWaiting_data()
{
    QTest::addColumn<bool>("destroyLoader");
    QTest::newRow("the service leaves Enabled") << false;
    QTest::newRow("the loader is destroyed") << true;
}

// Without a time limit only the client's departure ends the waits.
void tst_QLumarinFileLoader::releasedWhileWaiting()
{
    QFETCH(bool, destroyLoader);
    start(0, QLumarinLocalClient::StaySilent);
    std::vector<std::unique_ptr<FetchThread>> threads;
    // Four threads share the paths w0 and w1, so two requests are expected and each path has two
    // waiters to release.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(new FetchThread(loader(), QStringLiteral("/virtual/w%1").arg(i % 2)));
    QTRY_COMPARE(m_client->requests().size(), 2);
    // With no time limit the fetch must still be blocked here, otherwise the release below would
    // prove nothing.
    QVERIFY(!threads[0]->wait(50));

    if (destroyLoader) {
        // The service, and the loader with it, is destroyed while four threads are inside
        // obtain(), so its destruction has to release them before the loader's memory goes.
        m_client.reset();
        m_service.reset();
    } else {
        m_service->stateChanged(QQmlDebugService::Unavailable);
    }
    for (const auto &thread : threads) {
        // Both waiters of a path must wake, not just the one whose call sent the request. The 5
        // seconds only bound a failure.
        QVERIFY(thread->wait(5000));
        QCOMPARE(int(thread->result().outcome), int(QLumarinFileLoader::NotProvided));
    }
    // loader() goes through m_service, which is null once the service has been destroyed, so these
    // checks belong to the other row alone.
    if (!destroyLoader) {
        QVERIFY(!loader()->isExcluded(QStringLiteral("/virtual/w0")));
        // A fetch begun after the departure must return by itself: no time limit would end it, and
        // the request count staying at 2 shows that the client was not asked.
        QCOMPARE(int(fetch(loader(), QStringLiteral("/virtual/w2")).outcome),
                 int(QLumarinFileLoader::NotProvided));
        QCOMPARE(m_client->requests().size(), 2);
    }
}

// The test class is defined in this source file, so the .moc include after this line supplies its
// meta-object code; without it the program does not link.
QTEST_MAIN(tst_QLumarinFileLoader)

#include "tst_qlumarinfileloader.moc"
