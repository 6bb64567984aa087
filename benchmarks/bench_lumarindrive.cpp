// What a script waits for when it drives the preview, end to end through a real host on two
// cores and a debug client over loopback:
//   - a screenshot of an 800 x 600 window, from the request to the PNG in the client, beside
//     the round trip of a tree of the root alone (the connection's and the GUI thread's own
//     share);
//   - the tree of a scene of 1000 objects, beside the same baseline;
//   - a screenshot of a 3840 x 2160 window, and the host's peak memory after it beside the
//     peak before any picture.
// One row a figure (lumarinbenchtable.h); values are medians of the runs.
#include "lumarinbenchtable.h"

#include <lumarintestharness.h>

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qimage.h>

#include <sched.h>

#include <cstdio>

QT_BEGIN_NAMESPACE

namespace {

const int s_runs = 21;

using namespace QLumarinProtocol;

// A window of the size with a few hundred coloured items, and 1000 objects in all.
QByteArray sceneOf(int width, int height)
{
    QString qml = QStringLiteral("import QtQuick 2.12\nRectangle {\n"
                                 "    width: %1; height: %2; color: \"#203040\"\n")
                      .arg(width)
                      .arg(height);
    for (int i = 0; i < 333; ++i) {
        qml += QStringLiteral("    Rectangle { objectName: \"r%1\"; x: %2; y: %3; width: 30; "
                              "height: 20; color: Qt.rgba(%4, 0.5, 0.5, 1)\n"
                              "        Text { text: \"%1\" } Item {} }\n")
                   .arg(i)
                   .arg((i * 37) % (width - 30))
                   .arg((i * 53) % (height - 20))
                   .arg((i % 10) / 10.0);
    }
    return (qml + QStringLiteral("}\n")).toUtf8();
}

// The next answer of the kind, and how long it took from now.
template<MessageType Kind>
double roundTrip(QLumarinTestClient &client, const QByteArray &request, bool *ok,
                 QByteArray *answer = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    client.sendRaw(request);
    QLumarinTestClient::Packet packet;
    if (!client.waitForPacket(Kind, &packet, 30000)) {
        *ok = false;
        return 0;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (answer)
        *answer = packet.raw;
    return ms;
}

struct Session
{
    QTemporaryDir folder;
    QLumarinTestHost host;
    QLumarinTestClient client;

    bool start(const QByteArray &scene)
    {
        if (!lumarinWriteFile(folder.filePath(QStringLiteral("main.qml")), scene) || !host.start()
            || !client.connectToHost(host.port()))
            return false;
        client.sendRaw(encode<Subscribe>(client.dataStreamVersion(), quint32(SceneShownReports)));
        client.serve(QLumarinTestClient::virtualRoot(), folder.path());
        client.sendLoad(
            QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QStringLiteral("/main.qml")));
        QLumarinTestClient::Packet shown;
        return client.waitForPacket(SceneShown, &shown, 30000);
    }
    QByteArray screenshot(quint32 id) const
    {
        return encode<Screenshot>(client.dataStreamVersion(), id);
    }
    QByteArray tree(quint32 id, qint32 depth) const
    {
        return encode<Inspect>(client.dataStreamVersion(), id, depth, QStringList());
    }
};

void pictureAndTree(bool *ok)
{
    Session session;
    if (!session.start(sceneOf(800, 600))) {
        *ok = false;
        return;
    }
    QList<double> pictures;
    QList<double> trees;
    QList<double> baselines;
    QByteArray answer;
    qint64 pngBytes = 0;
    for (int run = -2; run < s_runs && *ok; ++run) {
        const double picture
            = roundTrip<ScreenshotTaken>(session.client, session.screenshot(1), ok, &answer);
        const double tree = roundTrip<Tree>(session.client, session.tree(2, -1), ok);
        const double baseline = roundTrip<Tree>(session.client, session.tree(3, 0), ok);
        if (run >= 0) {
            pictures.append(picture);
            trees.append(tree);
            baselines.append(baseline);
        }
    }
    const auto fields = decode<ScreenshotTaken>(session.client.dataStreamVersion(), answer);
    if (!fields || std::get<2>(*fields) != 800 || !std::get<5>(*fields).isEmpty()) {
        std::fprintf(stderr, "bench_lumarindrive: no 800 x 600 picture\n");
        *ok = false;
        return;
    }
    pngBytes = std::get<4>(*fields).size();
    const double baseline = LumarinBench::median(baselines);
    LumarinBench::print(
        { QStringLiteral("screenshot round trip, 800 x 600, 2 cores"),
          LumarinBench::median(pictures), QStringLiteral("ms"),
          QStringLiteral("tree of the root alone"), baseline, 0, 50,
          QStringLiteral("grab, PNG encode (%1 KiB), transfer").arg(pngBytes / 1024) });
    LumarinBench::print({ QStringLiteral("tree round trip, 1000 objects, 2 cores"),
                          LumarinBench::median(trees), QStringLiteral("ms"),
                          QStringLiteral("tree of the root alone"), baseline, 0, 20,
                          QStringLiteral("walk, JSON, transfer") });
}

void largeWindow(bool *ok)
{
    Session session;
    if (!session.start(sceneOf(3840, 2160))) {
        *ok = false;
        return;
    }
    const double before = double(lumarinPeakMemory(session.host.processId())) / (1024 * 1024);
    QList<double> pictures;
    for (int run = -1; run < 5 && *ok; ++run) {
        const double ms = roundTrip<ScreenshotTaken>(session.client, session.screenshot(1), ok);
        if (run >= 0)
            pictures.append(ms);
    }
    const double after = double(lumarinPeakMemory(session.host.processId())) / (1024 * 1024);
    LumarinBench::print({ QStringLiteral("screenshot round trip, 3840 x 2160, 2 cores"),
                          LumarinBench::median(pictures), QStringLiteral("ms"),
                          QStringLiteral("none"), 0, 0, 0,
                          QStringLiteral("grab, PNG encode, transfer of 33 MB of pixels") });
    LumarinBench::print({ QStringLiteral("host peak memory after 3840 x 2160 screenshots"), after,
                          QStringLiteral("MiB"), QStringLiteral("peak before the first"), before, 0,
                          0, QStringLiteral("the picture, its PNG and the packet") });
}

} // namespace

QT_END_NAMESPACE

int main(int argc, char **argv)
{
    // Two cores, for this process and the host it starts.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof two, &two);
    }
    QGuiApplication app(argc, argv);
    bool ok = true;
    pictureAndTree(&ok);
    largeWindow(&ok);
    if (!ok)
        std::fprintf(stderr, "bench_lumarindrive: a run failed\n");
    return ok ? 0 : 1;
}
