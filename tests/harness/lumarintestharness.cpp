/*
 * Gives tests a port, a wait and a connected pair of host and client, along with simple file
 * helpers. A test usually calls lumarinStartConnected() first and then waits with
 * lumarinWaitFor(), which keeps the event loop running so that sockets and processes are served
 * meanwhile.
 */
#include "lumarintestharness.h"

#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qeventloop.h>
#include <QtCore/qfile.h>
#include <QtCore/qrandom.h>
#include <QtCore/qtimer.h>
#include <QtNetwork/qtcpserver.h>

QT_BEGIN_NAMESPACE

quint16 lumarinFreePort()
{
    // Linux hands out ephemeral ports from 32768 upwards; stay below.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The upper bound is exclusive, so ports run from 10000 to 31999.
        const quint16 port = quint16(QRandomGenerator::global()->bounded(10000, 32000));
        // Closes at the end of each round, which frees the port for the caller but also for any
        // other process.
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
    // Starts after the first check, so a condition that already holds succeeds even with a timeout
    // of 0.
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(
        &poll, &QTimer::timeout, &loop,
        [&] {
            // Runs every 5 ms, so the predicate must be cheap and bear repeated calls.
            if (predicate() || deadline.hasExpired())
                loop.quit();
        },
        Qt::DirectConnection);
    poll.start();
    loop.exec();
    // Asked once more, so the answer is the state at return, whichever condition ended the loop.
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

bool lumarinWriteFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

QByteArray lumarinReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool lumarinCopyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // QFile::copy() does not overwrite: a target that already exists ends the copy with false, and
    // the files copied before it stay.
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

qint64 lumarinPeakMemory(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB, so 2048 becomes 2097152 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

QT_END_NAMESPACE
