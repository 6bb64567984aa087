// Changes in a project of 100,000 files, end to end: the lumarin client serving the harness's fake
// app. A change costs the client time in what changed, not in what it serves: a new entry and a
// save still go out at once, and the client keeps answering the app and its own --timeout.
// Alone: folders of 100,000 files keep the disk busy enough to hold up other tests' saves.
#include "lumarintestharness.h"

#include <QtCore/qdir.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

#include <signal.h>

namespace {

const int s_count = 100000;

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

// `count` files of the given contents in dir, f000000 upwards.
bool writeFiles(const QString &dir, int count, const QByteArray &contents)
{
    if (!QDir().mkpath(dir))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!writeFile(dir + QStringLiteral("/f%1").arg(i, 6, 10, QLatin1Char('0')), contents))
            return false;
    }
    return true;
}

// The newest File the app received for each path, kept up as packets arrive: the app receives
// hundreds of thousands, too many to look through for every wait.
class QLumarinLatestFiles : public QObject
{
public:
    explicit QLumarinLatestFiles(QLumarinTestApp *app) : m_app(app)
    {
        connect(app, &QLumarinTestApp::packetReceived, this, &QLumarinLatestFiles::update,
                Qt::DirectConnection);
    }
    QByteArray operator()(const QString &path) const { return m_latest.value(path); }

private:
    void update()
    {
        const QList<QLumarinTestApp::Packet> received = m_app->received();
        for (; m_seen < received.size(); ++m_seen) {
            const QLumarinTestApp::Packet &packet = received.at(m_seen);
            if (packet.kind == QLumarinProtocol::File)
                m_latest.insert(packet.path, packet.contents);
        }
    }

    QLumarinTestApp *m_app;
    QHash<QString, QByteArray> m_latest;
    int m_seen = 0;
};

// Measures how long the client's event loop stays away: types a zoom reset again each time the
// app receives its Zoom, and keeps the longest wait.
class QLumarinKeyProbe : public QObject
{
public:
    QLumarinKeyProbe(QLumarinTestApp *app, QLumarinTestClientProcess *client)
        : m_app(app), m_client(client)
    {
        connect(app, &QLumarinTestApp::packetReceived, this, &QLumarinKeyProbe::check,
                Qt::DirectConnection);
        type();
    }
    qint64 longestMs() const { return qMax(m_longest, m_typed.elapsed()); }
    int answers() const { return m_answers; }

private:
    void type()
    {
        m_seen = m_app->received().size();
        m_typed.start();
        m_client->writeLine("0");
    }
    void check()
    {
        const QList<QLumarinTestApp::Packet> received = m_app->received();
        for (int i = m_seen; i < received.size(); ++i) {
            if (received.at(i).kind == QLumarinProtocol::Zoom) {
                m_longest = qMax(m_longest, m_typed.elapsed());
                ++m_answers;
                type();
                return;
            }
        }
        m_seen = received.size();
    }

    QLumarinTestApp *m_app;
    QLumarinTestClientProcess *m_client;
    QElapsedTimer m_typed;
    qint64 m_longest = 0;
    int m_seen = 0;
    int m_answers = 0;
};

} // namespace

class tst_LumarinBigChanges : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void newEntryInAFolderOfManyFiles();
    void manyChangesAtOnce();
};

void tst_LumarinBigChanges::initTestCase()
{
#if defined(__SANITIZE_ADDRESS__)
    // These bound the time 100,000 files take; an instrumented debug client takes many times
    // longer, and the plain build's run is the one that shows the fault.
    QSKIP("the time bounds are for a plain build");
#endif
}

// A new file in a listed folder of 100,000 files is handed over at once, a save of another file
// goes out at once after it, and the client's --timeout still ends it on time.
void tst_LumarinBigChanges::newEntryInAFolderOfManyFiles()
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString big = root + QStringLiteral("/big");
    const QString added = big + QStringLiteral("/new-asset.png");
    const QString small = root + QStringLiteral("/small.txt");
    QVERIFY(writeFiles(big, s_count, QByteArray()));
    QVERIFY(writeFile(small, "small 1"));
    QVERIFY(writeFile(root + QStringLiteral("/main.qml"), "import QtQuick 2.0\nItem {}\n"));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    const QLumarinLatestFiles lastContents(&app);
    QLumarinTestClientProcess client;
    const int timeoutSeconds = 30;
    QVERIFY(client.start({ QStringLiteral("connect"), QStringLiteral("--json"),
                           QStringLiteral("--timeout"), QString::number(timeoutSeconds),
                           QStringLiteral("127.0.0.1:%1").arg(app.port()),
                           root + QStringLiteral("/main.qml") }));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(app.waitForClient());
    app.sendRequest(big);
    app.sendRequest(small);
    QVERIFY(lumarinWaitFor([&] { return app.answerIndex(big) >= 0 && app.answerIndex(small) >= 0; },
                           LumarinTestTimeout::StartMs));
    // Watched from the answer on: the next listing change is the new entry.
    QVERIFY(!client
                 .waitForEvent(QStringLiteral("served"),
                               [&](const QJsonObject &event) {
                                   return event.value(QLatin1String("path")).toString() == big;
                               })
                 .isEmpty());

    QLumarinKeyProbe probe(&app, &client);
    QVERIFY(writeFile(added, "png"));
    QVERIFY2(
        lumarinWaitFor([&] { return lastContents(added) == "png"; }, LumarinTestTimeout::EventMs),
        "the new entry was not handed over");
    QVERIFY(writeFile(small, "small 2"));
    QVERIFY2(lumarinWaitFor([&] { return lastContents(small) == "small 2"; },
                            LumarinTestTimeout::EventMs),
             "the save was not sent");
    qInfo("longest wait for a key meanwhile: %lld ms (%d answers)", probe.longestMs(),
          probe.answers());
    // The big listing is read on a reader thread and compared in one walk: tens of
    // milliseconds on the GUI thread (a tenth of a second while it was read there, seconds
    // while it was compared by lists).
    QVERIFY2(probe.longestMs() < 400, qPrintable(QString::number(probe.longestMs())));

    QVERIFY2(client.waitForFinished(timeoutSeconds * 1000 + LumarinTestTimeout::EventMs
                                    - int(sinceStart.elapsed())),
             "the client went on after its timeout");
    QCOMPARE(client.exitCode(), 9);
}

// 100,000 served files rewritten while the client is stopped: the system's event queue
// overflows, the client looks at every file again and sends each change; a save of the main
// file right after shows within seconds, and the app is answered meanwhile.
void tst_LumarinBigChanges::manyChangesAtOnce()
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString big = root + QStringLiteral("/big");
    const QString main = root + QStringLiteral("/main.qml");
    const QString small = root + QStringLiteral("/small.txt");
    QVERIFY(writeFiles(big, s_count, "1"));
    QVERIFY(writeFile(small, "small"));
    QVERIFY(writeFile(main, "import QtQuick 2.0\nItem {}\n"));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    const QLumarinLatestFiles lastContents(&app);
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("connect"), QStringLiteral("--json"),
                           QStringLiteral("--push"), QStringLiteral("127.0.0.1:%1").arg(app.port()),
                           main }));
    QVERIFY(app.waitForClient());
    const QString last = big + QStringLiteral("/f%1").arg(s_count - 1, 6, 10, QLatin1Char('0'));
    QVERIFY2(lumarinWaitFor([&] { return !lastContents(last).isNull(); }, 120000),
             "the push did not end");
    // What the client watched after the push is settled once a save of it comes back.
    QVERIFY(writeFile(small, "small 2"));
    QVERIFY(lumarinWaitFor([&] { return lastContents(small) == "small 2"; },
                           LumarinTestTimeout::EventMs));

    QCOMPARE(::kill(pid_t(client.processId()), SIGSTOP), 0);
    const bool written = writeFiles(big, s_count, "2");
    QCOMPARE(::kill(pid_t(client.processId()), SIGCONT), 0);
    QVERIFY(written);
    QLumarinKeyProbe probe(&app, &client);
    QElapsedTimer sinceSave;
    sinceSave.start();
    QVERIFY(writeFile(main, "import QtQuick 2.0\nItem { width: 2 }\n"));
    QVERIFY2(lumarinWaitFor([&] { return lastContents(main).contains("width: 2"); }, 60000),
             "the save of the main file did not show");
    qInfo("main file after %lld ms; longest wait for a key meanwhile: %lld ms (%d answers)",
          sinceSave.elapsed(), probe.longestMs(), probe.answers());
    // The watcher's rescan and the batch go through in slices and keys are answered between
    // them: tens of milliseconds (seconds when the batch was handled in one go, and over half a
    // second while the rescan was).
    QVERIFY2(probe.longestMs() < 400, qPrintable(QString::number(probe.longestMs())));
    QVERIFY(lumarinWaitFor([&] { return lastContents(last) == "2"; }, LumarinTestTimeout::EventMs));
    QVERIFY2(sinceSave.elapsed() < 20000, qPrintable(QString::number(sinceSave.elapsed())));
}

QTEST_GUILESS_MAIN(tst_LumarinBigChanges)
#include "tst_lumarinbigchanges.moc"
