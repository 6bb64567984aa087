// Scenes shown by the built plugin in real host processes, over a real debug connection.
#include "lumarintestharness.h"

#include <QtCore/qdir.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

// Runs QML programs as separate host processes and judges them from outside, by the packets that
// reach a debug client and the lines the host prints. Each test fills in the options, maps the
// virtual root to a folder with serve(), connects with lumarinStartConnected() and then sends its
// commands. Results arrive asynchronously, so a test waits for a packet or an output line before
// it compares anything. Host and client are locals of the test; what passes from one process to
// another is the settings folder in positionComesBack().
QUrl dataUrl(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral(LUMARIN_TEST_DATA "/data/") + QLatin1String(name));
}

QString dataDir()
{
    // A plain folder path, for serve(), which maps the virtual root onto a directory; dataUrl()
    // gives the URLs that are sent to the host.
    return QStringLiteral(LUMARIN_TEST_DATA "/data");
}

// Gathers what the client has received so far, so it belongs after a wait. Comparing the list with
// an empty one, rather than testing a count, puts the host's own message into the failure output.
QStringList errorTexts(const QLumarinTestClient &client)
{
    QStringList texts;
    for (const QLumarinTestClient::Packet &packet : client.received(QLumarinProtocol::Error))
        texts.append(packet.text);
    return texts;
}

} // namespace

class tst_LumarinSceneEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadShowsScene_data();
    void loadShowsScene();
    void itemKeepsItsSizeInAView_data();
    void itemKeepsItsSizeInAView();
    void fpsPackets();
    void rerun();
    void errors_data();
    void errors();
    void multiWindowPlatforms_data();
    void multiWindowPlatforms();
    void positionComesBack();
    void language();
};

// The rows differ in where the document comes from: the disk, the client's file service, or the
// resources built into the host.
void tst_LumarinSceneEndToEnd::loadShowsScene_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QUrl>("url");

    const QString host = QLumarinTestHost::defaultProgram();
    // serve() maps the virtual root to the data folder, so this path stands for data/item.qml as
    // the client delivers it.
    const QString virtualItem = QLumarinTestClient::virtualRoot() + QStringLiteral("/item.qml");
    QTest::newRow("local file") << host << QStringList() << dataUrl("animated.qml");
    QTest::newRow("served by the client")
        << host << QStringList() << QUrl::fromLocalFile(virtualItem);
    // A qrc URL resolves inside the process that carries the resource, hence the scene test host
    // instead of the default program.
    QTest::newRow("resource") << QStringLiteral(LUMARIN_SCENE_TEST_HOST) << QStringList()
                              << QUrl(QStringLiteral("qrc:/scenes/resource.qml"));
    // Users run their own applications; qmlscene's own view takes the item.
    QTest::newRow("into qmlscene's view")
        << QStringLiteral(QT_QMLSCENE) << QStringList({ dataUrl("item.qml").toLocalFile() })
        << QUrl::fromLocalFile(virtualItem);
}

// A row passes when frames are reported, no error came in, and a document under the virtual root
// was really asked for over the connection.
void tst_LumarinSceneEndToEnd::loadShowsScene()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QUrl, url);

    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = program;
    options.arguments = arguments;
    QLumarinTestClient client;
    // Set up before the host connects, so the mapping is in place by the time a load makes the
    // host ask for files.
    client.serve(QLumarinTestClient::virtualRoot(), dataDir());
    QVERIFY(lumarinStartConnected(host, client, options));

    client.sendLoad(url);
    QVERIFY(client.waitForRenderedFrames());
    // Compared after the wait for frames, which gives an error raised by the load time to arrive.
    QCOMPARE(errorTexts(client), QStringList());
    // toLocalFile() is empty for the qrc URL, so that row skips the check. For a virtual path the
    // recorded request shows that the client delivered the file.
    if (url.toLocalFile().startsWith(QLumarinTestClient::virtualRoot()))
        QVERIFY(client.requestedPaths().contains(url.toLocalFile()));
}

void tst_LumarinSceneEndToEnd::itemKeepsItsSizeInAView_data()
{
    QTest::addColumn<QStringList>("viewOptions");
    QTest::newRow("root object sized to the view") << QStringList();
    QTest::newRow("view sized to the root object")
        << QStringList(QStringLiteral("--resize-to-root"));
}

// qmlscene shows its own 64x64 item in a QQuickView; each item the client loads after it
// brings its own size along, larger or smaller, explicit or implicit.
void tst_LumarinSceneEndToEnd::itemKeepsItsSizeInAView()
{
    QFETCH(QStringList, viewOptions);
    // This folder, not the data folder, is served as the virtual root below, so "/tall.qml" under
    // the root is data/sizes/tall.qml.
    const QString sizes = dataDir() + QStringLiteral("/sizes");
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = QStringLiteral(QT_QMLSCENE);
    options.arguments = viewOptions + QStringList(sizes + QStringLiteral("/small.qml"));
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), sizes);
    QVERIFY(lumarinStartConnected(host, client, options));

    // Each string is both the expected output and the source of the file name: the first word of
    // "tall item 320x480 window 320x480" gives tall.qml. The order makes the view grow from 64x64,
    // shrink to an implicit size, and end at the size it began with.
    const QStringList steps = { QStringLiteral("tall item 320x480 window 320x480"),
                                QStringLiteral("implicit item 200x120 window 200x120"),
                                QStringLiteral("small item 64x64 window 64x64") };
    for (const QString &expected : steps) {
        // The search starts at the end of the present output. Otherwise a line printed earlier,
        // for instance by the small.qml that qmlscene opened itself, could satisfy the last step.
        const int from = host.output().size();
        client.sendLoad(QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QLatin1Char('/')
                                            + expected.section(QLatin1Char(' '), 0, 0)
                                            + QStringLiteral(".qml")));
        const QString needle = QStringLiteral("lumarin-size: ") + expected;
        QVERIFY2(lumarinWaitFor([&] { return host.output().indexOf(needle, from) >= 0; },
                                LumarinTestTimeout::EventMs),
                 qPrintable(expected));
    }
    QCOMPARE(errorTexts(client), QStringList());
}

// Takes two reports in a row: the first starts the clock and the second gives the interval. Then
// both are checked for size and for the relations between their fields.
void tst_LumarinSceneEndToEnd::fpsPackets()
{
    QLumarinTestHost host;
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), dataDir());
    QVERIFY(lumarinStartConnected(host, client));
    client.sendLoad(dataUrl("animated.qml"));

    QLumarinTestClient::Packet first;
    QVERIFY(client.waitForRenderedFrames(&first));
    QElapsedTimer clock;
    clock.start();
    QLumarinTestClient::Packet second;
    QVERIFY(client.waitForPacket(QLumarinProtocol::Fps, &second, 5000));
    const qint64 interval = clock.elapsed();
    // Reports are due about once a second. The wide limits allow for a busy machine, while a gap
    // close to 0 would mean that the second packet was not a report of the next period.
    QVERIFY2(interval > 300 && interval < 4000, qPrintable(QString::number(interval)));

    for (const QLumarinTestClient::Packet &packet : { first, second }) {
        // One type byte and eight 16-bit values, four for synchronising and four for rendering: 1
        // + 8 * 2 = 17.
        QCOMPARE(packet.raw.size(), 17);
        QCOMPARE(packet.raw.at(0), char(QLumarinProtocol::Fps));
        // A rendering is counted by the synchronisation that follows it, so a period cannot hold
        // more renderings than synchronisations.
        QVERIFY(packet.fps.syncCount >= packet.fps.renderCount);
        // Holds for periods with at least one frame; an empty period reports 65535 as shortest and
        // 0 as longest.
        QVERIFY(packet.fps.syncShortestMs <= packet.fps.syncLongestMs);
        QVERIFY(packet.fps.syncSumMs >= packet.fps.syncLongestMs);
    }
    QVERIFY(second.fps.renderCount > 0);
}

// The host numbers the windows it shows, so "scene window 2" proves that a rerun creates the root
// object again instead of showing the first one once more.
void tst_LumarinSceneEndToEnd::rerun()
{
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = QStringLiteral(LUMARIN_SCENE_TEST_HOST);
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), dataDir());
    QVERIFY(lumarinStartConnected(host, client, options));

    // Sent before any load, so there is no component to run. This is the one error the final
    // comparison allows.
    client.sendRerun();
    QLumarinTestClient::Packet packet;
    QVERIFY(client.waitForPacket(QLumarinProtocol::Error, &packet));
    QCOMPARE(packet.text, QStringLiteral("Component is not ready."));

    client.sendLoad(QUrl(QStringLiteral("qrc:/scenes/resource.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("scene window 1 shown")));
    client.sendRerun();
    QVERIFY(host.waitForOutput(QStringLiteral("scene window 2 shown")));
    QVERIFY(client.waitForRenderedFrames());
    QCOMPARE(errorTexts(client), QStringList({ QStringLiteral("Component is not ready.") }));
}

// The expected text is a part of the message, because the engine's own messages also carry the
// file's location. The first three rows fail in the load itself; in the last one the load succeeds
// and the zoom is refused.
void tst_LumarinSceneEndToEnd::errors_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<double>("zoom"); // sent after the load when not 1
    QTest::addColumn<QString>("expected"); // a part of the text

    QTest::newRow("component error")
        << dataUrl("broken.qml") << 1.0 << QStringLiteral("nosuchproperty");
    QTest::newRow("missing file") << QUrl::fromLocalFile(QLumarinTestClient::virtualRoot()
                                                         + QStringLiteral("/none.qml"))
                                  << 1.0 << QStringLiteral("none.qml");
    QTest::newRow("neither window nor item")
        << dataUrl("object.qml") << 1.0
        << QStringLiteral("Created object is neither a QWindow nor a QQuickItem.");
    QTest::newRow("zoom by 0") << dataUrl("window.qml") << 0.0
                               << QStringLiteral(
                                      "Zooming with factor: 0 will result in nothing so it will be "
                                      "ignored.");
}

void tst_LumarinSceneEndToEnd::errors()
{
    QFETCH(QUrl, url);
    QFETCH(double, zoom);
    QFETCH(QString, expected);

    QLumarinTestHost host;
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), dataDir());
    QVERIFY(lumarinStartConnected(host, client));
    client.sendLoad(url);
    // The exact comparison works because 1.0 comes unchanged from the data row. The zoom follows
    // the load without a wait in between.
    if (zoom != 1.0)
        client.sendZoom(zoom);

    QLumarinTestClient::Packet packet;
    QVERIFY(client.waitForPacket(QLumarinProtocol::Error, &packet));
    QVERIFY2(packet.text.contains(expected), qPrintable(packet.text));
    // One type byte, 4 bytes ahead of the text, and 2 bytes for each UTF-16 unit: "Component is
    // not ready." has 23 characters and would give 1 + 4 + 46 = 51.
    QCOMPARE(packet.raw.size(), 1 + 4 + packet.text.size() * 2);
}

void tst_LumarinSceneEndToEnd::multiWindowPlatforms_data()
{
    QTest::addColumn<bool>("xvfb");
    QTest::addColumn<bool>("closed");
    QTest::newRow("offscreen closes other windows") << false << true;
    QTest::newRow("xcb keeps them") << true << false;
}

void tst_LumarinSceneEndToEnd::multiWindowPlatforms()
{
    QFETCH(bool, xvfb);
    QFETCH(bool, closed);

    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = QStringLiteral(LUMARIN_SCENE_TEST_HOST);
    options.arguments = QStringList({ QStringLiteral("--extra-window") });
    options.xvfb = xvfb;
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), dataDir());
    QVERIFY(lumarinStartConnected(host, client, options));

    // The scene's window hides other Qt Quick windows only; the plain one goes only when the
    // platform cannot show several top-level windows.
    client.sendLoad(dataUrl("window.qml"));
    QVERIFY(host.waitForOutput(QStringLiteral("scene window 1 shown")));
    // Read once, when the scene's window is reported: the xcb row expects the text to be missing,
    // and no wait can end on that.
    QCOMPARE(host.output().contains(QLatin1String("extra window hidden")), closed);
}

// The first run moves the window, reruns the scene in the same process and waits for the settings
// file. The second run starts a new process that is given no position.
void tst_LumarinSceneEndToEnd::positionComesBack()
{
    // Both runs share one settings folder and the same X screen setup.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString configEnvironment = QStringLiteral("XDG_CONFIG_HOME=") + config.path();
    const QString settingsFile = config.filePath(QStringLiteral("Kestrova/QtLumarin.conf"));

    {
        // The inner block destroys this host and client before the second pair exists, so the
        // second run can learn the position from the file alone.
        QLumarinTestHost host;
        QLumarinTestHost::Options options;
        options.program = QStringLiteral(LUMARIN_SCENE_TEST_HOST);
        options.arguments
            = QStringList({ QStringLiteral("--move-first-window"), QStringLiteral("345,267") });
        options.environment = QStringList({ configEnvironment });
        options.xvfb = true;
        QLumarinTestClient client;
        client.serve(QLumarinTestClient::virtualRoot(), dataDir());
        QVERIFY(lumarinStartConnected(host, client, options));

        client.sendLoad(dataUrl("window.qml"));
        QVERIFY(host.waitForOutput(QStringLiteral("scene window 1 moved to 345,267")));
        client.sendRerun();
        QVERIFY(host.waitForOutput(QStringLiteral("scene window 2 shown at 345,267")));

        // The move is written half a second later, without waiting for the host to end.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settingsFile), 5000);
        // The macro evaluates its expression again on each poll, and the call at the end of the
        // lambda opens the file afresh each time. That the file exists does not yet mean that the
        // key is in it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                QFile file(settingsFile);
                return file.open(QIODevice::ReadOnly)
                    && file.readAll().contains("window.qml_lastpostion");
            }(),
            5000);
    }

    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = QStringLiteral(LUMARIN_SCENE_TEST_HOST);
    options.environment = QStringList({ configEnvironment });
    options.xvfb = true;
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), dataDir());
    QVERIFY(lumarinStartConnected(host, client, options));
    client.sendLoad(dataUrl("window.qml"));
    QVERIFY(host.waitForOutput(QStringLiteral("scene window 1 shown at 345,267")));
}

void tst_LumarinSceneEndToEnd::language()
{
    const QString root = QLumarinTestClient::virtualRoot();
    QLumarinTestHost host;
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), QStringLiteral(LUMARIN_I18N_SCENE));
    QVERIFY(lumarinStartConnected(host, client));

    client.sendLoad(QUrl::fromLocalFile(root + QStringLiteral("/main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("greeting: Good morning")));

    // The URL names the folder that holds the i18n directory, not the document.
    client.sendLanguage(QUrl::fromLocalFile(root), QStringLiteral("de_DE"));
    QVERIFY(host.waitForOutput(QStringLiteral("greeting: Guten Morgen")));
    const QStringList requested = client.requestedPaths();
    // A prefix is enough: QTranslator tries several file names for a locale, from the more to the
    // less specific.
    QVERIFY2(std::any_of(requested.cbegin(), requested.cend(),
                         [&root](const QString &path) {
                             return path.startsWith(root + QStringLiteral("/i18n/qml_de"));
                         }),
             qPrintable(requested.join(QLatin1Char(' '))));

    // An empty locale name means the default locale, which has no translation here.
    client.sendLanguage(QUrl::fromLocalFile(root), QString());
    // The English line was already printed at the start. If the lines stand at 0, 30 and 60, the
    // last English one at 60 lies behind the German one at 30; before the switch takes effect, 0 >
    // 30 fails and the poll goes on.
    QTRY_VERIFY(host.output().lastIndexOf(QLatin1String("greeting: Good morning"))
                > host.output().indexOf(QLatin1String("greeting: Guten Morgen")));
    QCOMPARE(errorTexts(client), QStringList());
}

// The windows belong to the host processes, so this process needs just a QCoreApplication and no
// display.
QTEST_GUILESS_MAIN(tst_LumarinSceneEndToEnd)

#include "tst_lumarinsceneendtoend.moc"
