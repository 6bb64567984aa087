#include "lumarintestharness.h"

#include <QtTest/qtest.h>

// lumarin-host as users start it, with a scene served by a real client.
class tst_LumarinHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitsAfterFirstFrame_data();
    void quitsAfterFirstFrame();
    void showsFileFromItsDisk();
};

void tst_LumarinHost::quitsAfterFirstFrame_data()
{
    QTest::addColumn<bool>("xvfb");
    QTest::addColumn<bool>("ownPluginPath"); // no QT_PLUGIN_PATH: the host finds its plugin
    QTest::newRow("offscreen") << false << false;
    QTest::newRow("xcb") << true << false;
    QTest::newRow("from the build tree without QT_PLUGIN_PATH") << false << true;
}

void tst_LumarinHost::quitsAfterFirstFrame()
{
    QFETCH(bool, xvfb);
    QFETCH(bool, ownPluginPath);

    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.xvfb = xvfb;
    if (ownPluginPath) {
        options.environment = QStringList { QStringLiteral("QT_PLUGIN_PATH=") };
        options.portOption = true;
    }
    // The scene's module comes from the host's own disk, through the import path.
    options.arguments
        = QStringList { QStringLiteral("--quit-after-first-frame"), QStringLiteral("-I"),
                        QStringLiteral(LUMARIN_TEST_DATA "/data/imports") };
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    client.serve(QLumarinTestClient::virtualRoot(),
                 QStringLiteral(LUMARIN_TEST_DATA "/data/scene"));
    const QString main = QLumarinTestClient::virtualRoot() + QStringLiteral("/main.qml");
    client.sendLoad(QUrl::fromLocalFile(main));

    // A scene that fails to load keeps the host running; its Error ends the wait early.
    QLumarinTestClient::Packet error;
    QVERIFY(QTest::qWaitFor([&] {
        return !host.isRunning() || client.waitForPacket(QLumarinProtocol::Error, &error, 0);
    }));
    QVERIFY2(error.text.isEmpty(),
             qPrintable(error.text + QStringLiteral("\nRequested: ")
                        + client.requestedPaths().join(QStringLiteral(", "))));
    QVERIFY(host.waitForFinished());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(client.requestedPaths().contains(main));
}

void tst_LumarinHost::showsFileFromItsDisk()
{
    // A file given on the command line is the host's own: the client refuses it, so the host
    // reads it from its disk, shows the item in a window of its own and quits after a frame.
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    const QString main = QStringLiteral(LUMARIN_TEST_DATA "/data/scene/main.qml");
    options.arguments
        = QStringList { QStringLiteral("--quit-after-first-frame"), QStringLiteral("-I"),
                        QStringLiteral(LUMARIN_TEST_DATA "/data/imports"), main };
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    client.serve(QLumarinTestClient::virtualRoot(), QStringLiteral(LUMARIN_TEST_DATA "/data"));
    QVERIFY(host.waitForFinished());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(client.requestedPaths().contains(main));
}

QTEST_GUILESS_MAIN(tst_LumarinHost)

#include "tst_lumarinhost.moc"
