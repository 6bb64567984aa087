#include "lumarintestharness.h"

#include <QtCore/qregularexpression.h>
#include <QtTest/qtest.h>

// An app built without QML debugging, made debuggable by the preload library alone.
class tst_LumarinPreload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enablesDebugging_data();
    void enablesDebugging();
    void withoutPreloadNothingListens();
    void clientRunsAppWithoutDebugging();
};

void tst_LumarinPreload::enablesDebugging_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("app") << QStringLiteral(LUMARIN_PLAINAPP) << QStringList();
    QTest::newRow("app behind a launch script")
        << QStringLiteral(LUMARIN_TEST_DATA "/wrapper.sh") << QStringList();
    // The recipe as the README gives it, from the build tree: the library finds the plugin.
    QTest::newRow("from the build tree without QT_PLUGIN_PATH")
        << QStringLiteral(LUMARIN_PLAINAPP) << QStringList { QStringLiteral("QT_PLUGIN_PATH=") };
}

void tst_LumarinPreload::enablesDebugging()
{
    QFETCH(QString, program);
    QFETCH(QStringList, environment);

    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = program;
    options.environment = QStringList { QStringLiteral("LD_PRELOAD=" LUMARIN_PRELOAD),
                                        QStringLiteral("LUMARIN_PLAINAPP=" LUMARIN_PLAINAPP) }
        + environment;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    client.serve(QLumarinTestClient::virtualRoot(), QStringLiteral(LUMARIN_TEST_DATA "/scene"));
    client.sendLoad(
        QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QLatin1String("/main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("preload scene: shown")));
    QVERIFY(client.waitForRenderedFrames());
    for (const QLumarinTestClient::Packet &error : client.received(QLumarinProtocol::Error))
        QFAIL(qPrintable(error.text));

    // The app's own children must not inherit the library (and with it debugging); in a
    // sanitizer run the harness's runtimes stay.
    QVERIFY(host.waitForOutput(QStringLiteral("plainapp: engine ready")));
    const QString kept = qEnvironmentVariable("LUMARIN_TEST_HOST_PRELOAD")
                             .replace(QLatin1Char(':'), QLatin1Char(' '));
    QVERIFY2(host.output().contains(QStringLiteral("plainapp: LD_PRELOAD=[%1]").arg(kept)),
             qPrintable(host.output()));
}

// Shows that the app really is built without QML debugging, so the test above proves something.
void tst_LumarinPreload::withoutPreloadNothingListens()
{
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = QStringLiteral(LUMARIN_PLAINAPP);
    options.arguments = QStringList { QStringLiteral("--quit") };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not listen")));
    QVERIFY(!host.start(options));
    QVERIFY2(host.output().contains(QLatin1String("Debugging has not been enabled")),
             qPrintable(host.output()));
}

// What a user types: no rebuild, no LD_PRELOAD of their own.
void tst_LumarinPreload::clientRunsAppWithoutDebugging()
{
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"),
                           QStringLiteral(LUMARIN_TEST_DATA "/scene/main.qml"),
                           QStringLiteral("--"), QStringLiteral(LUMARIN_PLAINAPP) }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(client.standardOutput().contains(QLatin1String("preload scene: shown")));
}

QTEST_GUILESS_MAIN(tst_LumarinPreload)

#include "tst_lumarinpreload.moc"
