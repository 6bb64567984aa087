// Faults from outside, end to end: a real host with the plugin and real clients (the lumarin
// client process, and the harness's client) over real connections. Every test ends with the
// app still running and a scene rendering the true contents of its files, or, where the fault is
// the app's own quitting, with the app gone cleanly.
#include "lumarintestharness.h"
#include "qlumarintestlogwriter.h"

#include <QtCore/qdatastream.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qrandom.h>
#include <QtCore/qsettings.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qtimer.h>
#include <QtCore/qvector.h>
#include <QtTest/qtest.h>

#include <cstring>
#include <functional>

namespace {

const QString s_root = QStringLiteral("/lumarin-faults/app");
const QString s_scene = QStringLiteral(LUMARIN_TEST_DATA "/scene");
const QString s_ready = QStringLiteral("faults-scene: ready js-7f3a");
const QString s_late = QStringLiteral("faults-scene: late late-19c2");
const int s_loadTimeoutMs = 60000;

// The large file: 200 MB whose every byte follows from its offset, so the scene can tell a
// complete and true copy from anything else.
const qint64 s_bigSize = 200 * 1024 * 1024;
const QString s_bigDone = QStringLiteral("faults-big: %1 bytes, 0 wrong").arg(s_bigSize);

QUrl virtualUrl(const QString &root, const QString &name)
{
    return QUrl::fromLocalFile(root + QLatin1Char('/') + name);
}

// The scenes read data files with XMLHttpRequest, which Qt allows for local files when asked.
QLumarinTestHost::Options hostOptions(const QStringList &environment = QStringList())
{
    QLumarinTestHost::Options options;
    options.environment = QStringList { QStringLiteral("QML_XHR_ALLOW_FILE_READ=1") } + environment;
    return options;
}

// The scene of the test data ran from the client's true files and renders: both markers,
// nothing of any wrong answer, and frames.
void verifySceneRuns(QLumarinTestHost &host, QLumarinTestClient &client)
{
    QVERIFY(host.waitForOutput(s_late, s_loadTimeoutMs));
    QVERIFY(host.output().contains(s_ready));
    QVERIFY2(!host.output().contains(QLatin1String("wrong")), qPrintable(host.output()));
    QVERIFY(client.waitForRenderedFrames());
}

// The process never held as much as the bound.
void verifyPeakBelow(qint64 pid, qint64 bound)
{
    const qint64 peak = lumarinPeakMemory(pid);
    QVERIFY(peak > 0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in its quarantine (256 MiB by default) before reuse,
    // and its allocator rounds and pads: measured up to 250 MB above a plain build. Without
    // back-pressure the peak is over a gigabyte, so the bound still shows the fault.
    const qint64 allowance = 512 * 1024 * 1024;
#else
    const qint64 allowance = 0;
#endif
    QVERIFY2(peak < bound + allowance,
             qPrintable(QStringLiteral("peak %1 MB").arg(peak / 1000000)));
}

// A scene that reads `count` data files under items/, each holding a number, and logs the sum
// it found. (Data files rather than components: Qt registers a type for every component it
// compiles, with a cost that grows with the number of types, which is not what is measured.)
bool writeManyFilesScene(const QString &dir, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!lumarinWriteFile(dir + QStringLiteral("/items/f%1.txt").arg(i),
                              QByteArray::number(3 * i + 1)))
            return false;
    }
    return lumarinWriteFile(
        dir + QStringLiteral("/main.qml"),
        QByteArrayLiteral("import QtQuick 2.0\n"
                          "Item {\n"
                          "    width: 64; height: 64\n"
                          "    readonly property int count: ")
            + QByteArray::number(count)
            + QByteArrayLiteral(
                "\n"
                "    property int pending: count\n"
                "    property real total: 0\n"
                "    function read(i) {\n"
                "        var xhr = new XMLHttpRequest()\n"
                "        xhr.onreadystatechange = function() {\n"
                "            if (xhr.readyState !== XMLHttpRequest.DONE)\n"
                "                return\n"
                "            total += parseInt(xhr.responseText)\n"
                "            if (--pending === 0)\n"
                "                console.log(\"faults-many: \" + count + \" files, total \" "
                "+ total)\n"
                "        }\n"
                "        xhr.open(\"GET\", Qt.resolvedUrl(\"items/f\" + i + \".txt\"))\n"
                "        xhr.send()\n"
                "    }\n"
                "    Component.onCompleted: {\n"
                "        for (var i = 0; i < count; ++i)\n"
                "            read(i)\n"
                "    }\n"
                "}\n"));
}

QString manyFilesDone(int count)
{
    return QStringLiteral("faults-many: %1 files, total %2")
        .arg(count)
        .arg(qint64(3) * count * (count - 1) / 2 + count);
}

QByteArray record(const QList<QPair<QString, QSize>> &screens, const QString &label,
                  const QPoint &origin, qint32 count = -1)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(18);
    out << qint16(1) << qint16(0) << (count >= 0 ? count : qint32(screens.size()));
    for (const auto &screen : screens)
        out << screen.first << qint32(screen.second.width()) << qint32(screen.second.height());
    out << label << qint32(origin.x()) << qint32(origin.y());
    return bytes;
}

} // namespace

class tst_LumarinFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void clientKilledWhileTheAppWaits();
    void clientKilledWhileALargeFileIsInTransfer();
    void floodOfInvalidPacketsWhileASceneLoads();
    void largeFile();
    void manyFiles();
    void unusualPaths_data();
    void unusualPaths();
    void answerForAnotherSpelling_data();
    void answerForAnotherSpelling();
    void answersForPathsNeverRequested();
    void appQuitsWhileAFetchIsPending();
    void damagedPositionRecords_data();
    void damagedPositionRecords();
    void filesOverTheSizeLimitAreRefused();
    void appThatStopsReading();
    void appThatFallsBehind_data();
    void appThatFallsBehind();
    void reloadTimedFromItsOwnSave();
    void appWithoutTheService_data();
    void appWithoutTheService();
    void hostListensOnLoopbackOnly();
    void filesCutShortAreNotStored();
    void loadsFasterThanTheAppRuns();

private:
    QTemporaryDir m_big;
};

void tst_LumarinFaults::initTestCase()
{
    QVERIFY(m_big.isValid());
    // Byte i is (i ^ i >> 8 ^ i >> 16 ^ i >> 24) & 255: within each 64 KiB block that is the
    // first block's byte with one constant of the block XORed in, so blocks are copied whole.
    const int block = 65536;
    QVector<QByteArray> blocks(256, QByteArray(block, Qt::Uninitialized));
    for (int c = 0; c < 256; ++c) {
        for (int j = 0; j < block; ++j)
            blocks[c][j] = char(((j ^ (j >> 8)) & 0xff) ^ c);
    }
    QByteArray bytes(int(s_bigSize), Qt::Uninitialized);
    for (int b = 0; b < int(s_bigSize / block); ++b)
        memcpy(bytes.data() + qint64(b) * block, blocks[(b ^ (b >> 8)) & 0xff].constData(), block);
    QVERIFY(lumarinWriteFile(m_big.filePath(QStringLiteral("big.bin")), bytes));
    QVERIFY(lumarinWriteFile(
        m_big.filePath(QStringLiteral("main.qml")),
        QByteArrayLiteral(
            "import QtQuick 2.0\n"
            "Item {\n"
            "    width: 64; height: 64\n"
            "    function expected(i) { return (i ^ (i >>> 8) ^ (i >>> 16) ^ (i >>> 24)) & 255 }\n"
            "    Component.onCompleted: {\n"
            "        var xhr = new XMLHttpRequest()\n"
            "        xhr.onreadystatechange = function() {\n"
            "            if (xhr.readyState !== XMLHttpRequest.DONE)\n"
            "                return\n"
            "            var bytes = new Uint8Array(xhr.response || new ArrayBuffer(0))\n"
            "            var wrong = 0\n"
            "            for (var i = 0; i < bytes.length; i += 4093)\n"
            "                if (bytes[i] !== expected(i)) ++wrong\n"
            "            for (var j = Math.max(0, bytes.length - 4096); j < bytes.length; ++j)\n"
            "                if (bytes[j] !== expected(j)) ++wrong\n"
            "            console.log(\"faults-big: \" + bytes.length + \" bytes, \" + wrong + "
            "\" wrong\")\n"
            "        }\n"
            "        xhr.open(\"GET\", Qt.resolvedUrl(\"big.bin\"))\n"
            "        xhr.responseType = \"arraybuffer\"\n"
            "        xhr.send()\n"
            "    }\n"
            "}\n")));
}

// The client process dies (SIGKILL) while the app waits for its answer: the relay keeps the
// Request for later/token.txt from the client, so the answer never comes. The app falls back to its
// own file after the fetch time limit and then loads everything from the next client.
void tst_LumarinFaults::clientKilledWhileTheAppWaits()
{
    QLumarinTestHost host;
    QVERIFY(host.start(hostOptions({ QStringLiteral("LUMARIN_FETCH_TIMEOUT_MS=1000") })));
    QLumarinTestProxy proxy;
    QVERIFY(proxy.listen(host.port()));
    proxy.holdHostFrom(QLumarinTestProxy::pathBytes(s_scene + QStringLiteral("/later/token.txt")));

    QLumarinTestClientProcess killed;
    QVERIFY(
        killed.start({ QStringLiteral("connect"), QStringLiteral("127.0.0.1:%1").arg(proxy.port()),
                       s_scene + QStringLiteral("/main.qml") }));
    QVERIFY(host.waitForOutput(s_ready, s_loadTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(proxy.isHoldingHost(), s_loadTimeoutMs);
    killed.kill();
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);

    // The waiting read gives up and uses the app's own copy of the same file.
    QVERIFY(host.waitForOutput(s_late, s_loadTimeoutMs));
    QVERIFY(host.isRunning());

    QLumarinTestClient client;
    QVERIFY(client.connectToHost(host.port()));
    client.serve(s_root, s_scene);
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    QTRY_COMPARE_WITH_TIMEOUT(host.output().count(s_late), 2, s_loadTimeoutMs);
    QCOMPARE(host.output().count(s_ready), 2);
    QVERIFY(client.requestedPaths().contains(s_root + QStringLiteral("/later/token.txt")));
    QVERIFY(client.waitForRenderedFrames());
}

// The client process dies while its answer of 200 MB is on the way: the relay passes the
// first 32 MB of it and then stops reading, so the client is killed mid-packet.
void tst_LumarinFaults::clientKilledWhileALargeFileIsInTransfer()
{
    QLumarinTestHost host;
    QVERIFY(host.start(hostOptions({ QStringLiteral("LUMARIN_FETCH_TIMEOUT_MS=1000") })));
    QLumarinTestProxy proxy;
    QVERIFY(proxy.listen(host.port()));
    proxy.cutClientAfter(QLumarinTestProxy::pathBytes(m_big.filePath(QStringLiteral("big.bin"))),
                         32 * 1024 * 1024);

    // The file is larger than the client serves by default.
    QLumarinTestClientProcess killed;
    QVERIFY(
        killed.start({ QStringLiteral("connect"), QStringLiteral("127.0.0.1:%1").arg(proxy.port()),
                       m_big.filePath(QStringLiteral("main.qml")),
                       QStringLiteral("--max-file-size"), QStringLiteral("256M") }));
    QTRY_VERIFY_WITH_TIMEOUT(proxy.isClientCut(), s_loadTimeoutMs);
    killed.kill();
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    proxy.discardClientBytes();

    // The open gives up and reads the app's own copy; nothing of the torn packet is used.
    QVERIFY(host.waitForOutput(s_bigDone, s_loadTimeoutMs));
    QVERIFY(host.isRunning());

    // The next client pushes the file before the scene asks for it: a transfer of 200 MB may
    // take longer than the one-second limit this host runs with.
    QLumarinTestClient client;
    QVERIFY(client.connectToHost(host.port()));
    QFile big(m_big.filePath(QStringLiteral("big.bin")));
    QVERIFY(big.open(QIODevice::ReadOnly));
    client.sendFile(s_root + QStringLiteral("/big.bin"), big.readAll());
    big.close();
    client.serve(s_root, m_big.path());
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    QTRY_COMPARE_WITH_TIMEOUT(host.output().count(s_bigDone), 2, s_loadTimeoutMs);
    QVERIFY(client.requestedPaths().contains(s_root + QStringLiteral("/main.qml")));
    QVERIFY(client.waitForRenderedFrames());
}

// Thousands of packets a second that the service must refuse or that end in the middle of a
// field, sent while a scene of 400 files loads. Every refused kind gets its one Error; nothing
// else changes.
void tst_LumarinFaults::floodOfInvalidPacketsWhileASceneLoads()
{
    QTemporaryDir dir;
    QVERIFY(writeManyFilesScene(dir.path(), 400));
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    client.serve(s_root, dir.path());

    QRandomGenerator random(8);
    int refused = 0;
    int sent = 0;
    const auto junk = [&]() -> QByteArray {
        QByteArray packet;
        switch (random.bounded(5)) {
        case 0: { // a kind the service does not take (its own, or none), with bytes after it
            using namespace QLumarinProtocol;
            const int kinds[] = { Request, Fps, 10, SceneShown, 42, 127, -128, -1 };
            packet.append(char(kinds[random.bounded(8)]));
            ++refused;
            break;
        }
        case 1: // a File whose path ends early
            packet.append(char(QLumarinProtocol::File));
            packet.append("\x00\x00\x01\x00", 4);
            break;
        case 2: // a Directory whose entries end early
            packet.append(char(QLumarinProtocol::Directory));
            packet.append("\x00\x00\x00\x02\x00/\x00\x00\x00\x05", 10);
            break;
        case 3: // a Directory that claims two thousand million entries
            packet.append(char(QLumarinProtocol::Directory));
            packet.append("\x00\x00\x00\x02\x00/\x7f\xff\xff\xff", 10);
            break;
        default: // an Error whose path ends early
            packet.append(char(QLumarinProtocol::Error));
            packet.append("\x00\x00\x00\x10\x00/", 6);
            break;
        }
        const int tail = random.bounded(24);
        for (int i = 0; i < tail; ++i)
            packet.append(char(random.bounded(256)));
        return packet;
    };
    // Twenty packets every millisecond, six thousand in all: the host takes them in at its own
    // pace, with the scene's answers among them.
    QTimer flood;
    flood.setInterval(1);
    connect(
        &flood, &QTimer::timeout, this,
        [&] {
            for (int i = 0; i < 20 && sent < 6000; ++i, ++sent)
                client.sendRaw(junk());
        },
        Qt::DirectConnection);
    flood.start();
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(manyFilesDone(400), s_loadTimeoutMs));
    flood.stop();
    QVERIFY2(sent >= 1000, qPrintable(QString::number(sent))); // the scene was still loading

    const auto refusals = [&] {
        int count = 0;
        for (const QLumarinTestClient::Packet &packet : client.received(QLumarinProtocol::Error)) {
            if (!packet.text.startsWith(QLatin1String("Invalid command: ")))
                return -1; // an Error of any other kind means the junk did something
            ++count;
        }
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(refusals(), refused, 20000);
    QVERIFY(client.waitForRenderedFrames());
    QVERIFY(host.isRunning());
}

void tst_LumarinFaults::largeFile()
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    // The fetch time limit counts the transfer too, which takes seconds in a sanitizer build.
    QVERIFY(lumarinStartConnected(
        host, client, hostOptions({ QStringLiteral("LUMARIN_FETCH_TIMEOUT_MS=60000") })));
    client.serve(s_root, m_big.path());
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(s_bigDone, s_loadTimeoutMs));
    QCOMPARE(client.requestedPaths().count(s_root + QStringLiteral("/big.bin")), 1);
    QVERIFY(client.waitForRenderedFrames());
}

void tst_LumarinFaults::manyFiles()
{
    const int count = 10000;
    QTemporaryDir dir;
    QVERIFY(writeManyFilesScene(dir.path(), count));
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    client.serve(s_root, dir.path());
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(manyFilesDone(count), 120000));

    int files = 0;
    const QStringList requested = client.requestedPaths();
    for (const QString &path : requested)
        files += path.startsWith(s_root + QStringLiteral("/items/f")) ? 1 : 0;
    QCOMPARE(files, count); // each file once
    QVERIFY(client.waitForRenderedFrames());
}

void tst_LumarinFaults::unusualPaths_data()
{
    QTest::addColumn<QString>("folder"); // below the scene's root
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << QStringLiteral("a folder with spaces")
                            << QStringLiteral("A component with spaces.qml");
    QTest::newRow("non-ASCII") << QStringLiteral("ünïcødé 場景")
                               << QStringLiteral("Ça va — ñandú 名前.qml");
    QTest::newRow("URL characters")
        << QStringLiteral("100% #1 ?") << QStringLiteral("a&b=c;d+e [f].qml");
    QTest::newRow("very long name")
        << QStringLiteral("long") << QString(200, QLatin1Char('L')) + QStringLiteral(".qml");
    QString deep;
    for (int i = 0; i < 6; ++i)
        deep += (i ? QStringLiteral("/") : QString()) + QString(150, QLatin1Char('d'))
            + QChar(0x00fc);
    QTest::newRow("very long path") << deep << QStringLiteral("Deep.qml");
}

// Names that need care on the way: percent-encoding in URLs, UTF-16 in packets, UTF-8 on the
// client's disk. The scene's own root has a space and non-ASCII letters too.
void tst_LumarinFaults::unusualPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const QString root = QStringLiteral("/lumarin faults/ünï root");
    QTemporaryDir dir;
    const QString component = folder + QLatin1Char('/') + name;
    QVERIFY(lumarinWriteFile(
        dir.path() + QLatin1Char('/') + component,
        "import QtQuick 2.0\nItem { property string token: \"unusual-ok-42\" }\n"));
    const QByteArray names
        = QJsonDocument(QJsonArray { folder, name }).toJson(QJsonDocument::Compact);
    QVERIFY(lumarinWriteFile(
        dir.filePath(QStringLiteral("main.qml")),
        "import QtQuick 2.0\n"
        "Item {\n"
        "    width: 64; height: 64\n"
        "    readonly property var names: "
            + names
            + "\n"
              "    Loader {\n"
              "        source: "
              "Qt.resolvedUrl(names[0].split(\"/\").map(encodeURIComponent).join(\"/\")"
              " + \"/\" + encodeURIComponent(names[1]))\n"
              "        onLoaded: console.log(\"faults-path: \" + item.token)\n"
              "        onStatusChanged: if (status === Loader.Error) console.log(\"faults-path: "
              "failed\")\n"
              "    }\n"
              "}\n"));

    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    client.serve(root, dir.path());
    client.sendLoad(virtualUrl(root, QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("faults-path: unusual-ok-42"), s_loadTimeoutMs));
    QVERIFY(client.requestedPaths().contains(root + QLatin1Char('/') + component));
    QVERIFY(client.waitForRenderedFrames());
}

void tst_LumarinFaults::answerForAnotherSpelling_data()
{
    QTest::addColumn<int>("spelling");
    QTest::newRow("doubled slash") << 0;
    QTest::newRow("dot segment") << 1;
    QTest::newRow("trailing slash") << 2;
    QTest::newRow("other case") << 3;
    QTest::newRow("relative") << 4;
}

// Before each true answer the client sends a File with wrong contents for another spelling of
// the same path. It must wake nobody and be served to nobody.
void tst_LumarinFaults::answerForAnotherSpelling()
{
    QFETCH(int, spelling);
    const auto respell = [spelling](const QString &path) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        switch (spelling) {
        case 0:
            return path.left(slash) + QLatin1Char('/') + path.mid(slash);
        case 1:
            return path.left(slash) + QStringLiteral("/.") + path.mid(slash);
        case 2:
            return path + QLatin1Char('/');
        case 3:
            return path.left(slash) + path.mid(slash).toUpper();
        default:
            return path.mid(1);
        }
    };
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    connect(
        &client, &QLumarinTestClient::requestArrived, this,
        [&](const QString &path) {
            const QByteArray wrong = path.endsWith(QLatin1String(".js"))
                ? QByteArrayLiteral(".pragma library\nvar token = \"wrong\"\n")
                : QByteArrayLiteral("import QtQuick 2.0\nItem { property string token: "
                                    "\"wrong\"; Component.onCompleted: console.log(\"wrong\") }\n");
            client.sendFile(respell(path), wrong);
        },
        Qt::DirectConnection);
    client.serve(s_root, s_scene);
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    verifySceneRuns(host, client);
}

// Files, listings and refusals for paths nobody asked for: before the scene and around every
// answer, for character prefixes and extensions of the requested path and for its neighbours.
// They are kept or excluded, but none is taken for the pending path or asked for later.
void tst_LumarinFaults::answersForPathsNeverRequested()
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    const QByteArray junk
        = "import QtQuick 2.0\nItem { Component.onCompleted: console.log(\"wrong\") }\n";
    // Before the scene (no .qml file here: the first one pushed would become the scene).
    client.sendFile(QStringLiteral("/lumarin-faults/elsewhere.js"), junk);
    client.sendDirectory(QStringLiteral("/lumarin-faults/elsewhere"), { QStringLiteral("x.qml") });
    client.sendError(QStringLiteral("/lumarin-faults/refused"));
    client.sendFile(QString(), junk);
    QStringList pushed;
    connect(
        &client, &QLumarinTestClient::requestArrived, this,
        [&](const QString &path) {
            const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
            const QStringList files { path + QStringLiteral(".orig"), path.left(path.size() - 1),
                                      folder + QStringLiteral("/Neighbour.qml") };
            for (const QString &file : files)
                client.sendFile(file, junk);
            client.sendDirectory(path + QStringLiteral(".d"), { QStringLiteral("main.qml") });
            client.sendError(path + QLatin1Char('x'));
            client.sendError(path.left(path.size() - 2));
            pushed << files << path + QStringLiteral(".d") << path + QLatin1Char('x')
                   << path.left(path.size() - 2);
        },
        Qt::DirectConnection);
    client.serve(s_root, s_scene);
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    verifySceneRuns(host, client);
    if (QTest::currentTestFailed())
        return;
    const QStringList requested = client.requestedPaths();
    for (const QString &path : requested)
        QVERIFY2(requested.count(path) == 1 && !pushed.contains(path), qPrintable(path));
}

// The app quits while its image reader waits for a file that the client never sends, with no
// time limit on the wait: quitting must release the wait and end the app normally. (The GUI
// thread is free meanwhile; a GUI thread that waits itself cannot quit before its wait ends.)
void tst_LumarinFaults::appQuitsWhileAFetchIsPending()
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    const QString pending = s_root + QStringLiteral("/pending.png");
    connect(
        &client, &QLumarinTestClient::requestArrived, this,
        [&](const QString &path) {
            if (path == pending)
                return;
            if (path == s_root) {
                client.sendDirectory(path,
                                     { QStringLiteral("main.qml"), QStringLiteral("pending.png"),
                                       QStringLiteral("quit.qml") });
                return;
            }
            const QByteArray contents = lumarinReadFile(
                QStringLiteral(LUMARIN_TEST_DATA "/quitscene") + path.mid(s_root.size()));
            if (path.endsWith(QLatin1String(".qml")) && !contents.isEmpty())
                client.sendFile(path, contents);
            else
                client.sendError(path);
        },
        Qt::DirectConnection);
    // Answering from the first Request on: the app asks as soon as it is connected.
    QVERIFY(lumarinStartConnected(host, client,
                                  hostOptions({ QStringLiteral("LUMARIN_FETCH_TIMEOUT_MS=0") })));
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("faults-quit: shown"), s_loadTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(client.requestedPaths().contains(pending), s_loadTimeoutMs);

    // A scene that quits the app, while the image reader still waits.
    client.sendLoad(virtualUrl(s_root, QStringLiteral("quit.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("faults-quit: quitting"), s_loadTimeoutMs));
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
}

void tst_LumarinFaults::damagedPositionRecords_data()
{
    QTest::addColumn<bool>("global"); // under the global key instead of the scene's own
    QTest::addColumn<QVariant>("value");
    const QList<QPair<QString, QSize>> offscreen { { QString(), QSize(800, 600) } };
    const QByteArray whole = record(offscreen, QString(), QPoint(40, 30));
    QByteArray randomBytes(300, Qt::Uninitialized);
    QRandomGenerator random(5);
    for (char &byte : randomBytes)
        byte = char(random.bounded(256));

    QTest::newRow("empty") << false << QVariant(QByteArray());
    QTest::newRow("truncated") << false << QVariant(whole.left(whole.size() - 5));
    QTest::newRow("huge screen count")
        << false << QVariant(record({}, QString(), QPoint(), 0x7fffffff));
    QTest::newRow("negative screen count")
        << false << QVariant(record(offscreen, QString(), QPoint(40, 30), -7));
    QTest::newRow("huge label length")
        << false << QVariant(QByteArray::fromHex("00010000000000010fffffff0041"));
    QTest::newRow("odd label length")
        << false << QVariant(QByteArray::fromHex("0001000000000001000000034142"));
    QTest::newRow("extreme origin")
        << false << QVariant(record(offscreen, QString(), QPoint(0x7fffffff, -0x7fffffff - 1)));
    QTest::newRow("not a byte array") << false << QVariant(QStringLiteral("@ByteArray(garbage"));
    QTest::newRow("random bytes") << false << QVariant(randomBytes);
    QTest::newRow("global: huge screen count")
        << true << QVariant(record({}, QString(), QPoint(), 0x7fffffff));
    QTest::newRow("global: huge label length")
        << true << QVariant(QByteArray::fromHex("00010000000000010fffffff0041"));
    QTest::newRow("global: random bytes") << true << QVariant(randomBytes);
}

// Whatever the settings hold, the app shows the scene: a record it cannot use is ignored.
void tst_LumarinFaults::damagedPositionRecords()
{
    QFETCH(bool, global);
    QFETCH(QVariant, value);
    QLumarinTestHost host;
    {
        QSettings settings(host.configHome() + QStringLiteral("/Kestrova/QtLumarin.conf"),
                           QSettings::IniFormat);
        const QString key = global ? QStringLiteral("global_lastpostion")
                                   : s_root + QStringLiteral("/main.qml_lastpostion");
        settings.setValue(key, value);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    client.serve(s_root, s_scene);
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    verifySceneRuns(host, client);
}

// A file over the size limit (64 MiB unless --max-file-size says otherwise), and one of 2 GiB
// (more than a packet holds), are refused with a reason, never sent as an empty file.
void tst_LumarinFaults::filesOverTheSizeLimitAreRefused()
{
    const qint64 limit = 64 * 1024 * 1024;
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString overLimit = root + QStringLiteral("/over.bin");
    const QString huge = root + QStringLiteral("/huge.bin");
    const QString below = root + QStringLiteral("/below.bin");
    QVERIFY(lumarinWriteSparseFile(overLimit, limit + 1));
    QVERIFY(lumarinWriteSparseFile(huge, qint64(2) * 1024 * 1024 * 1024));
    QVERIFY(lumarinWriteSparseFile(below, 1024 * 1024));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    QLumarinTestClientProcess client;
    QVERIFY(lumarinStartClientOn(&client, app, root));
    QVERIFY(app.waitForClient());
    for (const QString &path : { overLimit, huge, below })
        app.sendRequest(path);
    QVERIFY(lumarinWaitFor(
        [&] {
            return app.answerIndex(overLimit) >= 0 && app.answerIndex(huge) >= 0
                && app.answerIndex(below) >= 0;
        },
        s_loadTimeoutMs));
    QCOMPARE(app.received().at(app.answerIndex(overLimit)).kind, qint8(QLumarinProtocol::Error));
    QCOMPARE(app.received().at(app.answerIndex(huge)).kind, qint8(QLumarinProtocol::Error));
    QCOMPARE(app.received().at(app.answerIndex(below)).kind, qint8(QLumarinProtocol::File));
    QCOMPARE(app.received().at(app.answerIndex(below)).size, qint64(1024 * 1024));
    // Why the client refused a path, from its "served" event.
    const auto reason = [&](const QString &path) {
        for (const QJsonObject &event : client.events()) {
            if (event.value(QLatin1String("event")).toString() == QLatin1String("served")
                && event.value(QLatin1String("path")).toString() == path)
                return event.value(QLatin1String("reason")).toString();
        }
        return QString();
    };
    QVERIFY(lumarinWaitFor([&] { return !reason(huge).isEmpty(); }, LumarinTestTimeout::EventMs));
    QCOMPARE(reason(huge),
             QStringLiteral("2147483648 bytes, over the size limit of 64 MiB (--max-file-size)"));
    QVERIFY(reason(overLimit).startsWith(
        QLatin1String("67108865 bytes, over the size limit of 64 MiB")));
}

// An app that asks for a large file again and again and stops reading: the client reads no
// more answers while its earlier ones wait to go out, so its memory stays within a few times
// the file's size; once the app reads again, every answer arrives whole.
void tst_LumarinFaults::appThatStopsReading()
{
    const qint64 size = 60 * 1000 * 1000;
    const int requests = 15;
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString file = root + QStringLiteral("/large.bin");
    QVERIFY(lumarinWriteSparseFile(file, size));
    QLumarinTestApp app;
    QVERIFY(app.listen());
    QLumarinTestClientProcess client;
    QVERIFY(lumarinStartClientOn(&client, app, root));
    QVERIFY(app.waitForClient());
    app.setReading(false);
    for (int i = 0; i < requests; ++i)
        app.sendRequest(file);
    const auto wholeAnswer = [&](const QJsonObject &event) {
        return event.value(QLatin1String("bytes")).toDouble() == double(size);
    };
    QVERIFY(!client.waitForEvent(QStringLiteral("served"), wholeAnswer, s_loadTimeoutMs).isEmpty());
    app.setReading(true);
    const auto answers = [&] {
        int count = 0;
        for (const QLumarinTestApp::Packet &packet : app.received())
            count += packet.path == file && packet.size == size ? 1 : 0;
        return count;
    };
    QVERIFY2(lumarinWaitFor([&] { return answers() == requests; }, 120000),
             qPrintable(QString::number(answers())));
    verifyPeakBelow(client.processId(), 5 * size);
}

// An app that falls behind: it stops reading while a 60 MB file it uses is saved again and
// again, or it reads slowly while it asks again and again for the listing of a large folder.
// Every answer counts against the bound on what waits for the app, a listing by its size on
// the wire; a save replaces the answer for the same file that still waits. The client holds a
// few copies at most, and the app ends with the newest version of the file, then its reload.
void tst_LumarinFaults::appThatFallsBehind_data()
{
    QTest::addColumn<bool>("saves"); // else Requests for a folder
    QTest::addColumn<int>("times");
    QTest::newRow("20 saves of a 60 MB file, the app not reading") << true << 20;
    QTest::newRow("40 Requests for a folder of 20,000 long names, the app reading slowly")
        << false << 40;
}

void tst_LumarinFaults::appThatFallsBehind()
{
    QFETCH(bool, saves);
    QFETCH(int, times);

    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString file = root + QStringLiteral("/large.txt");
    const QString folder = root + QStringLiteral("/names");
    const qint64 size = 60 * 1000 * 1000;
    const int names = 20000;
    // 240 characters a name: a listing of about 9.7 MB on the wire.
    const QString longName = QString(234, QLatin1Char('n'));
    const auto version = [](int i) { return QStringLiteral("save %1;").arg(i, 3).toLatin1(); };
    if (saves) {
        QVERIFY(lumarinWriteSparseFile(file, size));
    } else {
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < names; ++i) {
            QFile entry(folder + QLatin1Char('/') + longName + QString::number(100000 + i));
            QVERIFY(entry.open(QIODevice::WriteOnly));
        }
    }
    QLumarinTestApp app;
    QVERIFY(app.listen());
    QLumarinTestClientProcess client;
    QVERIFY(lumarinStartClientOn(&client, app, root));
    QVERIFY(app.waitForClient());
    // The answers that arrived whole, in order: for a file, the versions they hold.
    const auto answers = [&] {
        QList<QByteArray> found;
        for (const QLumarinTestApp::Packet &packet : app.received()) {
            if (saves && packet.path == file && packet.size == size)
                found.append(packet.head.left(version(0).size()));
            else if (!saves && packet.path == folder && packet.size == names)
                found.append(QByteArray());
        }
        return found;
    };
    if (saves) {
        app.sendRequest(file);
        QVERIFY(lumarinWaitFor([&] { return answers().size() == 1; }, s_loadTimeoutMs));
        app.setReading(false);
        for (int i = 1; i <= times; ++i) {
            // In place at the start of the file, so that each save differs from the one before.
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadWrite));
            QVERIFY(saved.write(version(i)) > 0);
            saved.close();
            QVERIFY(
                !client.waitForEvent(QStringLiteral("reload"), nullptr, s_loadTimeoutMs).isEmpty());
        }
        app.setReading(true);
        QVERIFY2(
            lumarinWaitFor([&] { return answers().last() == version(times); }, s_loadTimeoutMs),
            answers().last().constData());
        // Never an older version after a newer one, and the reload after the last.
        const QList<QByteArray> versions = answers();
        for (int i = 2; i < versions.size(); ++i)
            QVERIFY2(versions.at(i - 1) < versions.at(i), versions.at(i).constData());
        QVERIFY(lumarinWaitFor(
            [&] {
                const QList<QLumarinTestApp::Packet> received = app.received();
                return received.last().kind == QLumarinProtocol::Load;
            },
            LumarinTestTimeout::EventMs));
    } else {
        app.setReadRate(50 * 1000 * 1000);
        for (int i = 0; i < times; ++i)
            app.sendRequest(folder);
        // Each Request its own answer.
        QVERIFY2(lumarinWaitFor([&] { return answers().size() == times; }, 120000),
                 qPrintable(QString::number(answers().size())));
    }
    // A few times the file, or the bound (16 MiB) and a listing's copies; without the bound,
    // a copy for every save or Request.
    verifyPeakBelow(client.processId(), saves ? 5 * size : 200 * 1000 * 1000);
}

// A file the scene reads that is written on and on (a log kept open) never settles, so a
// change of it stays pending; a save of the main file meanwhile is timed from that save, not
// from the log's first write.
void tst_LumarinFaults::reloadTimedFromItsOwnSave()
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString main = root + QStringLiteral("/main.qml");
    const QString log = root + QStringLiteral("/log.txt");
    const QByteArray scene
        = QByteArrayLiteral("import QtQuick 2.0\n"
                            "Item {\n"
                            "    width: 64; height: 64\n"
                            "    Component.onCompleted: {\n"
                            "        var xhr = new XMLHttpRequest()\n"
                            "        xhr.open(\"GET\", Qt.resolvedUrl(\"log.txt\"), false)\n"
                            "        xhr.send()\n"
                            "        console.log(\"clock-scene: VERSION\")\n"
                            "    }\n"
                            "}\n");
    QVERIFY(lumarinWriteFile(log, "start\n"));
    QVERIFY(lumarinWriteFile(main, QByteArray(scene).replace("VERSION", "1")));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), main },
                         { QStringLiteral("QML_XHR_ALLOW_FILE_READ=1") }));
    QVERIFY(!client.waitForEvent(QStringLiteral("reloaded"), nullptr, s_loadTimeoutMs).isEmpty());
    const QLumarinTestLogWriter writer(log);
    QVERIFY(writer.isOpen());
    QVERIFY(lumarinWaitFor([&] { return writer.writes() >= 200; }, s_loadTimeoutMs));
    QVERIFY(lumarinWriteFile(main, QByteArray(scene).replace("VERSION", "2")));
    const QJsonObject shown
        = client.waitForEvent(QStringLiteral("reloaded"), nullptr, s_loadTimeoutMs);
    QVERIFY(!shown.isEmpty());
    QVERIFY(client.waitForOutput(QStringLiteral("clock-scene: 2")));
    // The save shows in far less than the 2 s the log has been written for.
    QVERIFY2(shown.value(QLatin1String("ms")).toDouble() < 1000,
             QJsonDocument(shown).toJson().constData());
}

// An app whose debug server has no "Lumarin" service (the plugin not loaded): alone, it ends
// the client with status 7; beside the app that run starts, it is a warning for that app, and
// the other goes on being served and reloaded.
void tst_LumarinFaults::appWithoutTheService_data()
{
    QTest::addColumn<bool>("beside"); // beside the app that run starts
    QTest::newRow("the only app") << false;
    QTest::newRow("beside a healthy app") << true;
}

void tst_LumarinFaults::appWithoutTheService()
{
    QFETCH(bool, beside);

    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    const QByteArray scene = "import QtQuick 2.0\n"
                             "Item { Component.onCompleted: console.log(\"beside: v0\") }\n";
    QVERIFY(lumarinWriteFile(main, scene));
    QLumarinTestApp without;
    without.setServices(QStringList());
    QVERIFY(without.listen());
    const QString name = QStringLiteral("127.0.0.1:%1").arg(without.port());
    QLumarinTestClientProcess client;
    if (!beside) {
        QVERIFY(client.start({ QStringLiteral("connect"), QStringLiteral("--json"), name, main }));
        QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
        QCOMPARE(client.exitCode(), 7);
        return;
    }
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), main,
                           QStringLiteral("--connect"), name }));
    const QJsonObject warning = client.waitForEvent(
        QStringLiteral("warning"),
        [&](const QJsonObject &event) {
            return event.value(QLatin1String("message")).toString().contains(name);
        },
        LumarinTestTimeout::StartMs);
    QVERIFY(warning.value(QLatin1String("message"))
                .toString()
                .contains(QLatin1String("has no Lumarin service")));
    QVERIFY(client.waitForOutput(QStringLiteral("beside: v0"), LumarinTestTimeout::StartMs));
    QVERIFY(lumarinWriteFile(main, QByteArray(scene).replace("v0", "v1")));
    QVERIFY(client.waitForOutput(QStringLiteral("beside: v1"), LumarinTestTimeout::EventMs));
    QVERIFY(client.isRunning());
}

// lumarin-host --port P listens on the loopback interface only: the port is not open on any
// other address of this machine.
void tst_LumarinFaults::hostListensOnLoopbackOnly()
{
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.portOption = true;
    QVERIFY(host.start(options));
    // /proc/net/tcp*: "sl local_address rem_address st ...", addresses as hex ADDRESS:PORT;
    // state 0A is LISTEN.
    QStringList listening;
    for (const QString &table :
         { QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6") }) {
        QFile file(table);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields.at(3) != "0A")
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            if (local.size() == 2 && local.at(1).toUInt(nullptr, 16) == host.port())
                listening << QString::fromLatin1(local.at(0));
        }
    }
    QCOMPARE(listening, QStringList { QStringLiteral("0100007F") });
}

// A File whose contents end early, for a file the scene reads and for its main file before any
// Load: neither is kept, so the scene asks for both and shows their true contents.
void tst_LumarinFaults::filesCutShortAreNotStored()
{
    QTemporaryDir dir;
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("data.txt")), "true-data-5c1e"));
    QVERIFY(lumarinWriteFile(
        dir.filePath(QStringLiteral("main.qml")),
        "import QtQuick 2.0\n"
        "Item {\n"
        "    width: 64; height: 64\n"
        "    Component.onCompleted: {\n"
        "        var xhr = new XMLHttpRequest()\n"
        "        xhr.onreadystatechange = function() {\n"
        "            if (xhr.readyState === XMLHttpRequest.DONE)\n"
        "                console.log(\"faults-cut: [\" + xhr.responseText + \"]\")\n"
        "        }\n"
        "        xhr.open(\"GET\", Qt.resolvedUrl(\"data.txt\"))\n"
        "        xhr.send()\n"
        "    }\n"
        "}\n"));
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    const auto cutShort = [&](const QString &name, const QByteArray &contents) {
        const QByteArray whole = QLumarinProtocol::encode<QLumarinProtocol::File>(
            client.dataStreamVersion(), s_root + QLatin1Char('/') + name, contents);
        client.sendRaw(whole.left(whole.size() - contents.size() / 2));
    };
    cutShort(QStringLiteral("data.txt"), "wrong-data-wrong-data");
    // Kept, this one would also have become the scene by the first-file rule.
    cutShort(QStringLiteral("main.qml"),
             "import QtQuick 2.0\nItem { Component.onCompleted: "
             "console.log(\"wrong\") }\n");
    client.serve(s_root, dir.path());
    client.sendLoad(virtualUrl(s_root, QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("faults-cut: [true-data-5c1e]"), s_loadTimeoutMs));
    QVERIFY(!host.output().contains(QLatin1String("wrong")));
    QVERIFY(client.requestedPaths().contains(s_root + QStringLiteral("/data.txt")));
    QVERIFY(client.waitForRenderedFrames());
}

// Two thousand Loads at once, faster than any scene loads: the app runs only the newest of
// those waiting, so it is never far behind the client; a File between two Loads is still
// stored before the later Load runs.
void tst_LumarinFaults::loadsFasterThanTheAppRuns()
{
    QTemporaryDir dir;
    for (const char *name : { "a", "b" }) {
        QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("%1.qml").arg(QLatin1String(name))),
                                 QByteArray("import QtQuick 2.0\nItem { width: 64; height: 64; "
                                            "Component.onCompleted: console.log(\"faults-load: ")
                                     + name + "\") }\n"));
    }
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, hostOptions()));
    client.serve(s_root, dir.path());
    const int loads = 2000;
    for (int i = 0; i < loads; ++i)
        client.sendLoad(
            virtualUrl(s_root, i % 2 ? QStringLiteral("b.qml") : QStringLiteral("a.qml")));
    // Not on the client's disk: only the File can have brought it.
    client.sendFile(s_root + QStringLiteral("/newest.qml"),
                    "import QtQuick 2.0\nItem { width: 64; height: 64; "
                    "Component.onCompleted: console.log(\"faults-load: newest\") }\n");
    client.sendLoad(virtualUrl(s_root, QStringLiteral("newest.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("faults-load: newest"), s_loadTimeoutMs));
    QVERIFY(client.waitForRenderedFrames());
    const int ran = host.output().count(QStringLiteral("faults-load: "));
    QVERIFY2(ran < loads / 4,
             qPrintable(QStringLiteral("%1 of %2 loads ran").arg(ran).arg(loads + 1)));
    // Nothing older runs after the newest.
    const QString output = host.output();
    QCOMPARE(output.mid(output.lastIndexOf(QLatin1String("faults-load: ")))
                 .section(QLatin1Char('\n'), 0, 0)
                 .trimmed(),
             QStringLiteral("faults-load: newest"));
}

QTEST_GUILESS_MAIN(tst_LumarinFaults)

#include "tst_lumarinfaults.moc"
