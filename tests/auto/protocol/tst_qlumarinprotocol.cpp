/*
 * Compares encoded packets with expected bytes, then reads packets that are complete, cut short or
 * labelled as another kind. The encoding rows mostly come from add(), which runs an encoder at two
 * stream versions, while the round trip builds its packets from one sample value per field type.
 * Message kinds are template arguments, so tests that start from a kind number go through withKind
 * to get a compile-time constant. The slots share no state, but a field type new to the protocol
 * needs its own sample before the round trip can be built.
 */
#include <qlumarinprotocol.h>

#include <QtCore/qdatastream.h>
#include <QtTest/qtest.h>

#include <functional>

// The wire format on its own: what the one encoder writes, against bytes written out by hand,
// and what the readers make of damaged input.
class tst_QLumarinProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encoding_data();
    void encoding();
    void readStringList_data();
    void readStringList();
    void readFps_data();
    void readFps();
    void decoding_data();
    void decoding();
    void withKind();
};

using namespace QLumarinProtocol;

namespace {

QList<int> fields(const FpsInfo &info)
{
    // The order is the wire order, sync before render. As a list of int the values can be compared
    // in one QCOMPARE, and 65535 still fits.
    return { info.syncCount,   info.syncShortestMs,   info.syncLongestMs,   info.syncSumMs,
             info.renderCount, info.renderShortestMs, info.renderLongestMs, info.renderSumMs };
}

// One row per stream version: the debug connector starts at Qt_4_7 and may agree on a later one
// with the client, and the bytes must not depend on it.
void add(const char *name, const char *hex, const std::function<QByteArray(int)> &encodeAt)
{
    // Both rows expect the same bytes, and the version in the row name tells which one failed. The
    // encoder runs right here, before add() returns, so the callers' lambdas may capture locals by
    // reference. fromHex skips the spaces, which merely group the fields.
    for (int version : { int(QDataStream::Qt_4_7), int(QDataStream::Qt_DefaultCompiledVersion) })
        QTest::addRow("%s, version %d", name, version)
            << encodeAt(version) << QByteArray::fromHex(hex);
}

// A value of each field type that encodes to more than its smallest form.
template<typename Field> Field sample();
template<> QString sample<QString>()
{
    return QStringLiteral("/a");
}
template<> QByteArray sample<QByteArray>()
{
    return QByteArray("x=1");
}
template<> QUrl sample<QUrl>()
{
    return QUrl::fromLocalFile(QStringLiteral("/a"));
}
template<> QStringList sample<QStringList>()
{
    return { QStringLiteral("a.qml"), QStringLiteral("b") };
}
template<> float sample<float>()
{
    // 1.5 is exact in binary, so it survives being written as a 4-byte float or an 8-byte double.
    return 1.5f;
}
template<> FpsInfo sample<FpsInfo>()
{
    // Eight different values, so that two swapped fields change the bytes.
    return { 1, 2, 3, 4, 5, 6, 7, 8 };
}
template<> bool sample<bool>()
{
    return true;
}
template<> qint8 sample<qint8>()
{
    // Negative, so that a lost sign shows; the qint32 sample does the same.
    return -2;
}
template<> quint8 sample<quint8>()
{
    return 3;
}
template<> qint32 sample<qint32>()
{
    return -4;
}
template<> quint32 sample<quint32>()
{
    // The top bit is set: read as a signed number this would be negative.
    return 0x80000005;
}
template<> quint64 sample<quint64>()
{
    // Needs more than 32 bits, so a reader or writer that drops the upper half turns it into 6.
    return 0x100000006;
}
template<> double sample<double>()
{
    return -7.25;
}

// The pointer only lets the compiler deduce the field types; it is not dereferenced, and
// decoding() passes null. Fields of the same type all get the same value, so their order among
// themselves is pinned by the bytes in encoding_data, not by the round trip. For a kind without
// fields the tuple is empty.
template<typename... Field> std::tuple<Field...> samples(const std::tuple<Field...> *)
{
    return { sample<Field>()... };
}

// Spreads the tuple into separate arguments, as encode takes them. With an empty tuple, as for
// Rerun, only the version is passed.
template<MessageType Kind> QByteArray encodeTuple(int version, const Fields<Kind> &fields)
{
    return std::apply([version](const auto &...field) { return encode<Kind>(version, field...); },
                      fields);
}

} // namespace

void tst_QLumarinProtocol::encoding_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");

    const QString path = QStringLiteral("/a");
    const QUrl url = QUrl::fromLocalFile(path); // "file:///a", 9 bytes encoded
    const QStringList entries { QStringLiteral("a.qml"), QStringLiteral("b") };

    // A packet is the kind byte followed by the fields, numbers in big-endian order. Strings are
    // UTF-16 behind their length in bytes, not characters: /a is 00000004 002f 0061. Byte arrays
    // have the same kind of length, so x=1 is 00000003 783d31.
    add("file", "00 00000004 002f0061 00000003 783d31",
        [&](int v) { return encode<File>(v, path, QByteArray("x=1")); });
    // Null and empty differ on the wire: a null byte array or string has the length ffffffff, an
    // empty one 00000000.
    add("file with null contents", "00 00000004 002f0061 ffffffff",
        [&](int v) { return encode<File>(v, path, QByteArray()); });
    add("load", "01 00000009 66696c653a2f2f2f61", [&](int v) { return encode<Load>(v, url); });
    // The empty url goes out as a null byte array, not as one of length 0.
    add("load of the empty url", "01 ffffffff", [](int v) { return encode<Load>(v, QUrl()); });
    add("request", "02 00000004 002f0061", [&](int v) { return encode<Request>(v, path); });
    // Four characters make 8 bytes: 003a, 002f, 00e4 and 20ac.
    add("request beyond latin-1", "02 00000008 003a002f 00e4 20ac",
        [](int v) { return encode<Request>(v, QStringLiteral(":/\u00e4\u20ac")); });
    add("error", "03 00000002 0078", [](int v) { return encode<Error>(v, QStringLiteral("x")); });
    add("error with a null string", "03 ffffffff",
        [](int v) { return encode<Error>(v, QString()); });
    add("rerun", "04", [](int v) { return encode<Rerun>(v); });
    // A string list is its count, here 2, then each string with its own length: 0a for the five
    // characters of a.qml, 02 for b.
    add("directory", "05 00000004 002f0070 00000002 0000000a 0061002e0071006d006c 00000002 0062",
        [&](int v) { return encode<Directory>(v, QStringLiteral("/p"), entries); });
    add("empty directory", "05 00000004 002f0070 00000000",
        [](int v) { return encode<Directory>(v, QStringLiteral("/p"), QStringList()); });
    add("clear cache", "06", [](int v) { return encode<ClearCache>(v); });
    add("zoom 1.5", "07 3ff8000000000000", [](int v) { return encode<Zoom>(v, 1.5); });
    add("fps", "08 0001 0002 0003 0004 0005 0006 0007 0008", [](int v) {
        return encode<Fps>(v, FpsInfo { 1, 2, 3, 4, 5, 6, 7, 8 });
    });
    add("language", "09 00000009 66696c653a2f2f2f61 0000000a 00640065005f00440045",
        [&](int v) { return encode<Language>(v, url, QStringLiteral("de_DE")); });

    // The numbering jumps from 09 to 0b; withKind() checks that 10 names no kind.
    add("subscribe", "0b 00000003", [](int v) { return encode<Subscribe>(v, quint32(0x3)); });
    add("console message",
        "0c 01 00000006 0071006d006c 00000002 0078 0000000a 002f0061002e006a0073 00000004 "
        "00000005 00000002",
        [](int v) {
            return encode<ConsoleMessage>(v, WarningMessage, QStringLiteral("qml"),
                                          QStringLiteral("x"), QStringLiteral("/a.js"), 4, 5,
                                          quint32(2));
        });
    // The text is null (ffffffff) while the strings on either side of it are empty (00000000). The
    // count at the end is 1234, or 4d2 in hex.
    add("console message that only counts dropped ones",
        "0c 01 00000000 ffffffff 00000000 00000000 00000000 000004d2", [](int v) {
            return encode<ConsoleMessage>(v, WarningMessage, QLatin1String(""), QString(),
                                          QLatin1String(""), 0, 0, quint32(1234));
        });
    // 200000 is 30d40 in hex, padded to 8 bytes. The last byte is the kind of the message that led
    // to the scene, 01 for Load and 04 for Rerun in the next row.
    add("scene shown", "0d 00000009 66696c653a2f2f2f61 01 0000000000030d40 01",
        [&](int v) { return encode<SceneShown>(v, url, true, quint64(200000), qint8(Load)); });
    add("scene failed on a rerun", "0d 00000009 66696c653a2f2f2f61 00 0000000000000000 04",
        [&](int v) { return encode<SceneShown>(v, url, false, quint64(0), qint8(Rerun)); });
    // The longer field list adds one byte at the end and leaves the rest equal to the "scene
    // shown" row. A reader of the shorter list can still decode it, because decode ignores bytes
    // after its last field.
    add("scene shown, only what changed compiled",
        "0d 00000009 66696c653a2f2f2f61 01 0000000000030d40 01 01", [&](int v) {
            return encode<SceneShown, Schema<SceneShown>::FieldsWithPath>(
                v, url, true, quint64(200000), qint8(Load), PartialReload);
        });
    add("state kept", "0e 00000004 00000001",
        [](int v) { return encode<StateKept>(v, quint32(4), quint32(1)); });
    add("screenshot", "0f 00000007", [](int v) { return encode<Screenshot>(v, quint32(7)); });
    // The size 800 by 600 is 320 by 258 in hex. In the image bytes the escape \x89 ends before P,
    // which is not a hex digit, so the array is the two bytes 89 50.
    add("screenshot taken", "10 00000007 0000000000000003 00000320 00000258 00000002 8950 00000000",
        [](int v) {
            return encode<ScreenshotTaken>(v, quint32(7), quint64(3), 800, 600, QByteArray("\x89P"),
                                           QLatin1String(""));
        });
    // QByteArray("") is empty but not null, so its length is 00000000 and not ffffffff.
    add("screenshot refused",
        "10 00000007 0000000000000000 00000000 00000000 00000000 00000002 0078", [](int v) {
            return encode<ScreenshotTaken>(v, quint32(7), quint64(0), 0, 0, QByteArray(""),
                                           QStringLiteral("x"));
        });
    // The first ffffffff is the signed number -1, not the length of a null string. After it come
    // the count 1 and the 8 bytes of "text".
    add("inspect", "11 00000001 ffffffff 00000001 00000008 00740065 00780074", [](int v) {
        return encode<Inspect>(v, quint32(1), -1, QStringList { QStringLiteral("text") });
    });
    add("tree", "12 00000001 0000000000000002 00000002 7b7d 00000000", [](int v) {
        return encode<Tree>(v, quint32(1), quint64(2), QByteArray("{}"), QLatin1String(""));
    });
    // The coordinates are 8-byte doubles: 10.0 is 4024000000000000 and 20.0 is 4034000000000000. A
    // key press has no point but still carries both, as zeros.
    add("input: a click at a point", "13 00000002 00 4024000000000000 4034000000000000 00000000",
        [](int v) {
            return encode<Input>(v, quint32(2), quint8(ClickAt), 10.0, 20.0, QLatin1String(""));
        });
    add("input: a key", "13 00000003 03 0000000000000000 0000000000000000 00000002 0041",
        [](int v) {
            return encode<Input>(v, quint32(3), quint8(PressKey), 0.0, 0.0, QStringLiteral("A"));
        });
    add("input done", "14 00000002 00000000",
        [](int v) { return encode<InputDone>(v, quint32(2), QLatin1String("")); });
    add("banner shown", "15 01 00000002 0061 00000002 0078",
        [](int v) { return encode<Banner>(v, true, QStringLiteral("a"), QStringLiteral("x")); });
    add("banner hidden", "15 00 00000000 00000000",
        [](int v) { return encode<Banner>(v, false, QLatin1String(""), QLatin1String("")); });
    add("scene generation", "16 0000000000000005",
        [](int v) { return encode<SceneGeneration>(v, quint64(5)); });

    // The factor is a float: below version 12 QDataStream writes it in 4 bytes, a double in 8.
    QTest::newRow("zoom 1.5, version 11")
        << encode<Zoom>(QDataStream::Qt_4_5, 1.5) << QByteArray::fromHex("07 3fc00000");
    // encodeFields writes its arguments in order and adds no kind byte of its own, so it can build
    // packets that encode would not, such as one with the kind -1, which withKind refuses.
    QTest::newRow("a packet off the schema")
        << encodeFields(QDataStream::Qt_4_7, qint8(-1), quint32(7))
        << QByteArray::fromHex("ff 00000007");
}

void tst_QLumarinProtocol::encoding()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex, so that a failure prints bytes that can be read against the table.
    QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
}

void tst_QLumarinProtocol::readStringList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ok");

    // The second entry has length 0. An empty and a null QString compare equal, so this row does
    // not tell them apart.
    QTest::newRow("two entries") << QByteArray::fromHex("00000002 00000002 0061 00000000")
                                 << QStringList { QStringLiteral("a"), QString() } << true;
    QTest::newRow("empty") << QByteArray::fromHex("00000000") << QStringList() << true;
    // The first entry is intact, yet the expected list is empty: a list that cannot be read to its
    // end gives no entries at all.
    QTest::newRow("fewer entries than counted")
        << QByteArray::fromHex("00000002 00000002 0061") << QStringList() << false;
    // The length promises 8 bytes, but only 2 follow.
    QTest::newRow("a damaged entry")
        << QByteArray::fromHex("00000001 00000008 0061") << QStringList() << false;
    // Qt's own reader would reserve room for four billion strings before reading one.
    QTest::newRow("huge count") << QByteArray::fromHex("ffffffff 00000002 0061") << QStringList()
                                << false;
    QTest::newRow("no count") << QByteArray() << QStringList() << false;
}

void tst_QLumarinProtocol::readStringList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(bool, ok);

    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_7);
    // The qualifier is needed: inside the class the plain name would find the test slot, which
    // hides the function of the same name. The same goes for withKind.
    const QStringList list = QLumarinProtocol::readStringList(stream);
    QCOMPARE(list, expected);
    QCOMPARE(stream.status() == QDataStream::Ok, ok);
}

void tst_QLumarinProtocol::readFps_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("ok");

    QTest::newRow("17 bytes") << QByteArray::fromHex("08 0001 0002 0003 0004 0005 0006 0007 0008")
                              << QList<int>({ 1, 2, 3, 4, 5, 6, 7, 8 }) << true;
    // ffff must read as 65535, not as -1, so the fields are unsigned.
    QTest::newRow("largest values")
        << QByteArray::fromHex("08 ffff ffff ffff ffff ffff ffff ffff ffff")
        << QList<int>({ 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535 }) << true;
    QTest::newRow("one byte short")
        << QByteArray::fromHex("08 0001 0002 0003 0004 0005 0006 0007 00") << QList<int>() << false;
}

void tst_QLumarinProtocol::readFps()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, expected);
    QFETCH(bool, ok);

    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_7);
    // Starts at a value that is not Fps, so the comparison fails if the kind is not read. In the
    // row that is one byte short the kind is still intact and only the stream status reports the
    // damage.
    qint8 kind = -1;
    FpsInfo info {};
    stream >> kind >> info;
    QCOMPARE(kind, qint8(Fps));
    QCOMPARE(stream.status() == QDataStream::Ok, ok);
    if (ok) {
        QCOMPARE(fields(info), expected);
        // The kind and eight 2-byte fields must use up all 17 bytes.
        QVERIFY(stream.atEnd());
    }
}

void tst_QLumarinProtocol::decoding_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("version");
    // The lambda is called with a different constant type for each kind. A row can hold only the
    // plain number, which decoding() turns back into a constant with withKind.
    forEachKind([](auto constant) {
        for (int version :
             { int(QDataStream::Qt_4_7), int(QDataStream::Qt_DefaultCompiledVersion) })
            QTest::addRow("%d, version %d", int(constant.value), version)
                << int(constant.value) << version;
    });
}

// Every kind reads back what its writer wrote, and a packet cut anywhere reads as nothing; the
// service goes on with one only where the table says so.
void tst_QLumarinProtocol::decoding()
{
    QFETCH(int, kind);
    QFETCH(int, version);
    // The check macros in this lambda return from the lambda, not from the slot, so after a
    // failure in it the slot still goes on to QVERIFY(known).
    const bool known = QLumarinProtocol::withKind(qint8(kind), [version](auto constant) {
        constexpr MessageType Kind = decltype(constant)::value;
        const Fields<Kind> written = samples(static_cast<const Fields<Kind> *>(nullptr));
        const QByteArray packet = encodeTuple<Kind>(version, written);

        // The length 2 is given because the first byte is a zero, which would otherwise end the
        // string at once.
        const auto whole = decode<Kind>(version, packet + QByteArray("\0\1", 2));
        QVERIFY2(whole, "bytes after the last field are ignored");
        // Encoding the result again compares all fields at once, without needing a comparison for
        // each field type.
        QCOMPARE(encodeTuple<Kind>(version, *whole).toHex(' '), packet.toHex(' '));

        // Size 0 is included, where even the kind byte is gone.
        for (int size = 0; size < packet.size(); ++size)
            QVERIFY2(!decode<Kind>(version, packet.left(size)), QByteArray::number(size));
        // The fields stay intact and only the first byte changes, to File or, for File itself, to
        // Load; decode must refuse on the kind alone.
        QByteArray otherKind = packet;
        otherKind[0] = char(Kind == File ? Load : File);
        QVERIFY(!decode<Kind>(version, otherKind));

        // For refused kinds the branch is not compiled, so readForService is not instantiated for
        // them. Of the others, only AsRead kinds give a value from a cut packet.
        if constexpr (Schema<Kind>::atService != AtService::Refused) {
            const bool asRead = Schema<Kind>::atService == AtService::AsRead;
            // Starts at 1 because readForService gets a stream whose kind byte has already been
            // taken, which skipRawData does below. A kind without fields is one byte long, so the
            // loop does not run for it.
            for (int size = 1; size < packet.size(); ++size) {
                QDataStream stream(packet.left(size));
                stream.setVersion(version);
                stream.skipRawData(1);
                QCOMPARE(readForService<Kind>(stream).has_value(), asRead);
            }
        }
    });
    QVERIFY(known);
}

// A kind byte names its own kind, or none.
void tst_QLumarinProtocol::withKind()
{
    int named = 0;
    // The counter is an int because a qint8 cannot reach 128 and the loop would not end.
    for (int byte = -128; byte < 128; ++byte) {
        // Outside the range of a byte, so it equals no value of the loop unless the callback has
        // run.
        int seen = -1000;
        const bool known = QLumarinProtocol::withKind(
            qint8(byte), [&seen](auto constant) { seen = int(constant.value); });
        // Fails if a known byte is handed on as another kind, and also if the callback gets the
        // byte but the function returns false.
        QCOMPARE(known, seen == byte);
        named += known;
    }
    // The kinds run from 0 to 22 with 10 left out, which makes 22. A new kind changes this number,
    // and the list below too if it takes 10 or 23.
    QCOMPARE(named, 22);
    for (qint8 unused : { qint8(10), qint8(23), qint8(-1) })
        QVERIFY(!QLumarinProtocol::withKind(unused, [](auto) {}));
}

QTEST_APPLESS_MAIN(tst_QLumarinProtocol)

#include "tst_qlumarinprotocol.moc"
