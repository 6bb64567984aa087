#include "lumarintestharness.h"
#include "qlumarinqtcompat.h"

#include <QtCore/qset.h>
#include <QtCore/qurl.h>
#include <QtTest/qtest.h>

// A real host with the plugin and a real client that serves a scene from a folder of test data,
// mapped to a virtual folder that exists on no host. A scene that renders proves that its files
// came from the client.
class tst_LumarinRemoteLoading : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sceneRunsFromTheClient_data();
    void sceneRunsFromTheClient();
    void errorAnswerUsesTheAppsOwnFile();
    void clientLeavingWhileTheAppWaits();
};

static const QString s_virtualRoot = QStringLiteral("/lumarin-virtual/app");
static const QString s_sceneDir = QStringLiteral(LUMARIN_TEST_DATA "/scene");

static QUrl virtualUrl(const QString &name)
{
    return QUrl::fromLocalFile(s_virtualRoot + QLatin1Char('/') + name);
}

// Qt's own folders: nothing in them may ever be asked of the client.
static QStringList qtFolders()
{
    QStringList folders;
    for (int location = QLibraryInfo::DocumentationPath; location <= QLibraryInfo::ExamplesPath;
         ++location)
        folders << QLumarinQtCompat::libraryPath(QLumarinQtCompat::LibraryPath(location));
    folders << QStringLiteral(":/qt-project.org");
    return folders;
}

void tst_LumarinRemoteLoading::sceneRunsFromTheClient_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("lumarin-host") << QLumarinTestHost::defaultProgram() << QStringList();
    // An application with a window and a scene of its own; qmlscene stands for it.
    QTest::newRow("qmlscene") << QStringLiteral(
        QT_QMLSCENE) << QStringList { QStringLiteral(LUMARIN_TEST_DATA "/local/empty.qml") };
}

void tst_LumarinRemoteLoading::sceneRunsFromTheClient()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = program;
    options.arguments = arguments;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    client.serve(s_virtualRoot, s_sceneDir);
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));

    // The marker is logged once main.qml, the component of the qmldir import, the script and the
    // first image all came from the client; the second image comes on the image reader thread.
    QVERIFY(host.waitForOutput(QStringLiteral("lumarin-scene: ready hello from logic.js badge "
                                              "from components still image 7x5")));
    QVERIFY(host.waitForOutput(QStringLiteral("lumarin-scene: later image 11x3")));
    QVERIFY(client.waitForPacket(QLumarinProtocol::Fps));

    const QStringList requested = client.requestedPaths();
    for (const char *name : { "main.qml", "components/qmldir", "components/Badge.qml", "logic.js",
                              "images/still.png", "images/later.png" })
        QVERIFY2(requested.contains(s_virtualRoot + QLatin1Char('/') + QLatin1String(name)), name);
    QSet<QString> seen;
    const QStringList folders = qtFolders();
    for (const QString &path : requested) {
        QVERIFY2(!seen.contains(path), qPrintable(QStringLiteral("asked twice: ") + path));
        seen.insert(path);
        QVERIFY2(!path.endsWith(QLatin1String(".qmlc")) && !path.endsWith(QLatin1String(".jsc")),
                 qPrintable(path));
        for (const QString &folder : folders)
            QVERIFY2(path != folder && !path.startsWith(folder + QLatin1Char('/')),
                     qPrintable(path));
    }
    QVERIFY(host.isRunning());
}

void tst_LumarinRemoteLoading::errorAnswerUsesTheAppsOwnFile()
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client));
    // The scene exists on the host, outside the virtual folder: the client answers Error.
    const QString local = QStringLiteral(LUMARIN_TEST_DATA "/local/main.qml");
    client.serve(s_virtualRoot, s_sceneDir);
    client.sendLoad(QUrl::fromLocalFile(local));
    QVERIFY(host.waitForOutput(QStringLiteral("lumarin-scene: the app's own file")));
    QCOMPARE(client.requestedPaths().count(local), 1);
}

// The debug server never tells the service that its client left; the app must neither freeze
// nor stop, and must fetch again from the next client.
void tst_LumarinRemoteLoading::clientLeavingWhileTheAppWaits()
{
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.environment << QStringLiteral("LUMARIN_FETCH_TIMEOUT_MS=500");
    QVERIFY(host.start(options));
    {
        QLumarinTestClient leaving;
        QVERIFY(leaving.connectToHost(host.port()));
        leaving.sendLoad(virtualUrl(QStringLiteral("main.qml")));
        QLumarinTestClient::Packet request;
        QVERIFY(leaving.waitForPacket(QLumarinProtocol::Request, &request));
        QCOMPARE(request.text, s_virtualRoot + QStringLiteral("/main.qml"));
        // Gone without answering, while the app waits for main.qml.
    }
    QLumarinTestClient client;
    QVERIFY(client.connectToHost(host.port()));
    client.serve(s_virtualRoot, s_sceneDir);
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("lumarin-scene: ready hello from logic.js")));
    QVERIFY(host.isRunning());
}

QTEST_GUILESS_MAIN(tst_LumarinRemoteLoading)

#include "tst_lumarinremoteloading.moc"
