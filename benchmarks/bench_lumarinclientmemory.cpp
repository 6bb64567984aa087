// The client's own cost under large input, end to end: the real lumarin process serving a fake
// app (the harness's QLumarinTestApp) that asks for what the figure needs.
//
//   - peak memory serving one file of the size limit, beside the file's size;
//   - peak memory when the app asks 15 times for a 60 MB file and stops reading, beside the
//     file's size: what back-pressure holds it to;
//   - the time to answer the listing of a folder of 100,000 files, beside one small file's,
//     and the client's peak memory for it, beside its peak for the small file alone.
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
Run serve(const QString &root, const QString &path, int requests = 1, bool stalled = false)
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
    if (!lumarinWaitFor([&] { return answers() >= requests; }, s_waitMs))
        return run;
    run.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    run.peakBytes = double(lumarinPeakMemory(client.processId()));
    return run;
}

bool writeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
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
    writeSparse(atLimit, limit);
    writeSparse(small, 100);
    const Run smallRun = check(serve(root, small));
    const Run limitRun = check(serve(root, atLimit));
    LumarinBench::print({ QStringLiteral("client peak memory, one file of the size limit"),
                          limitRun.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("the file"), limit / s_megabyte, 4, 0,
                          QStringLiteral("64 MiB file; the client alone: %1 MB")
                              .arg(smallRun.peakBytes / s_megabyte, 0, 'f', 0) });

    const qint64 size = 60 * 1000 * 1000;
    const QString large = root + QStringLiteral("/large.bin");
    writeSparse(large, size);
    const Run stalled = check(serve(root, large, 15, true));
    LumarinBench::print({ QStringLiteral("client peak memory, 15 Requests of an app that stops "
                                         "reading"),
                          stalled.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("the file"), size / s_megabyte, 5, 0,
                          QStringLiteral("60 MB file, the app reads again after 3 s") });

    const QString folder = root + QStringLiteral("/big");
    QDir().mkpath(folder);
    for (int i = 0; i < 100000; ++i)
        QFile(folder + QStringLiteral("/f%1").arg(i, 6, 10, QLatin1Char('0')))
            .open(QIODevice::WriteOnly);
    const Run folderRun = check(serve(root, folder));
    LumarinBench::print({ QStringLiteral("folder of 100,000 files answered"),
                          folderRun.milliseconds, QStringLiteral("ms"),
                          QStringLiteral("a small file"), smallRun.milliseconds, 0, 1000,
                          QStringLiteral("listing with up to 256 files along") });
    LumarinBench::print({ QStringLiteral("client peak memory, folder of 100,000 files"),
                          folderRun.peakBytes / s_megabyte, QStringLiteral("MB"),
                          QStringLiteral("a small file"), smallRun.peakBytes / s_megabyte, 0, 0,
                          QString() });
    return status;
}
