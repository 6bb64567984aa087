// A script drives the preview through the real client and its app: pictures before and after
// a save, clicks and keys that change the scene, its tree, the banner of a failed reload, and
// commands that cannot be carried out.
#include <lumarintestharness.h>

#include <QtCore/qfileinfo.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qcolor.h>
#include <QtGui/qimage.h>
#include <QtTest/qtest.h>

// Drives a preview from the outside: a test writes a project to a temporary folder, starts the
// client process on it, writes command lines to it and checks the JSON events and PNG files that
// come back. The helpers below carry this path: firstScene() has to succeed before commands are
// sent, send() pairs a command with its answer, and colourAt() reads one pixel of a written
// picture. onceWritesThePicture() goes without commands and JSON, and looks at the exit code
// instead. Each test has its own project and process; what they share is the picture folder, so a
// file name used twice there can show an old picture.
class tst_LumarinDrive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screenshotsFollowSaves();
    void inputChangesTheScene();
    void tree();
    void banner_data();
    void banner();
    void badCommands_data();
    void badCommands();
    void floodDoesNotHoldUpReloads();
    void screenshotKey();
    void onceWritesThePicture_data();
    void onceWritesThePicture();

private:
    QTemporaryDir m_pictures; // outside the served folder: a new file there would reload
};

namespace {

// A blue 200 x 100 window; its button turns the scene yellow, Return in its field green.
const char s_scene[] = R"(import QtQuick 2.12
Rectangle {
    id: root
    objectName: "root"
    width: 200; height: 100
    color: "blue"
    Item {
        id: panel
        x: 20; y: 30; width: 100; height: 60
        Rectangle {
            id: button
            objectName: "button"
            x: 10; y: 5; width: 40; height: 20
            color: "white"
            MouseArea { anchors.fill: parent; onClicked: root.color = "yellow" }
        }
        Rectangle { objectName: "hidden"; visible: false; width: 5; height: 5 }
    }
    TextInput {
        id: field
        objectName: "field"
        x: 120; y: 70; width: 70; height: 20
        focus: true
        onAccepted: root.color = "green"
    }
}
)";

// Gives "#rrggbb", or a text that no colour can equal when the file is missing or unreadable. A
// failed comparison then shows the reason, and the "failed" row of onceWritesThePicture_data()
// expects exactly this text.
QString colourAt(const QString &file, int x, int y)
{
    const QImage image(file);
    return image.isNull() ? QStringLiteral("no picture") : image.pixelColor(x, y).name();
}

// The source matters: an error event from elsewhere must not end the wait in send() as if it
// answered the command.
bool isCommandError(const QJsonObject &event)
{
    return event.value(QLatin1String("event")).toString() == QLatin1String("error")
        && event.value(QLatin1String("source")).toString() == QLatin1String("command");
}

// Writes a command and waits for its answer (an event of that name) or its error event.
QJsonObject send(QLumarinTestClientProcess &client, const QByteArray &command,
                 const QString &answer)
{
    client.writeLine(command);
    // The predicate checks the name itself because either of two events may end the wait. So the
    // result can be the error event, and a caller that needs the real answer has to check "event"
    // or a field that only the answer carries.
    return client.waitForEvent(QString(), [&](const QJsonObject &event) {
        return event.value(QLatin1String("event")).toString() == answer || isCommandError(event);
    });
}

QByteArray screenshotCommand(const QString &file)
{
    // Going through QJsonDocument escapes quotes and backslashes in the path. Compact output has
    // no line breaks, so a command stays one line, which the joined block in
    // floodDoesNotHoldUpReloads() depends on.
    return QJsonDocument(QJsonObject { { QStringLiteral("command"), QStringLiteral("screenshot") },
                                       { QStringLiteral("file"), file } })
        .toJson(QJsonDocument::Compact);
}

// Searches depth first, a node before its children, and returns the first match. With no match the
// object is empty; reading a value from it gives undefined, which converts to an empty string, 0
// or false.
QJsonObject findNamed(const QJsonObject &node, const QString &name)
{
    if (node.value(QLatin1String("objectName")).toString() == name)
        return node;
    const QJsonArray children = node.value(QLatin1String("children")).toArray();
    for (const QJsonValue &child : children) {
        const QJsonObject found = findNamed(child.toObject(), name);
        // A match has at least its objectName, so an empty object can only mean that this branch
        // has none.
        if (!found.isEmpty())
            return found;
    }
    return QJsonObject();
}

// A served folder with one main.qml, removed with the object. Tests declare it before the client,
// so the client object is destroyed first and the folder outlives it.
struct Project
{
    // Has to stay above main: members are initialised in the order of declaration, and main's path
    // is made from dir.
    QTemporaryDir dir;
    QString main;
    explicit Project(const QByteArray &scene = s_scene)
        : main(dir.filePath(QStringLiteral("main.qml")))
    {
        lumarinWriteFile(main, scene);
    }
};

bool startPreview(QLumarinTestClientProcess &client, const Project &project,
                  const QStringList &options = QStringList())
{
    // Options go between the fixed arguments and the scene file, which comes last.
    return client.start(QStringList { QStringLiteral("run"), QStringLiteral("--json") } + options
                        + QStringList { project.main });
}

// Starts the preview and waits for its first scene: its reloaded event, empty when none came.
QJsonObject firstScene(QLumarinTestClientProcess &client, const Project &project,
                       const QStringList &options = QStringList())
{
    if (!startPreview(client, project, options))
        return QJsonObject();
    // The longer start timeout is for this wait alone; later waits for a reload use the default.
    return client.waitForEvent(QStringLiteral("reloaded"), nullptr, LumarinTestTimeout::StartMs);
}

} // namespace

// Each picture is of the scene whose generation it carries: the one a reloaded event named.
void tst_LumarinDrive::screenshotsFollowSaves()
{
    Project project;
    QLumarinTestClientProcess client;
    const QJsonObject first = firstScene(client, project);
    QVERIFY(first.value(QLatin1String("ok")).toBool());
    const int generation = first.value(QLatin1String("generation")).toInt();
    // toInt() gives 0 for a missing value, so this also proves that the event carried a
    // generation.
    QVERIFY(generation > 0);

    const QString before = m_pictures.filePath(QStringLiteral("before.png"));
    QJsonObject shot = send(client, screenshotCommand(before), QStringLiteral("screenshot"));
    QCOMPARE(shot.value(QLatin1String("event")).toString(), QStringLiteral("screenshot"));
    QCOMPARE(shot.value(QLatin1String("file")).toString(), before);
    QCOMPARE(shot.value(QLatin1String("width")).toInt(), 200);
    QCOMPARE(shot.value(QLatin1String("height")).toInt(), 100);
    QCOMPARE(shot.value(QLatin1String("generation")).toInt(), generation);
    // The point 5, 5 is bare background: the panel starts at 20, 30 and the field at 120, 70.
    QCOMPARE(colourAt(before, 5, 5), QStringLiteral("#0000ff"));
    // The button starts at 20 + 10, 30 + 5 in the window and is 40 x 20, so it covers x 30 to 69
    // and y 35 to 54; 40, 45 lies within.
    QCOMPARE(colourAt(before, 40, 45), QStringLiteral("#ffffff")); // the button

    // The quotes are part of the search text, and "blue" occurs once in the scene, so only the
    // root's colour changes.
    QVERIFY(lumarinWriteFile(project.main, QByteArray(s_scene).replace("\"blue\"", "\"red\"")));
    const QJsonObject second = client.waitForEvent(QStringLiteral("reloaded"));
    // One save counts as one step of the generation. A second reload for the same write, or a
    // missed one, would show here or in the picture's generation below.
    QCOMPARE(second.value(QLatin1String("generation")).toInt(), generation + 1);
    // A new name, so that the red pixel cannot come from a file written earlier.
    const QString after = m_pictures.filePath(QStringLiteral("after.png"));
    shot = send(client, screenshotCommand(after), QStringLiteral("screenshot"));
    QCOMPARE(shot.value(QLatin1String("generation")).toInt(), generation + 1);
    QCOMPARE(colourAt(after, 5, 5), QStringLiteral("#ff0000"));
}

void tst_LumarinDrive::inputChangesTheScene()
{
    Project project;
    QLumarinTestClientProcess client;
    QVERIFY(!firstScene(client, project).isEmpty());

    // The click's answer is awaited before the picture is asked for. That answer repeats the
    // command and its arguments, which ties it to this request.
    QJsonObject done
        = send(client, R"({"command":"click","objectName":"button"})", QStringLiteral("input"));
    QCOMPARE(done.value(QLatin1String("command")).toString(), QStringLiteral("click"));
    QCOMPARE(done.value(QLatin1String("objectName")).toString(), QStringLiteral("button"));
    const QString clicked = m_pictures.filePath(QStringLiteral("clicked.png"));
    QCOMPARE(send(client, screenshotCommand(clicked), QStringLiteral("screenshot"))
                 .value(QLatin1String("event"))
                 .toString(),
             QStringLiteral("screenshot"));
    // The button's handler colours the root, not the button, so the background pixel tells that
    // the click reached the MouseArea.
    QCOMPARE(colourAt(clicked, 5, 5), QStringLiteral("#ffff00"));

    // The field has the focus: what is typed goes there, Return accepts it.
    done = send(client, R"({"command":"type","text":"hi"})", QStringLiteral("input"));
    QCOMPARE(done.value(QLatin1String("text")).toString(), QStringLiteral("hi"));
    done = send(client, R"({"command":"key","key":"Return"})", QStringLiteral("input"));
    QCOMPARE(done.value(QLatin1String("key")).toString(), QStringLiteral("Return"));
    // Properties come with the tree only for the names listed here. One answer shows both effects
    // of the typing: the text in the field and the colour set by onAccepted.
    const QJsonObject tree = send(client, R"({"command":"inspect","properties":["text","color"]})",
                                  QStringLiteral("tree"));
    const QJsonObject root = tree.value(QLatin1String("root")).toObject();
    // QML's "green" is the SVG colour #008000, not #00ff00. Comparing with a QJsonValue string
    // also fixes the form: a colour travels as its name in text.
    QCOMPARE(root.value(QLatin1String("properties")).toObject().value(QLatin1String("color")),
             QJsonValue(QStringLiteral("#008000")));
    QCOMPARE(findNamed(root, QStringLiteral("field"))
                 .value(QLatin1String("properties"))
                 .toObject()
                 .value(QLatin1String("text")),
             QJsonValue(QStringLiteral("hi")));

    // A click at a point, on the button again after a reload to white... blue.
    done = send(client, R"({"command":"click","x":5,"y":5})", QStringLiteral("input"));
    QCOMPARE(done.value(QLatin1String("x")).toDouble(), 5.0);
}

void tst_LumarinDrive::tree()
{
    Project project;
    QLumarinTestClientProcess client;
    // An empty event from a failed start gives 0 as well, so the next check covers the start too.
    const int generation = firstScene(client, project).value(QLatin1String("generation")).toInt();
    QVERIFY(generation > 0);

    QJsonObject tree = send(client, R"({"command":"inspect"})", QStringLiteral("tree"));
    QCOMPARE(tree.value(QLatin1String("generation")).toInt(), generation);
    const QJsonObject root = tree.value(QLatin1String("root")).toObject();
    // The type is the C++ class name of the item, not the QML name Rectangle.
    QCOMPARE(root.value(QLatin1String("type")).toString(), QStringLiteral("QQuickRectangle"));
    QCOMPARE(root.value(QLatin1String("id")).toString(), QStringLiteral("root"));
    QCOMPARE(root.value(QLatin1String("width")).toDouble(), 200.0);
    // In the window's coordinates: the panel's offset is added.
    const QJsonObject button = findNamed(root, QStringLiteral("button"));
    QCOMPARE(button.value(QLatin1String("id")).toString(), QStringLiteral("button"));
    // The scene says x: 10, y: 5 inside a panel at 20, 30, so the tree has to give 30 and 35.
    QCOMPARE(button.value(QLatin1String("x")).toDouble(), 30.0);
    QCOMPARE(button.value(QLatin1String("y")).toDouble(), 35.0);
    QCOMPARE(button.value(QLatin1String("width")).toDouble(), 40.0);
    QCOMPARE(button.value(QLatin1String("visible")).toBool(), true);
    QCOMPARE(findNamed(root, QStringLiteral("hidden")).value(QLatin1String("visible")).toBool(),
             false);
    // The panel is taken by position, as the first child in the scene, because it has an id but no
    // objectName for findNamed() to match.
    const QJsonObject panel = root.value(QLatin1String("children")).toArray().at(0).toObject();
    QCOMPARE(panel.value(QLatin1String("id")).toString(), QStringLiteral("panel"));
    QCOMPARE(panel.value(QLatin1String("objectName")).toString(), QString());
    // Without a "properties" list in the command the key is left out altogether, not sent empty.
    QVERIFY(!panel.contains(QLatin1String("properties")));

    // Depth 1: the root's children, without theirs.
    tree = send(client, R"({"command":"inspect","depth":1})", QStringLiteral("tree"));
    const QJsonArray top
        = tree.value(QLatin1String("root")).toObject().value(QLatin1String("children")).toArray();
    // The panel and the field. At the depth limit a node has no "children" key at all, which sets
    // it apart from one whose list is empty.
    QCOMPARE(top.size(), 2);
    QVERIFY(!top.at(0).toObject().contains(QLatin1String("children")));
}

void tst_LumarinDrive::banner_data()
{
    QTest::addColumn<QByteArray>("broken");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("kept"); // the failed scene stays on screen below the banner

    // Text that does not parse, so the failure is known before the running scene has to be given
    // up.
    const QByteArray syntax = QByteArray(s_scene).replace("width: 200;", "width: 200 +;");
    // This parses, but names a type that does not exist, so it fails only when it is loaded.
    const QByteArray load = QByteArray(s_scene).replace("TextInput {", "NoSuchType {");
    QTest::newRow("syntax error held back") << syntax << QStringList() << true << true;
    // The failed load took the scene and its window: the banner has a window of its own.
    QTest::newRow("load error") << load << QStringList() << true << false;
    QTest::newRow("--no-overlay") << syntax << QStringList { QStringLiteral("--no-overlay") }
                                  << false << true;
}

// The banner lies over the top of the kept scene until a good save; not in the tree.
void tst_LumarinDrive::banner()
{
    QFETCH(QByteArray, broken);
    QFETCH(QStringList, options);
    QFETCH(bool, shown);
    QFETCH(bool, kept);

    Project project;
    QLumarinTestClientProcess client;
    QVERIFY(!firstScene(client, project, options).isEmpty());

    QVERIFY(lumarinWriteFile(project.main, broken));
    // The error event has to arrive first: a picture asked for right after the write could still
    // show the scene without its banner.
    QVERIFY(!client.waitForEvent(QStringLiteral("error")).isEmpty());
    const QString failed = m_pictures.filePath(QStringLiteral("failed.png"));
    // The banner request went out before this one: the picture has it.
    const QJsonObject shot = send(client, screenshotCommand(failed), QStringLiteral("screenshot"));
    // Puts the whole event into the failure message, so that a command error shows its text.
    QVERIFY2(shot.value(QLatin1String("event")).toString() == QLatin1String("screenshot"),
             QJsonDocument(shot).toJson().constData());
    // Near the top left corner, where the banner lies when it is shown; with --no-overlay the kept
    // scene's blue shows there instead.
    QCOMPARE(colourAt(failed, 3, 3), shown ? QStringLiteral("#b00020") : QStringLiteral("#0000ff"));
    if (kept) {
        // A point clear of everything but the root: the panel ends at x 120 and the field at y 90.
        // Blue here means that the old scene is still drawn and that the banner does not reach
        // this far down.
        QCOMPARE(colourAt(failed, 150, 95), QStringLiteral("#0000ff"));
        const QJsonObject root = send(client, R"({"command":"inspect"})", QStringLiteral("tree"))
                                     .value("root")
                                     .toObject();
        // The panel and the field; a banner listed in the tree would make it three.
        QCOMPARE(root.value(QLatin1String("children")).toArray().size(), 2);
    }

    // The next good save reloads, and the banner is gone.
    QVERIFY(lumarinWriteFile(project.main, QByteArray(s_scene).replace("\"blue\"", "\"red\"")));
    // A reloaded event whose "ok" is not true is passed over, so only a load that succeeded ends
    // this wait.
    QVERIFY(client
                .waitForEvent(QStringLiteral("reloaded"),
                              [](const QJsonObject &event) {
                                  return event.value(QLatin1String("ok")).toBool();
                              })
                .value(QLatin1String("ok"))
                .toBool());
    const QString fixed = m_pictures.filePath(QStringLiteral("fixed.png"));
    QCOMPARE(send(client, screenshotCommand(fixed), QStringLiteral("screenshot"))
                 .value(QLatin1String("event"))
                 .toString(),
             QStringLiteral("screenshot"));
    // Pure red differs from both the old blue and the banner's #b00020, so neither a stale scene
    // nor a leftover banner can pass.
    QCOMPARE(colourAt(fixed, 3, 3), QStringLiteral("#ff0000"));
}

void tst_LumarinDrive::badCommands_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("message");

    // The text field is the only item that asks for focus, so this one change leaves typed text
    // without a receiver.
    const QByteArray noFocus = QByteArray(s_scene).replace("focus: true", "focus: false");
    QTest::newRow("not JSON") << QByteArray(s_scene) << QByteArray("oops")
                              << "not a JSON object: illegal value";
    QTest::newRow("unknown command")
        << QByteArray(s_scene) << QByteArray(R"({"command":"drag"})")
        << "unknown command \"drag\" (known: screenshot, inspect, click, type, key)";
    QTest::newRow("missing object")
        << QByteArray(s_scene) << QByteArray(R"({"command":"click","objectName":"nope"})")
        << "no object named \"nope\" in the scene";
    // Only x is out of range, 250 against a width of 200; y 10 lies within the height of 100. One
    // bad coordinate is enough to refuse the click.
    QTest::newRow("click outside the window")
        << QByteArray(s_scene) << QByteArray(R"({"command":"click","x":250,"y":10})")
        << "the point 250, 10 is outside the window (200 x 100)";
    QTest::newRow("text with no focused item")
        << noFocus << QByteArray(R"({"command":"type","text":"x"})")
        << "no item has the keyboard focus";
    QTest::newRow("unknown key") << QByteArray(s_scene)
                                 << QByteArray(R"({"command":"key","key":"Enterr"})")
                                 << "unknown key \"Enterr\"";
    // QtObject is no visual item, so the app loads and reports its scene, yet has no window to
    // click in.
    QTest::newRow("an app without a window")
        << QByteArray("import QtQml 2.0\nQtObject {}\n")
        << QByteArray(R"({"command":"click","x":1,"y":1})") << "the app shows no window";
    // Without the banner, which would be a window of the app's.
    QTest::newRow("a picture of an app without a window")
        << QByteArray("import QtQml 2.0\nQtObject {}\n") << screenshotCommand("/nowhere.png")
        << "the app shows no window";
}

// Each gets an error event; the session goes on: the next command is answered.
void tst_LumarinDrive::badCommands()
{
    QFETCH(QByteArray, scene);
    QFETCH(QByteArray, command);
    QFETCH(QString, message);

    Project project(scene);
    QLumarinTestClientProcess client;
    QVERIFY(!firstScene(client, project, { QStringLiteral("--no-overlay") }).isEmpty());
    // The answer name "none" is one that no command here is expected to send, so the wait is for
    // the command error alone.
    const QJsonObject error = send(client, command, QStringLiteral("none"));
    QCOMPARE(error.value(QLatin1String("message")).toString(), message);
    QVERIFY(client.isRunning());
    // For a QtObject scene there is no tree to give, and a second error is the right answer. What
    // counts is that a command after the bad one is answered at all.
    QCOMPARE(send(client, R"({"command":"inspect","depth":0})", QStringLiteral("tree"))
                 .value(QLatin1String("event"))
                 .toString(),
             scene.contains("QtObject") ? QStringLiteral("error") : QStringLiteral("tree"));
}

// Pictures asked for faster than they are taken do not keep a save from showing, and each
// one is answered.
void tst_LumarinDrive::floodDoesNotHoldUpReloads()
{
    Project project;
    QLumarinTestClientProcess client;
    QVERIFY(!firstScene(client, project).isEmpty());
    // The 200 requests share four files, flood0.png to flood3.png, by i % 4. Files are
    // overwritten, so answers are counted by events and not by pictures.
    const int count = 200;
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += screenshotCommand(m_pictures.filePath(QStringLiteral("flood%1.png").arg(i % 4)))
            + '\n';
    // Drops the last line break: writeLine() gets a block that ends the way a single command does
    // elsewhere.
    lines.chop(1);
    // All requests go out in one write with no wait in between, so the save below competes with a
    // full queue.
    client.writeLine(lines);
    QVERIFY(lumarinWriteFile(project.main, QByteArray(s_scene).replace("\"blue\"", "\"red\"")));
    QVERIFY(!client.waitForEvent(QStringLiteral("reloaded")).isEmpty());
    // The lambda runs again on each poll and counts from the whole event list. Error events are
    // not counted, so 200 is reached only when each request got a picture.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            int answered = 0;
            for (const QJsonObject &event : client.events())
                answered += event.value(QLatin1String("event")).toString()
                    == QLatin1String("screenshot");
            return answered;
        }(),
        count, LumarinTestTimeout::EventMs);
}

// s saves a picture next to the project and says where; the keys work beside the commands.
void tst_LumarinDrive::screenshotKey()
{
    Project project;
    QLumarinTestClientProcess client;
    QVERIFY(!firstScene(client, project).isEmpty());
    // A bare s instead of JSON is taken as a key press, while another word, such as "oops" in
    // badCommands_data(), is refused as bad JSON.
    const QJsonObject shot = send(client, "s", QStringLiteral("screenshot"));
    const QString file = shot.value(QLatin1String("file")).toString();
    // No file name was given, so the folder and the "lumarin-" prefix are the client's choice; the
    // picture is then read from the path it reported.
    QCOMPARE(QFileInfo(file).path(), project.dir.path());
    QVERIFY2(QFileInfo(file).fileName().startsWith(QLatin1String("lumarin-")), qPrintable(file));
    QCOMPARE(colourAt(file, 5, 5), QStringLiteral("#0000ff"));
}

void tst_LumarinDrive::onceWritesThePicture_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("colour");

    QTest::newRow("shown") << QByteArray(s_scene) << 0 << "#0000ff";
    // A large picture: at four bytes a pixel, 3840 x 2160 is about 33 MB before compression. It
    // has to be written in full before the process ends.
    QTest::newRow("3840 x 2160") << QByteArray(s_scene).replace("width: 200; height: 100",
                                                                "width: 3840; height: 2160")
                                 << 0 << "#0000ff";
    // The scene fails to load, so the exit code is 1 and no file may appear; the text is what
    // colourAt() returns then.
    QTest::newRow("failed") << QByteArray("import QtQuick 2.12\nRectangle { NoSuchType {} }\n") << 1
                            << "no picture";
}

// --once --screenshot: the picture of the first scene, and the status of --once.
void tst_LumarinDrive::onceWritesThePicture()
{
    QFETCH(QByteArray, scene);
    QFETCH(int, status);
    QFETCH(QString, colour);

    Project project(scene);
    const QString file = m_pictures.filePath(QStringLiteral("once.png"));
    // The name is the same for each row and the folder outlives them. Without this, the "failed"
    // row would read the blue picture of the row before it.
    QFile::remove(file);
    QLumarinTestClientProcess client;
    // Started without --json, so standard output is plain text, which the check for "screenshot
    // saved to " below needs.
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"),
                           QStringLiteral("--screenshot"), file, project.main }));
    // Nobody stops the client here: --once has to end it, within the time allowed for a start.
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), status);
    QCOMPARE(colourAt(file, 5, 5), colour);
    if (status == 0)
        QVERIFY(client.standardOutput().contains(QStringLiteral("screenshot saved to ") + file));
}

// No GUI application is needed: windows belong to the client's side, and this process only reads
// image files.
QTEST_GUILESS_MAIN(tst_LumarinDrive)

#include "tst_lumarindrive.moc"
