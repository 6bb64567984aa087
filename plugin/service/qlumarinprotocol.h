// The wire vocabulary of the "Lumarin" debug service, shared by the plugin and the client.
//
// A packet is one QDataStream message at the debug connector's current stream version:
// a qint8 kind followed by the kind's fields.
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
#ifndef QLUMARINPROTOCOL_H
#define QLUMARINPROTOCOL_H

#include <QtCore/qglobal.h>

QT_BEGIN_NAMESPACE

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
    Language = 9
};

} // namespace QLumarinProtocol

// Frame statistics of one period; travels only over direct connections.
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

QT_END_NAMESPACE

#endif // QLUMARINPROTOCOL_H
