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
//   15 Screenshot     client -> app    quint32 id
//   16 ScreenshotTaken app -> client   quint32 id, quint64 generation, qint32 width,
//                                      qint32 height, QByteArray png, QString error
//   17 Inspect        client -> app    quint32 id, qint32 depth, QStringList properties
//   18 Tree           app -> client    quint32 id, quint64 generation, QByteArray json,
//                                      QString error
//   19 Input          client -> app    quint32 id, quint8 action (InputAction), double x,
//                                      double y, QString text
//   20 InputDone      app -> client    quint32 id, QString error
//   21 Banner         client -> app    bool shown, QString place, QString message
//   22 SceneGeneration app -> client   quint64 generation
//
// While subscribed with ReloadChanges, SceneShown carries a fifth field: quint8 ReloadPath.
//
// 12 to 14 and 22 are sent only while the connection is subscribed to them, 16, 18 and 20
// only as the answer to 15, 17 and 19; docs/protocol.md has the meaning of every field.
//
// Every writer of a packet, on either side, goes through write<Kind>() or encode<Kind>(), and
// every reader through read<Kind>() or decode<Kind>(), so that all of them agree on the types on
// the wire and on what a packet cut short is. Plain functions without state: any thread.
#ifndef QLUMARINPROTOCOL_H
#define QLUMARINPROTOCOL_H

#include <QtCore/qbytearray.h>
#include <QtCore/qdatastream.h>
#include <QtCore/qiodevice.h>
#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>

#include <optional>
#include <tuple>
#include <type_traits>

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
    StateKept = 14,
    Screenshot = 15,
    ScreenshotTaken = 16,
    Inspect = 17,
    Tree = 18,
    Input = 19,
    InputDone = 20,
    Banner = 21,
    SceneGeneration = 22
};

// What a Subscribe asks for; bits the service does not know are ignored.
enum SubscriptionFlag : quint32 {
    ConsoleMessages = 0x1,
    SceneShownReports = 0x2,
    KeepState = 0x4,
    // The client's listings name every file it serves in their folders: a name a listing the
    // app asked for, or one the client sent ahead of its asking, lacks is answered "not
    // provided" without a Request.
    CompleteListings = 0x8,
    // Every change goes to the app before the Load that follows it, so the app may compile
    // again only what changed; SceneShown then says what it compiled.
    ReloadChanges = 0x10,
    // A SceneGeneration before each SceneShown, so that pictures and trees can be told apart
    // by the scene they are of.
    SceneGenerations = 0x20,
};

// What a load compiled, the fifth field of a SceneShown while subscribed with ReloadChanges.
enum ReloadPath : quint8 {
    FullReload = 0, // everything, as on the first load
    PartialReload = 1, // only what the client's changes touched
    NothingCompiled = 2 // a rerun
};

// What an Input does: text is the objectName, the text typed or the key's name (as
// QKeySequence spells it: "Return", "Tab", "A").
enum InputAction : quint8 { ClickAt = 0, ClickObject = 1, TypeText = 2, PressKey = 3 };

// The type of a ConsoleMessage: the values of QtMsgType.
enum ConsoleMessageType : quint8 {
    DebugMessage = 0,
    WarningMessage = 1,
    CriticalMessage = 2,
    FatalMessage = 3,
    InfoMessage = 4
};

// What the service does with a packet of a kind.
enum class AtService {
    Refused, // the app sends this kind: answered with "Invalid command: N"
    WholeOnly, // acted on only when every field reads; a packet cut short is dropped
    AsRead, // acted on with the fields that read, QDataStream's failed-read values for the rest
};

// The fields of each kind, in wire order: the one place that decides the type of a field on the
// wire, for the writers and the readers alike. The Zoom factor is read with QDataStream's float
// operator, so it is written as a float: 8 bytes from stream version 12 (Qt_4_6) on, 4 bytes
// below. atService is what the service makes of a packet of the kind (any packet the client
// reads must be whole).
template<MessageType Kind> struct Schema;
template<> struct Schema<File>
{
    using Fields = std::tuple<QString, QByteArray>;
    // Cut short, it would be kept and served as the whole file.
    static constexpr AtService atService = AtService::WholeOnly;
};
template<> struct Schema<Load>
{
    using Fields = std::tuple<QUrl>;
    static constexpr AtService atService = AtService::AsRead;
};
template<> struct Schema<Request>
{
    using Fields = std::tuple<QString>;
    static constexpr AtService atService = AtService::Refused;
};
template<> struct Schema<Error>
{
    using Fields = std::tuple<QString>;
    static constexpr AtService atService = AtService::AsRead;
};
template<> struct Schema<Rerun>
{
    using Fields = std::tuple<>;
    static constexpr AtService atService = AtService::AsRead;
};
template<> struct Schema<Directory>
{
    using Fields = std::tuple<QString, QStringList>;
    // Cut short, it would be kept as the folder's listing.
    static constexpr AtService atService = AtService::WholeOnly;
};
template<> struct Schema<ClearCache>
{
    using Fields = std::tuple<>;
    static constexpr AtService atService = AtService::AsRead;
};
template<> struct Schema<Zoom>
{
    using Fields = std::tuple<float>;
    static constexpr AtService atService = AtService::AsRead;
};
template<> struct Schema<Fps>
{
    using Fields = std::tuple<FpsInfo>;
    static constexpr AtService atService = AtService::Refused;
};
template<> struct Schema<Language>
{
    using Fields = std::tuple<QUrl, QString>;
    static constexpr AtService atService = AtService::AsRead;
};
template<> struct Schema<Subscribe>
{
    using Fields = std::tuple<quint32>;
    static constexpr AtService atService = AtService::AsRead;
};
// type, category, text, file, line, column, dropped
template<> struct Schema<ConsoleMessage>
{
    using Fields = std::tuple<quint8, QString, QString, QString, qint32, qint32, quint32>;
    static constexpr AtService atService = AtService::Refused;
};
// url, ok, microseconds, cause; and the reload path for a client that asked for it
template<> struct Schema<SceneShown>
{
    using Fields = std::tuple<QUrl, bool, quint64, qint8>;
    static constexpr AtService atService = AtService::Refused;
    using FieldsWithPath = std::tuple<QUrl, bool, quint64, qint8, quint8>;
};
// kept, skipped
template<> struct Schema<StateKept>
{
    using Fields = std::tuple<quint32, quint32>;
    static constexpr AtService atService = AtService::Refused;
};

// id
template<> struct Schema<Screenshot>
{
    using Fields = std::tuple<quint32>;
    static constexpr AtService atService = AtService::AsRead;
};
// id, generation, width, height, png, error (empty when taken)
template<> struct Schema<ScreenshotTaken>
{
    using Fields = std::tuple<quint32, quint64, qint32, qint32, QByteArray, QString>;
    static constexpr AtService atService = AtService::Refused;
};
// id, depth (below 0: all), properties
template<> struct Schema<Inspect>
{
    using Fields = std::tuple<quint32, qint32, QStringList>;
    static constexpr AtService atService = AtService::AsRead;
};
// id, generation, json (the root object, UTF-8), error (empty when walked)
template<> struct Schema<Tree>
{
    using Fields = std::tuple<quint32, quint64, QByteArray, QString>;
    static constexpr AtService atService = AtService::Refused;
};
// id, action, x, y, text
template<> struct Schema<Input>
{
    using Fields = std::tuple<quint32, quint8, double, double, QString>;
    // Cut short, a click would land at another place than asked.
    static constexpr AtService atService = AtService::WholeOnly;
};
// id, error (empty when done)
template<> struct Schema<InputDone>
{
    using Fields = std::tuple<quint32, QString>;
    static constexpr AtService atService = AtService::Refused;
};
// shown, place, message
template<> struct Schema<Banner>
{
    using Fields = std::tuple<bool, QString, QString>;
    static constexpr AtService atService = AtService::AsRead;
};
// generation
template<> struct Schema<SceneGeneration>
{
    using Fields = std::tuple<quint64>;
    static constexpr AtService atService = AtService::Refused;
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

// Every kind, for code that goes through all of them: forEachKind() and withKind().
template<MessageType... Kinds> struct KindList
{
};
using AllKinds
    = KindList<File, Load, Request, Error, Rerun, Directory, ClearCache, Zoom, Fps, Language,
               Subscribe, ConsoleMessage, SceneShown, StateKept, Screenshot, ScreenshotTaken,
               Inspect, Tree, Input, InputDone, Banner, SceneGeneration>;

template<MessageType Kind> using Fields = typename Schema<Kind>::Fields;
template<MessageType Kind> using KindConstant = std::integral_constant<MessageType, Kind>;

namespace Detail {
    template<typename F, MessageType... Kinds> void forEachKind(F &f, KindList<Kinds...>)
    {
        (f(KindConstant<Kinds>()), ...);
    }
    template<typename F, MessageType... Kinds> bool withKind(qint8 kind, F &f, KindList<Kinds...>)
    {
        return ((kind == Kinds ? (f(KindConstant<Kinds>()), true) : false) || ...);
    }
} // namespace Detail

// Calls f(KindConstant<Kind>()) for every kind, in the order of AllKinds.
template<typename F> void forEachKind(F &&f)
{
    Detail::forEachKind(f, AllKinds());
}

// Calls f(KindConstant<Kind>()) for the kind the byte names; false for a byte that names none.
template<typename F> bool withKind(qint8 kind, F &&f)
{
    return Detail::withKind(kind, f, AllKinds());
}

namespace Detail {
    template<typename Field> void readField(QDataStream &stream, Field &field)
    {
        stream >> field;
    }
    inline void readField(QDataStream &stream, QStringList &field)
    {
        field = readStringList(stream);
    }
} // namespace Detail

// Reads the fields of a packet of the kind from stream, which stands behind the kind byte: true
// when the packet held all of them. A field it did not hold has QDataStream's value of a failed
// read (zero, an empty or null string or array, an empty URL or list). Bytes after the last
// field are left unread.
template<MessageType Kind> bool readFields(QDataStream &stream, Fields<Kind> &fields)
{
    std::apply([&stream](auto &...field) { (Detail::readField(stream, field), ...); }, fields);
    return stream.status() == QDataStream::Ok;
}

// The fields of a packet of the kind, stream standing behind the kind byte; nothing when the
// packet ends before its last field.
template<MessageType Kind> std::optional<Fields<Kind>> read(QDataStream &stream)
{
    Fields<Kind> fields;
    if (!readFields<Kind>(stream, fields))
        return std::nullopt;
    return fields;
}

// The fields the service acts on, as Schema<Kind>::atService says: nothing when it drops the
// packet.
template<MessageType Kind> std::optional<Fields<Kind>> readForService(QDataStream &stream)
{
    static_assert(Schema<Kind>::atService != AtService::Refused, "the service refuses this kind");
    Fields<Kind> fields;
    if (!readFields<Kind>(stream, fields) && Schema<Kind>::atService == AtService::WholeOnly)
        return std::nullopt;
    return fields;
}

// The fields of one whole packet of the kind at the stream version; nothing when its kind byte
// is another or it ends before its last field.
template<MessageType Kind> std::optional<Fields<Kind>> decode(int version, const QByteArray &packet)
{
    QDataStream stream(packet);
    stream.setVersion(version);
    qint8 kind = -1;
    stream >> kind;
    if (stream.status() != QDataStream::Ok || kind != Kind)
        return std::nullopt;
    return read<Kind>(stream);
}

} // namespace QLumarinProtocol

QT_END_NAMESPACE

#endif // QLUMARINPROTOCOL_H
