#include "lumarintestharness.h"

#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qeventloop.h>
#include <QtCore/qrandom.h>
#include <QtCore/qtimer.h>
#include <QtNetwork/qtcpserver.h>

QT_BEGIN_NAMESPACE

quint16 lumarinFreePort()
{
    // Linux hands out ephemeral ports from 32768 upwards; stay below.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(10000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

bool lumarinWaitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    if (predicate())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(
        &poll, &QTimer::timeout, &loop,
        [&] {
            if (predicate() || deadline.hasExpired())
                loop.quit();
        },
        Qt::DirectConnection);
    poll.start();
    loop.exec();
    return predicate();
}

bool lumarinStartConnected(QLumarinTestHost &host, QLumarinTestClient &client,
                           const QLumarinTestHost::Options &options)
{
    if (!host.start(options)) {
        qWarning("lumarinStartConnected: the host did not start");
        return false;
    }
    if (!client.connectToHost(host.port())) {
        qWarning("lumarinStartConnected: no debug connection to the host on port %d (the host %s)",
                 host.port(), host.isRunning() ? "runs" : "has ended");
        return false;
    }
    return true;
}

bool lumarinStartClientOn(QLumarinTestClientProcess *client, const QLumarinTestApp &app,
                          const QString &dir, const QStringList &options)
{
    if (!lumarinWriteFile(dir + QStringLiteral("/main.qml"), "import QtQuick 2.0\nItem {}\n"))
        return false;
    return client->start(QStringList { QStringLiteral("connect"), QStringLiteral("--json"),
                                       QStringLiteral("127.0.0.1:%1").arg(app.port()),
                                       dir + QStringLiteral("/main.qml") }
                         + options);
}

QT_END_NAMESPACE
