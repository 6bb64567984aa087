// The client's own cost under large input, end to end: the real lumarin process serving a fake
// app (the harness's QLumarinTestApp) that asks for what the figure needs.
//
//   - peak memory serving one file of the size limit, beside the file's size;
//   - peak memory when the app asks 15 times for a 60 MB file and stops reading, beside the
//     file's size: what back-pressure holds it to;
//   - the time to answer the listing of a folder of 100,000 files, beside one small file's,
//     and the client's peak memory for it, beside its peak for the small file alone;
//   - peak memory when a 60 MB file the app uses is saved 20 times while it does not read,
//     and when it asks 60 times for a folder of 1,000,000 names and does not read, beside the
//     file's size and one listing's.
#include "lumarinbenchtable.h"
#include "lumarintestharness.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qdir.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qtemporarydir.h>

#include <cstdio>

namespace {

const int s_waitMs = 120000;
const double s_megabyte = 1000.0 * 1000.0;

struct Run
{
    double milliseconds = -1;
    double peakBytes = -1;
};

// One client on a fresh fake app: `requests` Requests for the path, the app reading only once
// all are sent when `stalled`. The time runs from the first Request to the last answer.
Run serve(const QString &root, const QString &path, int requests = 1, bool stalled = false,
          int waitMs = s_waitMs)
{
    Run run;
    QLumarinTestApp app;
    QLumarinTestClientProcess client;
    QFile main(root + QStringLiteral("/main.qml"));
    if (!main.open(QIODevice::WriteOnly) || main.write("import QtQuick 2.0\nItem {}\n") < 0
        || !app.listen())
        return run;
    main.close();
    if (!client.start({ QStringLiteral("connect"), QStringLiteral("127.0.0.1:%1").arg(app.port()),
                        main.fileName() })
        || !app.waitForClient())
        return run;
    const auto answers = [&] {
        int count = 0;
        for (const QLumarinTestApp::Packet &packet : app.received())
            count += packet.path == path && packet.kind != QLumarinProtocol::Load ? 1 : 0;
        return count;
    };
    QElapsedTimer clock;
    clock.start();
    app.setReading(!stalled);
    for (int i = 0; i < requests; ++i)
        app.sendRequest(path);
    if (stalled) {
        // Long enough for a client without back-pressure to read every answer.
        lumarinWaitFor([] { return false; }, 3000);
        app.setReading(true);
    }
    if (!lumarinWaitFor([&] { return answers() >= requests; }, waitMs))
        return run;
    run.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    run.peakBytes = double(lumarinPeakMemory(client.processId()));
    return run;
}

// A client on a fresh fake app that took the file and then stops reading while the file is
// saved `saves` times. The time runs from the app reading again to the newest version.
Run saveWhileStalled(const QString &root, const QString &path, int saves)
{
    Run run;
    QLumarinTestApp app;
    QLumarinTestClientProcess client;
    if (!app.listen() || !lumarinStartClientOn(&client, app, root) || !app.waitForClient())
        return run;
    const auto version = [](int i) { return QStringLiteral("save %1;").arg(i, 3).toLatin1(); };
    const auto newest = [&](const QByteArray &head) {
        const QList<QLumarinTestApp::Packet> received = app.received();
        return !received.isEmpty() && received.last().kind == QLumarinProtocol::Load
            && received.size() >= 2 && received.at(received.size() - 2).head.startsWith(head);
    };
    app.sendRequest(path);
    if (!lumarinWaitFor([&] { return app.answerIndex(path) >= 0; }, s_waitMs))
        return run;
    app.setReading(false);
    for (int i = 1; i <= saves; ++i) {
        QFile saved(path);
        if (!saved.open(QIODevice::ReadWrite) || saved.write(version(i)) < 0)
            return run;
        saved.close();
        if (client.waitForEvent(QStringLiteral("reload"), nullptr, s_waitMs).isEmpty())
            return run;
    }
    QElapsedTimer clock;
    clock.start();
    app.setReading(true);
    if (!lumarinWaitFor([&] { return newest(version(saves)); }, s_waitMs))
        return run;
    run.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    run.peakBytes = double(lumarinPeakMemory(client.processId()));
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    int status = 0;
    const auto check = [&status](const Run &run) {
        if (run.milliseconds < 0)
            status = 1;
        return run;
    };

    const qint64 limit = 64 * 1024 * 1024;
    const QString atLimit = root + QStringLiteral("/limit.bin");
    const QString small = root + QStringLiteral("/small.txt");
    lumarinWriteSparseFile(atLimit, limit);
    lumarinWriteSparseFile(small, 100);
    const Run smallRun = check(serve(root, small));
    const Run limitRun = check(serve(root, atLimit));
    LumarinBench::print({ QStringLiteral("client peak memory, one file of the size limit"),
                          limitRun.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("the file"), limit / s_megabyte, 4, 0,
                          QStringLiteral("64 MiB file; the client alone: %1 MB")
                              .arg(smallRun.peakBytes / s_megabyte, 0, 'f', 0) });

    const qint64 size = 60 * 1000 * 1000;
    const QString large = root + QStringLiteral("/large.bin");
    lumarinWriteSparseFile(large, size);
    const Run stalled = check(serve(root, large, 15, true));
    LumarinBench::print({ QStringLiteral("client peak memory, 15 Requests of an app that stops "
                                         "reading"),
                          stalled.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("the file"), size / s_megabyte, 5, 0,
                          QStringLiteral("60 MB file, the app reads again after 3 s") });

    const QString saved = root + QStringLiteral("/saved.txt");
    lumarinWriteSparseFile(saved, size);
    const Run saves = check(saveWhileStalled(root, saved, 20));
    LumarinBench::print({ QStringLiteral("client peak memory, 20 saves of a file of an app that "
                                         "stops reading"),
                          saves.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("the file"), size / s_megabyte, 5, 0,
                          QStringLiteral("60 MB file; the newest version %1 ms after the app "
                                         "reads again")
                              .arg(saves.milliseconds, 0, 'f', 0) });

    const QString folder = root + QStringLiteral("/big");
    lumarinWriteEmptyFiles(folder, 100000);
    const Run folderRun = check(serve(root, folder));
    LumarinBench::print({ QStringLiteral("folder of 100,000 files answered"),
                          folderRun.milliseconds, QStringLiteral("ms"),
                          QStringLiteral("a small file"), smallRun.milliseconds, 0, 1000,
                          QStringLiteral("listing with up to 256 files along") });
    LumarinBench::print({ QStringLiteral("client peak memory, folder of 100,000 files"),
                          folderRun.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("a small file"), smallRun.peakBytes / s_megabyte, 0, 0,
                          QString() });

    // Names as long as those of the folder above: one listing is 18 MB on the wire.
    const int names = 1000000;
    const QString huge = root + QStringLiteral("/huge");
    lumarinWriteEmptyFiles(huge, names);
    const Run listings = check(serve(root, huge, 60, true, 10 * s_waitMs));
    LumarinBench::print({ QStringLiteral("client peak memory, 60 Requests for a folder of "
                                         "1,000,000 names of an app that stops reading"),
                          listings.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("one listing"), names * 18 / s_megabyte, 20, 0,
                          QStringLiteral("the app reads again after 3 s; every answer %1 s "
                                         "after the first Request")
                              .arg(listings.milliseconds / 1000, 0, 'f', 1) });
    return status;
}
