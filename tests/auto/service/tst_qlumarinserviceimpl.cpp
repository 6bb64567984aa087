#include "service/qlumarinserviceimpl.h"

#include <QtCore/qrandom.h>
#include <QtCore/qstandardpaths.h>
#include <QtQml/qjsengine.h>
#include <QtQml/qqmlengine.h>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>
#include <private/qqmldebugconnector_p.h>

#include <mutex>
#include <thread>

// The service's protocol in-process: raw packets into messageReceived, signals and written
// packets out.
class tst_QLumarinServiceImpl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void decoding_data();
    void decoding();
    void senders_data();
    void senders();
    void sendersFromTwoThreads();
    void engines();
    void anyBytesAnswerAtMostOneError();

private:
    void record(QLumarinServiceImpl *service);
    QStringList m_events;
};

namespace {

// Any kind byte with any fields, so that packets off the schema can be made too.
template<typename... Fields> QByteArray packet(qint8 kind, const Fields &...fields)
{
    return QLumarinProtocol::encodeFields(QQmlDebugConnector::dataStreamVersion(), kind, fields...);
}

QString bytesText(const QByteArray &bytes)
{
    return QStringLiteral("bytes:") + QString::fromLatin1(bytes.toHex());
}

QString zoomText(double factor)
{
    return QStringLiteral("zoom ") + QString::number(factor, 'g', 17);
}

} // namespace

void tst_QLumarinServiceImpl::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<QJSEngine *>();
}

// Every signal and every written packet of the service, in order, as one line of text.
void tst_QLumarinServiceImpl::record(QLumarinServiceImpl *service)
{
    m_events.clear();
    const auto add = [this](const QString &event) { m_events.append(event); };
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
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QStringList>("events");

    const QString homeQml = QStringLiteral("/home/u/main.qml");
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/p/other.qml"));
    const QString defaultLocale = QLocale().name();
    const auto invalid = [](int kind) {
        return QStringList { QStringLiteral("sent to Lumarin: 3 Invalid command: %1").arg(kind) };
    };

    QTest::newRow("file") << QByteArrayList { packet(0, QStringLiteral("/p/a.js"),
                                                     QByteArray("x=1")) }
                          << QStringList { QStringLiteral("file /p/a.js bytes:783d31") };
    // A File or Directory cut short is dropped: stored, it would be served as the real one.
    QTest::newRow("empty packet is dropped") << QByteArrayList { QByteArray() } << QStringList {};
    QTest::newRow("file without contents is dropped")
        << QByteArrayList { packet(0, QStringLiteral("/p/a.js")) } << QStringList {};
    QTest::newRow("file with its contents cut short is dropped")
        << QByteArrayList { packet(0, QStringLiteral("/p/a.js"), QByteArray("x=1")).chopped(1) }
        << QStringList {};
    QTest::newRow("qml file cut short loads nothing")
        << QByteArrayList { packet(0, homeQml, QByteArray("A")).chopped(1), packet(1) }
        << QStringList { QStringLiteral("load ") };
    QTest::newRow("first resource qml loads")
        << QByteArrayList { packet(0, QStringLiteral(":/app/main.qml"), QByteArray("A")),
                            packet(0, QStringLiteral(":/app/other.qml"), QByteArray("B")) }
        << QStringList { QStringLiteral("file :/app/main.qml bytes:41"),
                         QStringLiteral("load qrc:/app/main.qml"),
                         QStringLiteral("file :/app/other.qml bytes:42") };
    QTest::newRow("first local qml loads")
        << QByteArrayList { packet(0, homeQml, QByteArray("A")) }
        << QStringList { QStringLiteral("file /home/u/main.qml bytes:41"),
                         QStringLiteral("load file:///home/u/main.qml") };
    QTest::newRow("upper-case suffix does not load")
        << QByteArrayList { packet(0, QStringLiteral("/p/MAIN.QML"), QByteArray("A")),
                            packet(1, QUrl()) }
        << QStringList { QStringLiteral("file /p/MAIN.QML bytes:41"), QStringLiteral("load ") };
    QTest::newRow("qml file after a load does not load")
        << QByteArrayList { packet(1, other), packet(0, homeQml, QByteArray("A")) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("file /home/u/main.qml bytes:41") };
    QTest::newRow("load, then empty load replays")
        << QByteArrayList { packet(1, other), packet(1, QUrl()), packet(1) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("load file:///p/other.qml") };
    QTest::newRow("empty load before any url")
        << QByteArrayList { packet(1, QUrl()) } << QStringList { QStringLiteral("load ") };
    QTest::newRow("later load replaces the active url")
        << QByteArrayList { packet(0, homeQml, QByteArray("A")), packet(1, other), packet(1) }
        << QStringList { QStringLiteral("file /home/u/main.qml bytes:41"),
                         QStringLiteral("load file:///home/u/main.qml"),
                         QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("load file:///p/other.qml") };
    QTest::newRow("error") << QByteArrayList { packet(3, QStringLiteral("/p/missing.qml")) }
                           << QStringList { QStringLiteral("error /p/missing.qml") };
    QTest::newRow("rerun with trailing bytes")
        << QByteArrayList { packet(4, QStringLiteral("ignored")) }
        << QStringList { QStringLiteral("rerun") };
    QTest::newRow("directory") << QByteArrayList { packet(
        5, QStringLiteral("/p"), QStringList { QStringLiteral("a.qml"), QStringLiteral("b") }) }
                               << QStringList { QStringLiteral("directory /p [a.qml,b]") };
    QTest::newRow("directory with a broken list is dropped")
        << QByteArrayList { packet(5, QStringLiteral("/p"), quint32(2), QStringLiteral("a")) }
        << QStringList {};
    QTest::newRow("directory with a huge count is dropped")
        << QByteArrayList { packet(5, QStringLiteral("/p"), quint32(0x7ffffff0)),
                            packet(5, QStringLiteral("/p"), quint32(0xffffffff)) }
        << QStringList {};
    QTest::newRow("directory without entries is dropped")
        << QByteArrayList { packet(5, QStringLiteral("/p")) } << QStringList {};
    QTest::newRow("clear cache") << QByteArrayList { packet(6) }
                                 << QStringList { QStringLiteral("clearCache") };
    QTest::newRow("zoom 1.5") << QByteArrayList { packet(7, 1.5) } << QStringList { zoomText(1.5) };
    QTest::newRow("zoom narrowed to float")
        << QByteArrayList { packet(7, 0.1) } << QStringList { zoomText(double(0.1f)) };
    QTest::newRow("zoom without factor")
        << QByteArrayList { packet(7) } << QStringList { zoomText(0) };
    QTest::newRow("language") << QByteArrayList {
        packet(9, other, QStringLiteral("de_DE"))
    } << QStringList { QStringLiteral("language file:///p/other.qml de_DE") };
    QTest::newRow("language with empty context and locale")
        << QByteArrayList { packet(1, other), packet(9, QUrl(), QString()) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("language file:///p/other.qml ") + defaultLocale };
    QTest::newRow("language does not change the active url")
        << QByteArrayList { packet(1, other),
                            packet(9, QUrl::fromLocalFile(homeQml), QStringLiteral("fr")),
                            packet(1) }
        << QStringList { QStringLiteral("load file:///p/other.qml"),
                         QStringLiteral("language file:///home/u/main.qml fr_FR"),
                         QStringLiteral("load file:///p/other.qml") };
    QTest::newRow("request is invalid")
        << QByteArrayList { packet(2, QStringLiteral("/p")) } << invalid(2);
    QTest::newRow("fps is invalid") << QByteArrayList { packet(8) } << invalid(8);
    QTest::newRow("10 is invalid") << QByteArrayList { packet(10) } << invalid(10);
    QTest::newRow("0xFF is invalid") << QByteArrayList { QByteArray(1, char(0xff)) } << invalid(-1);
}

void tst_QLumarinServiceImpl::decoding()
{
    QFETCH(QByteArrayList, packets);
    QFETCH(QStringList, events);

    QLumarinServiceImpl service;
    record(&service);
    for (const QByteArray &bytes : packets)
        service.messageReceived(bytes);
    // This process announces no QML engine: the scene handler answers loads and reruns so.
    m_events.removeAll(QStringLiteral("sent to Lumarin: 3 No QML engines found."));
    m_events.removeAll(QStringLiteral("sent to Lumarin: 3 Component is not ready."));
    QCOMPARE(m_events, events);
}

void tst_QLumarinServiceImpl::senders_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("request") << 0 << QByteArray::fromHex("02 00000004 002f0061");
    QTest::newRow("error") << 1 << QByteArray::fromHex("03 00000002 0078");
    QTest::newRow("fps") << 2 << QByteArray::fromHex("08 0001 0002 0003 0004 0005 0006 0007 0008");
}

void tst_QLumarinServiceImpl::senders()
{
    QFETCH(int, sender);
    QFETCH(QByteArray, bytes);

    QLumarinServiceImpl service;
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
    std::mutex mutex;
    QByteArrayList sent;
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
    requests.join();
    errors.join();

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
    for (QJSEngine *engine : { &plain, static_cast<QJSEngine *>(&qml) }) {
        service.engineAboutToBeAdded(engine);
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
    QSignalSpy sent(&service, &QQmlDebugService::messageToClient);
    QRandomGenerator random(20261220);
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes(int(random.bounded(48)), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        // Mostly the kinds that carry fields, so their decoding sees the damage.
        if (!bytes.isEmpty() && random.bounded(4) != 0)
            bytes[0] = char(random.bounded(11));
        service.messageReceived(bytes);
        QVERIFY2(sent.size() <= 1, bytes.toHex().constData());
        sent.clear();
    }
}

QTEST_MAIN(tst_QLumarinServiceImpl)

#include "tst_qlumarinserviceimpl.moc"
