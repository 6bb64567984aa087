// The wire vocabulary of the "Lumarin" debug service, shared by the plugin and the client.
//
// A packet is one QDataStream message at the debug connector's current stream version, in the
// stream's default byte order (big-endian) and floating-point precision (double): a qint8 kind
// followed by the kind's fields.
//
//   kind            direction          fields
//   0 File          client -> app      QString file, QByteArray contents
//   1 Load          client -> app      QUrl url (empty: the URL loaded last)
//   2 Request       app -> client      QString file
//   3 Error         both               QString (a path from the client, a message from the app)
//   4 Rerun         client -> app      -
//   5 Directory     client -> app      QString file, QStringList entries (names only)
//   6 ClearCache    client -> app      -
//   7 Zoom          client -> app      float factor (8 bytes at the default double precision)
//   8 Fps           app -> client      eight quint16, the fields of FpsInfo in order
//   9 Language      client -> app      QUrl context, QString locale name
//
// The opt-in extension (an app that lacks it answers Subscribe with "Invalid command: 11"):
//
//   11 Subscribe      client -> app    quint32 flags (SubscriptionFlag; 0 ends the subscription)
//   12 ConsoleMessage app -> client    quint8 type, QString category, QString text, QString file,
//                                      qint32 line, qint32 column, quint32 dropped
//   13 SceneShown     app -> client    QUrl url, bool ok, quint64 microseconds, qint8 cause
//   14 StateKept      app -> client    quint32 kept, quint32 skipped
//
// While subscribed with ReloadChanges, SceneShown carries a fifth field: quint8 ReloadPath.
//
// 12 to 14 are sent only while the connection is subscribed to them; docs/protocol.md has
// the meaning of every field.
//
// Every writer of a packet, on either side, goes through write<Kind>() or encode<Kind>(), so that
// all of them put the same types on the wire. The readers here are the ones that must stay safe
// on damaged input. Plain functions without state: any thread.
#ifndef QLUMARINPROTOCOL_H
#define QLUMARINPROTOCOL_H

#include <QtCore/qbytearray.h>
#include <QtCore/qdatastream.h>
#include <QtCore/qiodevice.h>
#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>

#include <tuple>

QT_BEGIN_NAMESPACE

// Frame statistics of one period, in wire order; travels only over direct connections.
struct FpsInfo
{
    quint16 syncCount;
    quint16 syncShortestMs;
    quint16 syncLongestMs;
    quint16 syncSumMs;
    quint16 renderCount;
    quint16 renderShortestMs;
    quint16 renderLongestMs;
    quint16 renderSumMs;
};

// The eight fields as quint16, in declaration order.
QDataStream &operator<<(QDataStream &stream, const FpsInfo &info);
QDataStream &operator>>(QDataStream &stream, FpsInfo &info);

namespace QLumarinProtocol {

enum MessageType : qint8 {
    File = 0,
    Load = 1,
    Request = 2,
    Error = 3,
    Rerun = 4,
    Directory = 5,
    ClearCache = 6,
    Zoom = 7,
    Fps = 8,
    Language = 9,
    Subscribe = 11,
    ConsoleMessage = 12,
    SceneShown = 13,
    StateKept = 14
};

// What a Subscribe asks for; bits the service does not know are ignored.
enum SubscriptionFlag : quint32 {
    ConsoleMessages = 0x1,
    SceneShownReports = 0x2,
    KeepState = 0x4,
    ReloadChanges = 0x8,
    CompleteListings = 0x10,
};

// What a load compiled, the fifth field of a SceneShown while subscribed with ReloadChanges.
enum ReloadPath : quint8 {
    FullReload = 0, // everything, as on the first load
    PartialReload = 1, // only what the client's changes touched
    NothingCompiled = 2 // a rerun
};

// The type of a ConsoleMessage: the values of QtMsgType.
enum ConsoleMessageType : quint8 {
    DebugMessage = 0,
    WarningMessage = 1,
    CriticalMessage = 2,
    FatalMessage = 3,
    InfoMessage = 4
};

// The fields of each kind, in wire order: the one place that decides the type of a field on the
// wire. The Zoom factor is read with QDataStream's float operator, so it is written as a float:
// 8 bytes from stream version 12 (Qt_4_6) on, 4 bytes below.
template<MessageType Kind> struct Schema;
template<> struct Schema<File>
{
    using Fields = std::tuple<QString, QByteArray>;
};
template<> struct Schema<Load>
{
    using Fields = std::tuple<QUrl>;
};
template<> struct Schema<Request>
{
    using Fields = std::tuple<QString>;
};
template<> struct Schema<Error>
{
    using Fields = std::tuple<QString>;
};
template<> struct Schema<Rerun>
{
    using Fields = std::tuple<>;
};
template<> struct Schema<Directory>
{
    using Fields = std::tuple<QString, QStringList>;
};
template<> struct Schema<ClearCache>
{
    using Fields = std::tuple<>;
};
template<> struct Schema<Zoom>
{
    using Fields = std::tuple<float>;
};
template<> struct Schema<Fps>
{
    using Fields = std::tuple<FpsInfo>;
};
template<> struct Schema<Language>
{
    using Fields = std::tuple<QUrl, QString>;
};
template<> struct Schema<Subscribe>
{
    using Fields = std::tuple<quint32>;
};
// type, category, text, file, line, column, dropped
template<> struct Schema<ConsoleMessage>
{
    using Fields = std::tuple<quint8, QString, QString, QString, qint32, qint32, quint32>;
};
// url, ok, microseconds, cause; and the reload path for a client that asked for it
template<> struct Schema<SceneShown>
{
    using Fields = std::tuple<QUrl, bool, quint64, qint8>;
    using FieldsWithPath = std::tuple<QUrl, bool, quint64, qint8, quint8>;
};
// kept, skipped
template<> struct Schema<StateKept>
{
    using Fields = std::tuple<quint32, quint32>;
};

// Writes a kind byte and then the fields exactly as given, with QDataStream's own operators.
// Packets go through write<Kind>(); this is for tests that need packets off the schema.
template<typename... Fields>
void writeFields(QDataStream &stream, qint8 kind, const Fields &...fields)
{
    stream << kind;
    ((stream << fields), ...);
}

// The same as the bytes of one packet at the stream version.
template<typename... Fields>
QByteArray encodeFields(int version, qint8 kind, const Fields &...fields)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    writeFields(stream, kind, fields...);
    return bytes;
}

// Writes one packet of the kind into stream (a QPacket, say), its fields converted to the types
// of the kind's schema (or of another field list the schema names); a wrong number of fields
// does not compile.
template<MessageType Kind, typename Fields = typename Schema<Kind>::Fields, typename... Values>
void write(QDataStream &stream, const Values &...values)
{
    const Fields fields { values... };
    std::apply([&stream](const auto &...field) { writeFields(stream, Kind, field...); }, fields);
}

// The bytes of one packet of the kind at the stream version.
template<MessageType Kind, typename Fields = typename Schema<Kind>::Fields, typename... Values>
QByteArray encode(int version, const Values &...values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    write<Kind, Fields>(stream, values...);
    return bytes;
}

// Reads a QStringList element by element. QDataStream's own list reader reserves room for the
// count it reads before a single element arrives, so one damaged packet could make the reader
// allocate gigabytes and abort; here the packet's length bounds the work. As with Qt's reader,
// a list whose elements cannot all be read is empty.
QStringList readStringList(QDataStream &stream);

} // namespace QLumarinProtocol

QT_END_NAMESPACE

#endif // QLUMARINPROTOCOL_H
