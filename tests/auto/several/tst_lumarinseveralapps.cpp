// One client previewing in several apps at once: the app that `run` starts and two running
// apps given with --connect. Real processes throughout.
#include <lumarintestharness.h>

#include <QtCore/qfile.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qset.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

// The names of the apps that sent an event of the kind (with frames, for fps) so far.
QSet<QString> appsWith(const QLumarinTestClientProcess &client, const QString &kind)
{
    // A set, so an app that repeats an event counts once: a size of 3 means three different app
    // names, not three events.
    QSet<QString> apps;
    for (const QJsonObject &event : client.events()) {
        if (event.value(QLatin1String("event")).toString() != kind)
            continue;
        // An fps event that counts 0 frames does not show that the app draws, so it is left out. A
        // missing or non-numeric count is left out too, since toInt() reads it as 0.
        if (kind == QLatin1String("fps") && event.value(QLatin1String("fps")).toInt() == 0)
            continue;
        apps.insert(event.value(QLatin1String("app")).toString());
    }
    return apps;
}

} // namespace

// Each slot starts its own processes on a scene in its own temporary folder, so the tests share no
// state and can run alone or in any order.
class tst_LumarinSeveralApps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneClientSeveralApps();
    void runAppEndingLeavesOthers();
    void windowsOfOneSceneDoNotStack();
};

void tst_LumarinSeveralApps::oneClientSeveralApps()
{
    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QVERIFY(QFile::copy(QStringLiteral(LUMARIN_TEST_DATA "/scene/main.qml"), main));
    QFile source(main);
    QVERIFY(source.open(QIODevice::ReadOnly));
    // Later saves are built from these first bytes, not from the file as it stands. So the v1 save
    // also takes out the error of the save before it, and v2 can replace "marker v0" although the
    // file on disk says v1 by then.
    const QByteArray original = source.readAll();
    source.close();

    QLumarinTestHost desktop;
    QLumarinTestHost device;
    QVERIFY(desktop.start());
    QVERIFY(device.start());
    // The same string is the argument of --connect and the app name expected in the events, so it
    // must be spelled alike in both uses.
    const QString desktopName = QStringLiteral("127.0.0.1:%1").arg(desktop.port());
    const QString deviceName = QStringLiteral("127.0.0.1:%1").arg(device.port());

    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), main,
                           QStringLiteral("--connect"), desktopName, QStringLiteral("--connect"),
                           deviceName }));
    // Rescans all the client's events on each try, so those that came before the call count as
    // well. The size must be exactly 3: a fourth name, such as one app reporting under two names,
    // would let the wait run out.
    const auto allThree = [&](const QString &kind) {
        return QTest::qWaitFor([&] { return appsWith(client, kind).size() == 3; },
                               LumarinTestTimeout::StartMs);
    };
    QVERIFY(allThree(QStringLiteral("connected")));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker v0"), LumarinTestTimeout::StartMs));
    // Each host's own output is searched too, because the marker in the client's output alone
    // would not show that both hosts loaded the scene.
    QVERIFY(desktop.waitForOutput(QStringLiteral("qml: marker v0"), LumarinTestTimeout::StartMs));
    QVERIFY(device.waitForOutput(QStringLiteral("qml: marker v0"), LumarinTestTimeout::StartMs));
    // Statistics under each app's own name.
    QVERIFY(allThree(QStringLiteral("fps")));
    QVERIFY(appsWith(client, QStringLiteral("fps")).contains(deviceName));

    // An error only the apps can find comes from each of them, under its name.
    QVERIFY(
        lumarinWriteFile(main, QByteArray(original).replace("color: \"orange\"", "NoSuchType {}")));
    // NoSuchType {} is well-formed QML, and the missing type shows only when an engine loads the
    // file. Three names here mean that the save reached three engines.
    QVERIFY(allThree(QStringLiteral("error")));
    QVERIFY(appsWith(client, QStringLiteral("error")).contains(desktopName));

    // One save reloads every app.
    QVERIFY(lumarinWriteFile(main, QByteArray(original).replace("marker v0", "marker v1")));
    // Each save prints a marker not seen before, so output left from an earlier load cannot
    // satisfy these waits.
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker v1"), LumarinTestTimeout::EventMs));
    QVERIFY(desktop.waitForOutput(QStringLiteral("qml: marker v1"), LumarinTestTimeout::EventMs));
    QVERIFY(device.waitForOutput(QStringLiteral("qml: marker v1"), LumarinTestTimeout::EventMs));

    // An app going away leaves the others undisturbed.
    desktop.kill();
    // Waited for before the next save, so that the reload to v2 happens when the client already
    // knows that one app is gone.
    QVERIFY(!client.waitForEvent(QStringLiteral("disconnected")).isEmpty());
    QVERIFY(lumarinWriteFile(main, QByteArray(original).replace("marker v0", "marker v2")));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker v2"), LumarinTestTimeout::EventMs));
    QVERIFY(device.waitForOutput(QStringLiteral("qml: marker v2"), LumarinTestTimeout::EventMs));
    QVERIFY(client.isRunning());
}

void tst_LumarinSeveralApps::runAppEndingLeavesOthers()
{
    // The scene ends the app that run starts (plainapp) and no other.
    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QVERIFY(lumarinWriteFile(
        main,
        "import QtQuick 2.12\n"
        "Item {\n"
        "    property string version: \"v0\"\n"
        "    Component.onCompleted: {\n"
        "        console.log(\"marker \" + version + \" in \" + Qt.application.name)\n"
        "        if (Qt.application.name === \"plainapp\")\n"
        "            Qt.quit()\n"
        "    }\n"
        "}\n"));
    QLumarinTestHost device;
    QVERIFY(device.start());
    QLumarinTestClientProcess client;
    // What follows "--" is the program that run starts. It has to be plainapp, as the scene quits
    // only under that application name.
    QVERIFY(client.start({ QStringLiteral("run"), main, QStringLiteral("--connect"),
                           QStringLiteral("127.0.0.1:%1").arg(device.port()), QStringLiteral("--"),
                           QStringLiteral(LUMARIN_PLAINAPP) }));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker v0 in plainapp"),
                                 LumarinTestTimeout::StartMs));
    // The end is awaited before the save below, so that the reload is seen with only the connected
    // app left.
    QVERIFY(
        client.waitForOutput(QStringLiteral("ended with status 0"), LumarinTestTimeout::EventMs));
    QVERIFY(device.waitForOutput(QStringLiteral("qml: marker v0 in lumarin-host"),
                                 LumarinTestTimeout::EventMs));

    QFile source(main);
    QVERIFY(source.open(QIODevice::ReadOnly));
    // Changes only the version property. The marker text holds no "v0" of its own, as the scene
    // joins it from that property when it loads.
    const QByteArray contents = source.readAll().replace("v0", "v1");
    source.close();
    QVERIFY(lumarinWriteFile(main, contents));
    QVERIFY(device.waitForOutput(QStringLiteral("qml: marker v1 in lumarin-host"),
                                 LumarinTestTimeout::EventMs));
    QVERIFY(client.isRunning());
}

void tst_LumarinSeveralApps::windowsOfOneSceneDoNotStack()
{
    // Two apps previewing one scene, for one user: the first one's window is moved and its
    // place remembered; the second opens beside it, not on top of it.
    QTemporaryDir dir;
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    // The timer runs only while both coordinates are below 100: a window that opens near the
    // origin is moved to 300,200, and one that opens at 332,232 stays there. Both handlers print
    // the whole place, so whichever coordinate changes last prints the final pair.
    QVERIFY(lumarinWriteFile(
        main,
        "import QtQuick 2.12\nimport QtQuick.Window 2.12\n"
        "Window {\n    id: window\n    width: 100; height: 80; visible: true\n"
        "    onXChanged: console.log(\"marker at \" + x + \",\" + y)\n"
        "    onYChanged: console.log(\"marker at \" + x + \",\" + y)\n"
        "    // Where no place is remembered, the user drags the window away.\n"
        "    Timer {\n        interval: 1; running: window.x < 100 && window.y < 100\n"
        "        onTriggered: { window.x = 300; window.y = 200 }\n    }\n}\n"));
    // All three clients get the same folders, so they share one remembered place, and it is kept
    // inside the temporary folder.
    const QStringList user {
        QStringLiteral("HOME=") + dir.filePath(QStringLiteral("home")),
        QStringLiteral("XDG_CONFIG_HOME=") + dir.filePath(QStringLiteral("config")),
        QStringLiteral("XDG_CACHE_HOME=") + dir.filePath(QStringLiteral("cache"))
    };
    // Lies below the XDG_CONFIG_HOME set above, so the two have to change together.
    const QString positions = dir.filePath(QStringLiteral("config/Kestrova/QtLumarin.conf"));

    QLumarinTestClientProcess first;
    QVERIFY(first.start({ QStringLiteral("run"), main }, user));
    QVERIFY2(
        first.waitForOutput(QStringLiteral("qml: marker at 300,200"), LumarinTestTimeout::StartMs),
        qPrintable(first.standardOutput()));
    // A moved window does not mean a saved place. The second client may start only when the place
    // is in the file, or it would find none to avoid. Until the file exists it reads as empty, and
    // the wait goes on.
    QVERIFY(
        lumarinWaitFor([&] { return lumarinReadFile(positions).contains("global_lastpostion"); },
                       LumarinTestTimeout::EventMs));

    QLumarinTestClientProcess second;
    QVERIFY(second.start({ QStringLiteral("run"), main }, user));
    // The expected place is 32 pixels right of and below the first window: 300 + 32 = 332 and 200
    // + 32 = 232.
    QVERIFY2(
        second.waitForOutput(QStringLiteral("qml: marker at 332,232"), LumarinTestTimeout::StartMs),
        qPrintable(second.standardOutput()));
    QVERIFY(!second.standardOutput().contains(QLatin1String("marker at 300,200")));
    // Both clients must have ended before the third starts, since a window still open would keep
    // the place taken.
    for (QLumarinTestClientProcess *client : { &second, &first }) {
        client->writeLine("q");
        QVERIFY(client->waitForFinished(LumarinTestTimeout::StartMs));
    }

    // With both gone, the place is free again: the next app opens on it.
    QLumarinTestClientProcess third;
    QVERIFY(third.start({ QStringLiteral("run"), main }, user));
    QVERIFY2(
        third.waitForOutput(QStringLiteral("qml: marker at 300,200"), LumarinTestTimeout::StartMs),
        qPrintable(third.standardOutput()));
    QVERIFY2(!third.standardOutput().contains(QLatin1String("marker at 332,232")),
             qPrintable(third.standardOutput()));
}

// A QCoreApplication is enough here: the waits need an event loop, but the windows belong to other
// processes.
QTEST_GUILESS_MAIN(tst_LumarinSeveralApps)
#include "tst_lumarinseveralapps.moc"
