/*
 * Drives a service object with no debug connection behind it: encoded or damaged packets go in
 * through messageReceived, and the outcome is read from its signals, among them messageToClient,
 * which carries what it writes. The decoding rows turn those signals into lines of text, so a row
 * compares content and order at once. The sender and subscription tests compare raw bytes instead,
 * which pins the wire format. Some packets leave from other threads, so those tests collect them
 * in direct slots behind a mutex. The console tests replace the process-wide Qt message handler
 * and must put it back; the capturing handler has to be installed before the subscription, so that
 * it lies beneath the service's own.
 */
#include "service/qlumarinconsoleforwarder.h"
#include "service/qlumarinserviceimpl.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qrandom.h>
#include <QtCore/qstandardpaths.h>
#include <QtQml/qjsengine.h>
#include <QtQml/qqmlengine.h>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>
#include <private/qqmldebugconnector_p.h>

#include <mutex>
#include <thread>

using namespace QLumarinProtocol;

// The service's protocol in-process: raw packets into messageReceived, signals and written
// packets out.
class tst_QLumarinServiceImpl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs these private slots in declaration order on one object, initTestCase first, and
    // calls a slot ending in _data to fill the table of the test it is named after.
    void initTestCase();
    void decoding_data();
    void decoding();
    void senders_data();
    void senders();
    void sendersFromTwoThreads();
    void engines();
    void anyBytesAnswerAtMostOneError();
    void extensionOnlyWhileSubscribed();
    void keptStateOnlyWhileSubscribed();
    void consoleMessagesFromAnyThread();
    void consoleHandlerLeavesALaterHandlerInPlace();
    void consoleFloodIsBounded();
    void locate_data();
    void locate();

private:
    // Call it before the first packet; signals emitted earlier are not seen. The connections end
    // with the service, so a new service needs a new call.
    void record(QLumarinServiceImpl *service);
    // Filled by the slots that record() connects, one entry per signal, and without a lock.
    QStringList m_events;
};

namespace {

// Any kind byte with any fields, so that packets off the schema can be made too.
template<typename... Fields> QByteArray packet(qint8 kind, const Fields &...fields)
{
    // The C++ type of a field decides its width on the wire, which is why callers cast: quint32(2)
    // writes four bytes, quint8(ClickAt) one. The stream version must be the one the service
    // decodes with.
    return QLumarinProtocol::encodeFields(QQmlDebugConnector::dataStreamVersion(), kind, fields...);
}

QString bytesText(const QByteArray &bytes)
{
    // Hex keeps contents comparable byte for byte even when they are not text: "x=1" becomes
    // bytes:783d31, and empty contents still show as bytes: alone.
    return QStringLiteral("bytes:") + QString::fromLatin1(bytes.toHex());
}

QString zoomText(double factor)
{
    // Seventeen significant digits tell any two doubles apart: 0.1 prints as 0.10000000000000001
    // and double(0.1f) as 0.10000000149011612. With the default six digits both would read 0.1 and
    // the narrowing row would prove nothing.
    return QStringLiteral("zoom ") + QString::number(factor, 'g', 17);
}

} // namespace

void tst_QLumarinServiceImpl::initTestCase()
{
    // Sends QStandardPaths lookups to test locations, away from the user's real data. It has to
    // happen before a service looks up a path.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy stores arguments as QVariant, so engines() needs the pointer type known to the
    // meta-type system.
    qRegisterMetaType<QJSEngine *>();
}

// Every signal and every written packet of the service, in order, as one line of text.
void tst_QLumarinServiceImpl::record(QLumarinServiceImpl *service)
{
    // Drops the lines of the previous data row, since the test object outlives the service.
    m_events.clear();
    // The slots below hold a copy of this lambda, which captures just the this pointer, so they go
    // on working after record() has returned.
    const auto add = [this](const QString &event) { m_events.append(event); };
    // A direct connection appends the line while the service is still emitting. The order of
    // m_events is therefore the order of the signals, and no event loop is needed.
    connect(
        service, &QLumarinServiceImpl::error, this,
        [add](const QString &file) { add(QStringLiteral("error ") + file); }, Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::file, this,
        [add](const QString &file, const QByteArray &contents) {
            add(QStringLiteral("file ") + file + QLatin1Char(' ') + bytesText(contents));
        },
        Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::directory, this,
        [add](const QString &file, const QStringList &entries) {
            add(QStringLiteral("directory ") + file + QStringLiteral(" [")
                + entries.join(QLatin1Char(',')) + QLatin1Char(']'));
        },
        Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::load, this,
        [add](const QUrl &url) { add(QStringLiteral("load ") + url.toString()); },
        Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::rerun, this, [add] { add(QStringLiteral("rerun")); },
        Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::clearCache, this,
        [add] { add(QStringLiteral("clearCache")); }, Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::zoom, this, [add](double factor) { add(zoomText(factor)); },
        Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::language, this,
        [add](const QUrl &context, const QLocale &locale) {
            add(QStringLiteral("language ") + context.toString() + QLatin1Char(' ')
                + locale.name());
        },
        Qt::DirectConnection);
    connect(
        service, &QLumarinServiceImpl::screenshot, this,
        [add](quint32 id) { add(QStringLiteral("screenshot %1").arg(id)); }, Qt::DirectConnection);
    // A missing depth shows as 0 and an empty list as [], so a request that was cut short stays
    // readable in the expected text.
    connect(
        service, &QLumarinServiceImpl::inspect, this,
        [add](quint32 id, qint32 depth, const QStringList &properties) {
            add(QStringLiteral("inspect %1 %2 [%3]")
                    .arg(id)
                    .arg(depth)
                    .arg(properties.join(QLatin1Char(','))));
        },
        Qt::DirectConnection);
    // The text is put in last, so a percent sign in it cannot be taken for a later placeholder.
    // With empty text the line ends in a space, as in "input 4 0 1.5,2 ".
    connect(
        service, &QLumarinServiceImpl::input, this,
        [add](quint32 id, quint8 action, double x, double y, const QString &text) {
            add(QStringLiteral("input %1 %2 %3,%4 %5").arg(id).arg(action).arg(x).arg(y).arg(text));
        },
        Qt::DirectConnection);
    // place and message go in through one arg() call, which replaces both at once; a "%3" inside
    // place is then left alone.
    connect(
        service, &QLumarinServiceImpl::banner, this,
        [add](bool shown, const QString &place, const QString &message) {
            add(QStringLiteral("banner %1 %2 %3").arg(shown).arg(place, message));
        },
        Qt::DirectConnection);
    // Reads the packet as a kind byte followed by a string, the layout of an Error. The 3 in the
    // expected lines is that kind.
    connect(
        service, &QQmlDebugService::messageToClient, this,
        [add](const QString &name, const QByteArray &message) {
            QDataStream stream(message);
            stream.setVersion(QQmlDebugConnector::dataStreamVersion());
            qint8 kind = -1;
            QString text;
            stream >> kind >> text;
            add(QStringLiteral("sent to %1: %2 %3").arg(name).arg(kind).arg(text));
        },
        Qt::DirectConnection);
}

void tst_QLumarinServiceImpl::decoding_data()
{
    // A row holds several packets because the service remembers the active url between them; a
    // final Load makes that remembered url visible.
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QStringList>("events");

    const QString homeQml = QStringLiteral("/home/u/main.qml");
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/p/other.qml"));
    // Taken at run time, because the fallback locale depends on the machine the test runs on.
    const QString defaultLocale = QLocale().name();
    // The kind is printed as a signed number, so the byte 0xFF is expected as -1.
    const auto invalid = [](int kind) {
        return QStringList { QStringLiteral("sent to Lumarin: 3 Invalid command: %1").arg(kind) };
    };

    QTest::newRow("file") << QByteArrayList { packet(File, QStringLiteral("/p/a.js"),
                                                     QByteArray("x=1")) }
                          << QStringList { QStringLiteral("file /p/a.js bytes:783d31") };
    // A File or Directory cut short is dropped: stored, it would be served as the real one.
    QTest::newRow("empty packet is dropped") << QByteArrayList { QByteArray() } << QStringList {};
    QTest::newRow("file without contents is dropped")
        << QByteArrayList { packet(File, QStringLiteral("/p/a.js")) } << QStringList {};
    // The length in front of the contents still says 3, but only the two bytes "x=" follow.
    QTest::newRow("file with its contents cut short is dropped")
        << QByteArrayList { packet(File, QStringLiteral("/p/a.js"), QByteArray("x=1")).chopped(1) }
        << QStringList {};
    // The Load at the end shows that the dropped file left no url behind: it reports an empty one.
    QTest::newRow("qml file cut short loads nothing")
        << QByteArrayList { packet(File, homeQml, QByteArray("A")).chopped(1), packet(Load) }
        << QStringList { QStringLiteral("load ") };
    // The first .qml file becomes the active url and is loaded right after its file signal, with
    // the resource path :/app/main.qml turned into qrc:/app/main.qml. The second file finds a url
    // already set and is just stored.
    QTest::newRow("first resource qml loads")
        << QByteArrayList { packet(File, QStringLiteral(":/app/main.qml"), QByteArray("A")),
                            packet(File, QStringLiteral(":/app/other.qml"), QByteArray("B")) }
        << QStringList { QStringLiteral("file :/app/main.qml bytes:41"),
                         QStringLiteral("load qrc:/app/main.qml"),
                         QStringLiteral("file :/app/other.qml bytes:42") };
    QTest::newRow("first local qml loads")
        << QByteArrayList { packet(File, homeQml, QByteArray("A")) }
        << QStringList { QStringLiteral("file /home/u/main.qml bytes:41"),
                         QStringLiteral("load file:///home/u/main.qml") };
    // The suffix is compared with case, so MAIN.QML is passed on as a file but sets no url, as the
    // empty Load after it confirms.
    QTest::newRow("upper-case suffix does not load")
        << QByteArrayList { packet(File, QStringLiteral("/p/MAIN.QML"), QByteArray("A")),
                            packet(Load, QUrl()) }
        << QStringList { QStringLiteral("file /p/MAIN.QML bytes:41"), QStringLiteral("load ") };
    // The explicit Load has already set the active url, so the first .qml file no longer claims
    // it.
    QTest::newRow("qml file after a load does not load")
        << QByteArrayList { packet(Load, other), packet(File, homeQml, QByteArray("A")) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("file /home/u/main.qml bytes:41") };
    // An empty url and a missing one mean the same: load the active url again. Three packets
    // therefore give the same line three times.
    QTest::newRow("load, then empty load replays")
        << QByteArrayList { packet(Load, other), packet(Load, QUrl()), packet(Load) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("load file:///p/other.qml") };
    QTest::newRow("empty load before any url")
        << QByteArrayList { packet(Load, QUrl()) } << QStringList { QStringLiteral("load ") };
    QTest::newRow("later load replaces the active url")
        << QByteArrayList { packet(File, homeQml, QByteArray("A")), packet(Load, other),
                            packet(Load) }
        << QStringList { QStringLiteral("file /home/u/main.qml bytes:41"),
                         QStringLiteral("load file:///home/u/main.qml"),
                         QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("load file:///p/other.qml") };
    QTest::newRow("error") << QByteArrayList { packet(Error, QStringLiteral("/p/missing.qml")) }
                           << QStringList { QStringLiteral("error /p/missing.qml") };
    // Rerun has no fields, and bytes after the kind do not turn it into an error.
    QTest::newRow("rerun with trailing bytes")
        << QByteArrayList { packet(Rerun, QStringLiteral("ignored")) }
        << QStringList { QStringLiteral("rerun") };
    // The literal 5 pins the number of Directory on the wire; renumbering the enum would fail this
    // row, which the name alone would hide.
    QTest::newRow("directory") << QByteArrayList { packet(
        5, QStringLiteral("/p"), QStringList { QStringLiteral("a.qml"), QStringLiteral("b") }) }
                               << QStringList { QStringLiteral("directory /p [a.qml,b]") };
    // A string list is streamed as a quint32 count and then its strings. Here the count says 2 and
    // one string follows, so the list is built by hand.
    QTest::newRow("directory with a broken list is dropped") << QByteArrayList {
        packet(Directory, QStringLiteral("/p"), quint32(2), QStringLiteral("a"))
    } << QStringList {};
    // The counts promise about two billion entries, or -1 if read as signed, and no entry follows.
    // Decoding must fail at the missing data and not first make room for the announced number.
    QTest::newRow("directory with a huge count is dropped")
        << QByteArrayList { packet(Directory, QStringLiteral("/p"), quint32(0x7ffffff0)),
                            packet(Directory, QStringLiteral("/p"), quint32(0xffffffff)) }
        << QStringList {};
    QTest::newRow("directory without entries is dropped")
        << QByteArrayList { packet(Directory, QStringLiteral("/p")) } << QStringList {};
    QTest::newRow("clear cache") << QByteArrayList { packet(ClearCache) }
                                 << QStringList { QStringLiteral("clearCache") };
    QTest::newRow("zoom 1.5") << QByteArrayList { packet(Zoom, 1.5) }
                              << QStringList { zoomText(1.5) };
    // The factor travels as a double but is expected after a pass through float, so 0.1 arrives as
    // 0.10000000149011612. The 1.5 above is exact in both types and cannot show this.
    QTest::newRow("zoom narrowed to float")
        << QByteArrayList { packet(Zoom, 0.1) } << QStringList { zoomText(double(0.1f)) };
    QTest::newRow("zoom without factor")
        << QByteArrayList { packet(Zoom) } << QStringList { zoomText(0) };
    QTest::newRow("language") << QByteArrayList {
        packet(Language, other, QStringLiteral("de_DE"))
    } << QStringList { QStringLiteral("language file:///p/other.qml de_DE") };
    // An empty context stands for the active url, here other.qml from the Load before, and an
    // empty locale for the default one.
    QTest::newRow("language with empty context and locale")
        << QByteArrayList { packet(Load, other), packet(Language, QUrl(), QString()) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("language file:///p/other.qml ") + defaultLocale };
    // Cut short, any other kind is acted on with what did read.
    QTest::newRow("language cut short")
        << QByteArrayList { packet(Language, other, QStringLiteral("de_DE")).chopped(1) }
        << QStringList { QStringLiteral("language file:///p/other.qml ") + defaultLocale };
    // The length announces 28 bytes for the 14 characters and 27 are left. A string is read whole
    // or not at all, so the signal carries an empty name, not a shortened one.
    QTest::newRow("error cut short")
        << QByteArrayList { packet(Error, QStringLiteral("/p/missing.qml")).chopped(1) }
        << QStringList { QStringLiteral("error ") };
    // The url in a Language packet is used for that signal alone; the last Load still replays
    // other.qml. The bare "fr" comes out as fr_FR because QLocale fills in the territory.
    QTest::newRow("language does not change the active url")
        << QByteArrayList { packet(Load, other),
                            packet(Language, QUrl::fromLocalFile(homeQml), QStringLiteral("fr")),
                            packet(Load) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("language file:///home/u/main.qml fr_FR"),
                         QStringLiteral("load file:///p/other.qml") };
    // Request is a kind the service itself sends, as senders() shows, so receiving one is answered
    // with an error.
    QTest::newRow("request is invalid")
        << QByteArrayList { packet(Request, QStringLiteral("/p")) } << invalid(Request);
    QTest::newRow("fps is invalid") << QByteArrayList { packet(Fps) } << invalid(Fps);
    QTest::newRow("10 is invalid") << QByteArrayList { packet(10) } << invalid(10);
    QTest::newRow("0xFF is invalid") << QByteArrayList { QByteArray(1, char(0xff)) } << invalid(-1);
    // Neither known flags, none, every bit set nor a missing field draws an answer, so a client
    // cannot wait for a confirmation.
    QTest::newRow("subscribe answers nothing")
        << QByteArrayList { packet(Subscribe, quint32(ConsoleMessages | SceneShownReports)),
                            packet(Subscribe, quint32(0)), packet(Subscribe, quint32(0xffffffff)),
                            packet(Subscribe) }
        << QStringList();
    QTest::newRow("console message is invalid")
        << QByteArrayList { packet(ConsoleMessage) } << invalid(ConsoleMessage);
    QTest::newRow("scene shown is invalid")
        << QByteArrayList { packet(SceneShown) } << invalid(SceneShown);
    // The requests of a script; a cut-short input is dropped: it would click elsewhere.
    QTest::newRow("screenshot, inspect, input, banner")
        << QByteArrayList { packet(Screenshot, quint32(1)),
                            packet(Inspect, quint32(2), qint32(3),
                                   QStringList { QStringLiteral("text") }),
                            packet(Input, quint32(4), quint8(ClickAt), 1.5, 2.0, QString()),
                            packet(Banner, true, QStringLiteral("a.qml:3"), QStringLiteral("x")) }
        << QStringList { QStringLiteral("screenshot 1"), QStringLiteral("inspect 2 3 [text]"),
                         QStringLiteral("input 4 0 1.5,2 "), QStringLiteral("banner 1 a.qml:3 x") };
    // Missing numbers read as 0 and missing strings as empty, hence the two spaces after "banner
    // 1". The Input has x but no y and leaves no line, so four packets give three events.
    QTest::newRow("requests cut short")
        << QByteArrayList { packet(Screenshot), packet(Inspect, quint32(2)),
                            packet(Input, quint32(4), quint8(ClickAt), 1.5), packet(Banner, true) }
        << QStringList { QStringLiteral("screenshot 0"), QStringLiteral("inspect 2 0 []"),
                         QStringLiteral("banner 1  ") };
    QTest::newRow("answers are invalid") << QByteArrayList {
        packet(ScreenshotTaken), packet(Tree), packet(InputDone), packet(SceneGeneration)
    } << (invalid(ScreenshotTaken) + invalid(Tree) + invalid(InputDone) + invalid(SceneGeneration));
}

void tst_QLumarinServiceImpl::decoding()
{
    QFETCH(QByteArrayList, packets);
    QFETCH(QStringList, events);

    QLumarinServiceImpl service;
    record(&service);
    // The events are compared with no event loop in between, so a row passes only if the service
    // emits its signals inside messageReceived.
    for (const QByteArray &bytes : packets)
        service.messageReceived(bytes);
    // This process announces no QML engine: the scene handler answers loads and reruns so.
    m_events.removeAll(QStringLiteral("sent to Lumarin: 3 No QML engines found."));
    m_events.removeAll(QStringLiteral("sent to Lumarin: 3 Component is not ready."));
    QCOMPARE(m_events, events);
}

void tst_QLumarinServiceImpl::senders_data()
{
    // Selects the call in the switch of senders(): 0 for sendRequest, 1 for sendError, anything
    // else for sendFps.
    QTest::addColumn<int>("sender");
    QTest::addColumn<QByteArray>("bytes");

    // Kind 02, then the length in bytes, not characters, then big-endian UTF-16: "/a" is two
    // characters, so 4 and 002f 0061. fromHex skips the spaces.
    QTest::newRow("request") << 0 << QByteArray::fromHex("02 00000004 002f0061");
    QTest::newRow("error") << 1 << QByteArray::fromHex("03 00000002 0078");
    // Eight 16-bit numbers follow the kind in the order of FpsInfo. The values 1 to 8 all differ,
    // so two swapped fields would show.
    QTest::newRow("fps") << 2 << QByteArray::fromHex("08 0001 0002 0003 0004 0005 0006 0007 0008");
}

void tst_QLumarinServiceImpl::senders()
{
    QFETCH(int, sender);
    QFETCH(QByteArray, bytes);

    QLumarinServiceImpl service;
    // The senders emit within the call, so the spy can be read straight after the switch.
    QSignalSpy sent(&service, &QQmlDebugService::messageToClient);
    switch (sender) {
    case 0:
        service.sendRequest(QStringLiteral("/a"));
        break;
    case 1:
        service.sendError(QStringLiteral("x"));
        break;
    default:
        service.sendFps(FpsInfo { 1, 2, 3, 4, 5, 6, 7, 8 });
        break;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("Lumarin"));
    QCOMPARE(sent.at(0).at(1).toByteArray(), bytes);
}

void tst_QLumarinServiceImpl::sendersFromTwoThreads()
{
    QLumarinServiceImpl service;
    // Guards sent, which both threads append to through the slot below.
    std::mutex mutex;
    QByteArrayList sent;
    // The slot must run in the emitting thread. An automatic connection would queue the calls for
    // this thread, which sits in join() and runs no event loop, and sent would still be empty at
    // the comparison.
    connect(
        &service, &QQmlDebugService::messageToClient, this,
        [&](const QString &, const QByteArray &message) {
            std::lock_guard<std::mutex> lock(mutex);
            sent.append(message);
        },
        Qt::DirectConnection);
    const int rounds = 2000;
    std::thread requests([&] {
        for (int i = 0; i < rounds; ++i)
            service.sendRequest(QStringLiteral("/a"));
    });
    std::thread errors([&] {
        for (int i = 0; i < rounds; ++i)
            service.sendError(QStringLiteral("x"));
    });
    // Once both threads have ended nothing else touches sent, so the checks below need no lock.
    requests.join();
    errors.join();

    // The total alone would miss packets whose bytes got mixed up between the threads; the two
    // counts match whole packets, 2000 of each out of 4000.
    QCOMPARE(sent.size(), 2 * rounds);
    QCOMPARE(sent.count(QByteArray::fromHex("02 00000004 002f0061")), rounds);
    QCOMPARE(sent.count(QByteArray::fromHex("03 00000002 0078")), rounds);
}

void tst_QLumarinServiceImpl::engines()
{
    QLumarinServiceImpl service;
    QSignalSpy attached(&service, &QQmlDebugService::attachedToEngine);
    QSignalSpy detached(&service, &QQmlDebugService::detachedFromEngine);
    QJSEngine plain;
    QQmlEngine qml;
    // The cast gives both list elements one type, which the initializer list needs; a QQmlEngine
    // is a QJSEngine.
    for (QJSEngine *engine : { &plain, static_cast<QJSEngine *>(&qml) }) {
        service.engineAboutToBeAdded(engine);
        // takeFirst also removes the entry, so the empty spies at the end prove that no call
        // emitted twice.
        QCOMPARE(attached.takeFirst().at(0).value<QJSEngine *>(), engine);
        service.engineAboutToBeRemoved(engine);
        QCOMPARE(detached.takeFirst().at(0).value<QJSEngine *>(), engine);
    }
    QVERIFY(attached.isEmpty());
    QVERIFY(detached.isEmpty());
}

void tst_QLumarinServiceImpl::anyBytesAnswerAtMostOneError()
{
    QLumarinServiceImpl service;
    // A damaged Subscribe may ask for the extension's packets, which its own thread sends.
    std::mutex mutex;
    // Shared with the slot, which may run in another thread, so it is read and reset under the
    // mutex.
    int errors = 0;
    connect(
        &service, &QQmlDebugService::messageToClient, this,
        [&](const QString &, const QByteArray &message) {
            std::lock_guard<std::mutex> lock(mutex);
            // Adds 1 for an Error packet and 0 for other kinds, which a damaged Subscribe may have
            // switched on.
            errors += message.startsWith(char(QLumarinProtocol::Error));
        },
        Qt::DirectConnection);
    // The fixed seed repeats the same packets in each run, so a failure can be reproduced; the
    // check below also prints the bytes in hex.
    QRandomGenerator random(20261220);
    for (int i = 0; i < 5000; ++i) {
        // Lengths run from 0 to 47, so empty packets and bare kind bytes occur as well as packets
        // with room for several fields.
        QByteArray bytes(int(random.bounded(48)), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        // Mostly the kinds that carry fields, so their decoding sees the damage.
        if (!bytes.isEmpty() && random.bounded(4) != 0)
            bytes[0] = char(random.bounded(11));
        service.messageReceived(bytes);
        // Locked only after messageReceived has returned: the slot takes the same mutex on this
        // thread during the call, and std::mutex cannot be locked twice.
        std::lock_guard<std::mutex> lock(mutex);
        QVERIFY2(errors <= 1, bytes.toHex().constData());
        errors = 0;
    }
}

namespace {

// Every packet a service writes, from any thread.
class QLumarinPacketLog : public QObject
{
public:
    // The direct connection stores a packet in the thread that emits it, so the log fills without
    // an event loop. The service must already exist.
    explicit QLumarinPacketLog(QLumarinServiceImpl *service)
    {
        connect(
            service, &QQmlDebugService::messageToClient, this,
            [this](const QString &, const QByteArray &message) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_packets.append(message);
            },
            Qt::DirectConnection);
    }
    // Hands over the packets and empties the log under one lock, so a packet arriving meanwhile is
    // found by the next call and neither lost nor seen twice.
    QByteArrayList take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_packets, {});
    }
    // Lets a waiting test poll for a number of packets without consuming them.
    int size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets.size();
    }

private:
    std::mutex m_mutex;
    QByteArrayList m_packets;
};

struct Console
{
    // The fields stand in wire order, because consoleMessages() fills them by position. Moving one
    // would put a value in the wrong field or stop the code from compiling.
    quint8 type = 0;
    QString category, text, file;
    qint32 line = 0, column = 0;
    quint32 dropped = 0;
};

QList<Console> consoleMessages(const QByteArrayList &packets)
{
    QList<Console> messages;
    for (const QByteArray &bytes : packets) {
        // Packets that do not decode as a ConsoleMessage are skipped. std::apply spreads the
        // decoded tuple over the braces of Console in order.
        if (const auto fields
            = decode<ConsoleMessage>(QQmlDebugConnector::dataStreamVersion(), bytes))
            messages.append(
                std::apply([](auto... field) { return Console { field... }; }, *fields));
    }
    return messages;
}

// What the handler before ours got; the process's default handler stays quiet meanwhile.
QStringList s_printed;
// Any thread may log, and a message handler runs in the thread that does.
std::mutex s_printedMutex;
void capture(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> lock(s_printedMutex);
    s_printed.append(text);
}
// Stores a marked copy and passes nothing on; chaining is left to the handler that calls it.
void later(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    capture(type, context, QStringLiteral("later: ") + text);
}
// Returns what was captured since the previous call and clears it, so a check sees its own
// messages only.
QStringList printed()
{
    std::lock_guard<std::mutex> lock(s_printedMutex);
    return std::exchange(s_printed, {});
}

// A service subscribed to the application's messages, above the capturing handler.
struct SubscribedToMessages
{
    // Members are initialized in declaration order: capture is in place before the service exists,
    // and the Subscribe in the body comes last. The service's handler therefore finds capture
    // below it and passes messages on to it.
    SubscribedToMessages() : before(qInstallMessageHandler(capture)), log(&service)
    {
        service.messageReceived(packet(Subscribe, quint32(ConsoleMessages)));
        printed(); // what an earlier test left
    }
    // This runs before the members are destroyed, so the original handler is back in place
    // whatever handler the test left on top.
    ~SubscribedToMessages() { qInstallMessageHandler(before); }

    QtMessageHandler before;
    QLumarinServiceImpl service;
    QLumarinPacketLog log;
};

} // namespace

void tst_QLumarinServiceImpl::extensionOnlyWhileSubscribed()
{
    QLumarinServiceImpl service;
    QLumarinPacketLog log(&service);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/a"));
    const QByteArray shown = QByteArray::fromHex("0d 00000009 66696c653a2f2f2f61 01 "
                                                 "0000000000000007 01");
    // Both senders are called each time, so a step shows what its flags hold back as well as what
    // they let out.
    const auto sendBoth = [&] {
        service.sendSceneShown(url, true, 7, QLumarinProtocol::Load);
        QLumarinConsoleEntry entry;
        entry.text = QStringLiteral("x");
        service.sendConsoleMessage(entry);
    };

    sendBoth();
    QCOMPARE(log.take(), QByteArrayList());
    service.messageReceived(packet(Subscribe, quint32(SceneShownReports)));
    QCOMPARE(service.subscription().flags(), quint32(SceneShownReports));
    sendBoth();
    QCOMPARE(log.take(), QByteArrayList { shown });
    // What the load compiled follows only for a client that asked to reload what changed; no
    // load ran here, so the handler's default: everything.
    service.messageReceived(packet(Subscribe, quint32(SceneShownReports | ReloadChanges)));
    sendBoth();
    // The extra field is a single byte at the very end; the packet is otherwise the same as
    // without ReloadChanges.
    QCOMPARE(log.take(), QByteArrayList { shown + QByteArray::fromHex("00") });
    // With 0x20 the scene's generation (no scene yet: 0) goes just before its report.
    service.messageReceived(packet(Subscribe, quint32(SceneShownReports | SceneGenerations)));
    sendBoth();
    // The generation is a packet of its own, kind 16 and a 64-bit 0, and the report after it keeps
    // its plain form.
    QCOMPARE(log.take(), QByteArrayList({ QByteArray::fromHex("16 0000000000000000"), shown }));
    // A later Subscribe replaces the flags; unknown bits are kept but mean nothing.
    service.messageReceived(packet(Subscribe, quint32(0x80000000 | ConsoleMessages)));
    sendBoth();
    // After kind 0c come type, category, text, file, line, column and the dropped count. The empty
    // strings have length 0, not the ffffffff that QDataStream writes for a null string.
    // SceneShown is absent because the new flags no longer contain it.
    QCOMPARE(log.take(),
             QByteArrayList { QByteArray::fromHex("0c 00 00000000 00000002 0078 00000000 "
                                                  "00000000 00000000 00000000") });
    // The subscription ends with the connection.
    service.messageReceived(packet(Subscribe, quint32(ConsoleMessages | SceneShownReports)));
    // No Subscribe is sent here: the change of state alone must clear the flags, or the next
    // client would get packets it did not ask for.
    service.stateChanged(QQmlDebugService::Unavailable);
    QCOMPARE(service.subscription().flags(), 0u);
    sendBoth();
    QCOMPARE(log.take(), QByteArrayList());
}

// StateKept goes out only while 0x4 is subscribed; what starts kept state afresh (the
// handler forgets its snapshot when the generation moves): ClearCache, a Subscribe that switches
// 0x4 on or off, the end of the connection; not a Subscribe that keeps it.
void tst_QLumarinServiceImpl::keptStateOnlyWhileSubscribed()
{
    QLumarinServiceImpl service;
    QLumarinPacketLog log(&service);
    // Kind 0e and then the two arguments, 4 and 1, as 32-bit numbers.
    const QByteArray kept = QByteArray::fromHex("0e 00000004 00000001");
    const auto generation = [&service] { return service.subscription().keptStateGeneration(); };
    quint32 last = generation();
    // Compares with the generation seen by the previous call and then remembers the new one. It
    // must be called once after each step of interest; a skipped call would blame a move on a
    // later step.
    const auto moved = [&]() {
        const bool moved = generation() != last;
        last = generation();
        return moved;
    };

    service.sendStateKept(4, 1);
    // A subscription without KeepState neither lets StateKept out nor moves the generation.
    service.messageReceived(packet(Subscribe, quint32(SceneShownReports)));
    service.sendStateKept(4, 1);
    QCOMPARE(log.take(), QByteArrayList());
    QVERIFY(!moved());

    service.messageReceived(packet(Subscribe, quint32(KeepState)));
    QVERIFY(moved());
    service.sendStateKept(4, 1);
    QCOMPARE(log.take(), QByteArrayList { kept });
    // KeepState was set before and stays set, so adding another flag must not make the kept state
    // start afresh.
    service.messageReceived(packet(Subscribe, quint32(SceneShownReports | KeepState)));
    QVERIFY(!moved());
    service.messageReceived(packet(ClearCache));
    QVERIFY(moved());
    service.messageReceived(packet(Subscribe, quint32(SceneShownReports)));
    QVERIFY(moved());
    service.messageReceived(packet(Subscribe, quint32(KeepState)));
    QVERIFY(moved());
    // KeepState is still subscribed at this point, so the end of the connection both moves the
    // generation and stops the packets, as the last two checks show.
    service.stateChanged(QQmlDebugService::Unavailable);
    QVERIFY(moved());
    service.sendStateKept(4, 1);
    QCOMPARE(log.take(), QByteArrayList());
}

void tst_QLumarinServiceImpl::consoleMessagesFromAnyThread()
{
    {
        const QtMessageHandler before = qInstallMessageHandler(capture);
        QLumarinServiceImpl service;
        qDebug("not subscribed yet");
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave capture installed for later tests.
        qInstallMessageHandler(before);
        QCOMPARE(printed(), QStringList { QStringLiteral("not subscribed yet") });
    }
    SubscribedToMessages subscribed;
    QLumarinServiceImpl &service = subscribed.service;
    QLumarinPacketLog &log = subscribed.log;
    {
        // As the engine reports a warning where the build fills in no context.
        QMessageLogger(nullptr, 0, nullptr).warning("file:///p/main.qml:74:55: Unable to assign");
        // Joined at once, so the worker's message is sure to come second and the checks can go by
        // position.
        std::thread([] { qCritical("from a worker"); }).join();
        {
            // As while a packet is being written: printed, not sent.
            QLumarinConsoleForwarder::SendingScope sending;
            qWarning("while sending");
        }
        // Sending happens on another thread, so the test waits for the packets. It polls the size
        // alone, which leaves them in the log for take().
        QVERIFY(QTest::qWaitFor([&] { return log.size() == 2; }, 5000));
        const QList<Console> messages = consoleMessages(log.take());
        QCOMPARE(messages.at(0).type, quint8(QtWarningMsg));
        QCOMPARE(messages.at(0).category, QStringLiteral("default"));
        QCOMPARE(messages.at(0).text, QStringLiteral("file:///p/main.qml:74:55: Unable to assign"));
        QCOMPARE(messages.at(0).file, QStringLiteral("file:///p/main.qml"));
        QCOMPARE(messages.at(0).line, 74);
        QCOMPARE(messages.at(0).column, 55);
        QCOMPARE(messages.at(1).type, quint8(QtCriticalMsg));
        QCOMPARE(messages.at(1).text, QStringLiteral("from a worker"));
        // The handler below receives the messages in call order, including the one that was held
        // back from the client.
        QCOMPARE(printed(),
                 QStringList({ QStringLiteral("file:///p/main.qml:74:55: Unable to assign"),
                               QStringLiteral("from a worker"), QStringLiteral("while sending") }));

        // Unsubscribing puts the handler before back.
        service.messageReceived(packet(Subscribe, quint32(0)));
        // qInstallMessageHandler returns the handler it replaces. Getting capture back means the
        // service's handler is gone, and installing capture over itself changes nothing.
        QVERIFY(qInstallMessageHandler(capture) == &capture);
        qDebug("after");
        // Gives the sending thread time to write a packet, since the check that follows is for the
        // absence of one.
        QTest::qWait(50);
        QCOMPARE(log.take(), QByteArrayList());
        QCOMPARE(printed(), QStringList { QStringLiteral("after") });
    }
}

void tst_QLumarinServiceImpl::consoleHandlerLeavesALaterHandlerInPlace()
{
    SubscribedToMessages subscribed;
    QLumarinServiceImpl &service = subscribed.service;
    QLumarinPacketLog &log = subscribed.log;
    {
        // A handler that chains to the one it found, as a well-behaved one does.
        static QtMessageHandler ours = nullptr;
        // A message handler is a plain function pointer, so the lambda cannot capture; it reaches
        // the handler it found through the static ours. It records its own line first, which puts
        // "later: one" before "one".
        ours = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                later(type, context, text);
                ours(type, context, text);
            });
        service.messageReceived(packet(Subscribe, quint32(0)));
        qDebug("one");
        // Taking ours out would have taken the later one out too: both still see messages.
        QCOMPARE(printed(), QStringList({ QStringLiteral("later: one"), QStringLiteral("one") }));
        // Subscribing again goes on through the handler that stayed in the chain.
        service.messageReceived(packet(Subscribe, quint32(ConsoleMessages)));
        qDebug("two");
        // Exactly one packet and one plain "two" also show that subscribing again did not put a
        // second copy of the handler into the chain, which would have doubled them.
        QVERIFY(QTest::qWaitFor([&] { return log.size() == 1; }, 5000));
        QCOMPARE(consoleMessages(log.take()).at(0).text, QStringLiteral("two"));
        QCOMPARE(printed(), QStringList({ QStringLiteral("later: two"), QStringLiteral("two") }));
        // The later handler goes, putting back what it found: ours is on top again and leaves
        // with the subscription.
        qInstallMessageHandler(ours);
        service.messageReceived(packet(Subscribe, quint32(0)));
        // Here capture is on top after unsubscribing, unlike the first time, when the later
        // handler still covered the service's one.
        QVERIFY(qInstallMessageHandler(capture) == &capture);
    }
}

void tst_QLumarinServiceImpl::consoleFloodIsBounded()
{
    SubscribedToMessages subscribed;
    QLumarinPacketLog &log = subscribed.log;
    {
        const int flood = 100000;
        QElapsedTimer loop;
        loop.start();
        for (int i = 0; i < flood; ++i)
            qDebug("flood %d", i);
        // The limit applies to sending alone: the handler below still gets the full 100000
        // messages.
        QCOMPARE(printed().size(), flood);
        // Everything is either sent or counted, and the count comes even when nothing follows.
        quint64 sent = 0;
        quint64 dropped = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // take() empties the log, so repeated polls add to the sums without counting a
                // packet twice.
                for (const Console &m : consoleMessages(log.take())) {
                    // A packet with null text carries nothing but a count of dropped messages and
                    // adds 0 here; one with text adds 1 and may bring a count too.
                    sent += !m.text.isNull();
                    dropped += m.dropped;
                }
                // Demands the exact total: a lost message would keep the sum below 100000 until
                // the wait runs out, and one both sent and counted would push it past.
                return sent + dropped == quint64(flood);
            },
            5000));
        // No more than the burst and what the rate let through while the loop ran.
        const quint64 allowed = quint64(QLumarinConsoleForwarder::s_burst)
            + quint64(QLumarinConsoleForwarder::s_ratePerSecond) * quint64(loop.elapsed() + 1)
                / 1000;
        // The limit is the burst plus the rate times the elapsed milliseconds over 1000, so after
        // two seconds the burst plus twice s_ratePerSecond. elapsed() cuts off part of a
        // millisecond, hence the +1, and it is read after the wait, so packets sent meanwhile are
        // covered.
        QVERIFY2(sent <= allowed, QByteArray::number(sent));
        // The lower bound keeps the test from passing when the messages are merely counted and
        // none is sent.
        QVERIFY(sent >= quint64(QLumarinConsoleForwarder::s_burst));
    }
}

void tst_QLumarinServiceImpl::locate_data()
{
    // The first three columns are the input, the last three the expected place; 0 stands for an
    // unknown line or column.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("contextFile");
    QTest::addColumn<int>("contextLine");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    const QString main = QStringLiteral("file:///p/main.qml");
    QTest::newRow("console.log: the context")
        << QStringLiteral("hello") << main << 3 << main << 3 << 0;
    QTest::newRow("warning: the column from the text")
        << QStringLiteral("file:///p/main.qml:74:55: Unable to assign") << main << 74 << main << 74
        << 55;
    // b.qml:2 is not main.qml:9, so the column 1 from the text would point to a wrong spot and the
    // result stays 0.
    QTest::newRow("the text names another place: the context wins")
        << QStringLiteral("file:///p/b.qml:2:1: x") << main << 9 << main << 9 << 0;
    // The colon of the qrc scheme is not the separator before the line number, and with no second
    // number after the 12 the column stays 0.
    QTest::newRow("no context: the text")
        << QStringLiteral("qrc:/a/b.qml:12: ReferenceError: x is not defined") << QString() << 0
        << QStringLiteral("qrc:/a/b.qml") << 12 << 0;
    QTest::newRow("no context: a path") << QStringLiteral("/p/lib.js:2:7: y") << QString() << 0
                                        << QStringLiteral("/p/lib.js") << 2 << 7;
    // "QQmlImports: 12:" has a name and a number but is no path or url, so file, line and column
    // stay unset.
    QTest::newRow("nothing names a file")
        << QStringLiteral("QQmlImports: 12: x") << QString() << 0 << QString() << 0 << 0;
}

void tst_QLumarinServiceImpl::locate()
{
    QFETCH(QString, text);
    QFETCH(QString, contextFile);
    QFETCH(int, contextLine);
    QLumarinConsoleEntry entry;
    entry.text = text;
    // Reads the text already in the entry and writes the place into the same entry, so the text
    // has to be set first.
    QLumarinConsoleForwarder::locate(&entry, contextFile, contextLine);
    QTEST(entry.file, "file");
    // QTEST compares with the table column of that name and needs the same type on both sides,
    // hence the int casts.
    QTEST(int(entry.line), "line");
    QTEST(int(entry.column), "column");
}

// The Q_OBJECT class is defined in a .cpp file, so its moc code has to be included after it, as
// the last line does.
QTEST_MAIN(tst_QLumarinServiceImpl)

#include "tst_qlumarinserviceimpl.moc"
