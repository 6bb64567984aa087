#include "lumarintestharness.h"

#include <QtCore/qrandom.h>
#include <QtNetwork/qtcpserver.h>

QT_BEGIN_NAMESPACE

quint16 lumarinFreePort()
{
    // Linux hands out ephemeral ports from 32768 upwards; stay below.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(10000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    return 0;
}

QT_END_NAMESPACE
