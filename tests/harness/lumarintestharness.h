// The shared end-to-end test harness: a real host process with the plugin (QLumarinTestHost)
// and a real debug client for the service "Lumarin" (QLumarinTestClient).
//
//     QLumarinTestHost host;
//     QVERIFY(host.start());
//     QLumarinTestClient client;
//     QVERIFY(client.connectToHost(host.port()));
//     client.serve(QLumarinTestClient::virtualRoot(), QStringLiteral(LUMARIN_TEST_DATA "/scene"));
//     client.sendLoad(QUrl::fromLocalFile(QLumarinTestClient::virtualRoot()
//                                         + QStringLiteral("/main.qml")));
//     QVERIFY(client.waitForPacket(QLumarinProtocol::Fps));
#ifndef LUMARINTESTHARNESS_H
#define LUMARINTESTHARNESS_H

#include "lumarintesttimeouts.h"
#include "qlumarintestapp.h"
#include "qlumarintestclient.h"
#include "qlumarintestclientprocess.h"
#include "qlumarintesthost.h"
#include "qlumarintestproxy.h"

#include <QtCore/qglobal.h>

#include <functional>

QT_BEGIN_NAMESPACE

// A loopback TCP port that was free a moment ago, outside the kernel's ephemeral range so that
// outgoing connections do not take it meanwhile. QLumarinTestHost retries on a clash.
quint16 lumarinFreePort();

// Runs the event loop until the predicate holds or the time is up, and says whether it holds.
// Unlike QTest::qWaitFor it never sleeps between events, so a host that asks for thousands of
// files gets every answer at once.
bool lumarinWaitFor(const std::function<bool()> &predicate, int timeoutMs);

// Starts the host and connects the client to it; false, with a warning that says which of the
// two failed, when either does. (Connect to the client's requestArrived before, to see every
// Request: the host asks as soon as the client is connected.)
bool lumarinStartConnected(QLumarinTestHost &host, QLumarinTestClient &client,
                           const QLumarinTestHost::Options &options = QLumarinTestHost::Options());

// For tests that edit a copy of a fixture while a client watches it: the whole file at once
// (false when it cannot be written), its contents (empty when unreadable), and a copy of every
// file below a folder at the same relative paths.
bool lumarinWriteFile(const QString &path, const QByteArray &contents);
QByteArray lumarinReadFile(const QString &path);
bool lumarinCopyTree(const QString &from, const QString &to);

// The most memory the process has held so far, in bytes (the kernel keeps the peak); -1 when
// it cannot be read.
qint64 lumarinPeakMemory(qint64 pid);

QT_END_NAMESPACE

#endif // LUMARINTESTHARNESS_H
