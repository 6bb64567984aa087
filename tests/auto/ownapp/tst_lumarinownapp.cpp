// Apps whose own scene stays alive beside the served one, and roots that only hold windows:
// the real client with a real app of that shape, as a user previews them.
#include <lumarintestharness.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qlibraryinfo.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qcolor.h>
#include <QtGui/qfontdatabase.h>
#include <QtGui/qfontmetrics.h>
#include <QtGui/qimage.h>
#include <QtTest/qtest.h>

namespace {

bool writePicture(const QString &path, int width)
{
    QImage picture(width, 10, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return picture.save(path, "PNG");
}

bool replaceFile(const QString &from, const QString &to)
{
    return lumarinWriteFile(to, lumarinReadFile(from));
}

// Where Qt's examples are installed (Debian's qtdeclarative5-examples); empty when not.
QString qtExample(const QString &path)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const QString full
        = QLibraryInfo::location(QLibraryInfo::ExamplesPath) + QLatin1Char('/') + path;
    if (QFileInfo::exists(full))
        return full;
#else
    Q_UNUSED(path);
#endif
    return QString();
}

// What a scene of fonts/main.qml says of the font file: its family and the word's width in it.
QString fontMarker(const QString &path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return QStringLiteral("no font in ") + path;
    QFont font(families.first());
    font.setPixelSize(20);
    const QString marker
        = QStringLiteral("marker font=%1 width=%2")
              .arg(families.first())
              .arg(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Lumarin")), 0, 'f', 2);
    QFontDatabase::removeApplicationFont(id);
    return marker;
}

// The first of the app's lines, "app| " cut, that is neither a scene's marker nor the debugger's
// own notice: a warning or an error. Empty when there is none.
QString complaintIn(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (!line.startsWith(prefix))
            continue;
        if (!line.contains(QLatin1String("marker"))
            && !line.contains(QLatin1String("QML debugging"))
            && !line.contains(QLatin1String("QML Debugger")) && !line.trimmed().isEmpty()) {
            return line;
        }
    }
    return QString();
}

// The pictures the scenes of shader/main.qml grabbed, in the order they said so.
QStringList grabbedPictures(const QString &output)
{
    QStringList pictures;
    const QLatin1String marker("marker grab=");
    for (int at = output.indexOf(marker); at >= 0; at = output.indexOf(marker, at + 1)) {
        const int from = at + marker.size();
        pictures.append(output.mid(from, output.indexOf(QLatin1Char('\n'), from) - from).trimmed());
    }
    return pictures;
}

// The colour in the middle of the last picture grabbed after the first `after`, by name; what it is
// when not red or green, and "none" when there is no such picture yet.
QString lastGrabbedColour(const QString &output, int after = 0)
{
    const QStringList pictures = grabbedPictures(output);
    if (pictures.size() <= after || !QFileInfo::exists(pictures.last()))
        return QStringLiteral("none");
    const QColor colour = QImage(pictures.last()).pixelColor(32, 32);
    if (colour.red() > 200 && colour.green() < 50 && colour.blue() < 50)
        return QStringLiteral("red");
    if (colour.green() > 200 && colour.red() < 50 && colour.blue() < 50)
        return QStringLiteral("green");
    return colour.name();
}

} // namespace

class tst_LumarinOwnApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filesTheAppsSceneHolds();
    void replacedFont_data();
    void replacedFont();
    void savedShader_data();
    void savedShader();
    void rootHoldingWindows_data();
    void rootHoldingWindows();
};

// The app's scene holds the singleton, the picture and the translation that the served scene
// uses; after each change the served scene shows the new one, and after R too.
void tst_LumarinOwnApp::filesTheAppsSceneHolds()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/scene"), dir.path()));
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    const QString qm = dir.filePath(QStringLiteral("i18n/qml_fr.qm"));
    QVERIFY(writePicture(dir.filePath(QStringLiteral("picture.png")), 30));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("i18n")));
    QVERIFY(replaceFile(QStringLiteral(LUMARIN_OWNAPP_QM "/qml_fr_bonjour.qm"), qm));

    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), main, QStringLiteral("--"),
                           QStringLiteral(LUMARIN_OWNAPP), main }));
    // The app's own scene, then the served one.
    QVERIFY(client.waitForOutput(QStringLiteral("marker theme=#008000 picture=30 text=greeting"),
                                 LumarinTestTimeout::StartMs, 2));

    const QString theme = dir.filePath(QStringLiteral("style/Theme.qml"));
    QByteArray themeText = lumarinReadFile(theme);
    QVERIFY(lumarinWriteFile(theme, themeText.replace("\"green\"", "\"red\"")));
    QVERIFY(client.waitForOutput(QStringLiteral("marker theme=#ff0000 picture=30")));

    QVERIFY(writePicture(dir.filePath(QStringLiteral("picture.png")), 50));
    QVERIFY(client.waitForOutput(QStringLiteral("marker theme=#ff0000 picture=50 text=greeting")));

    client.writeLine("l fr");
    QVERIFY(client.waitForOutput(QStringLiteral("language: fr")));
    client.writeLine("r");
    QVERIFY(client.waitForOutput(QStringLiteral("picture=50 text=bonjour")));
    QVERIFY(replaceFile(QStringLiteral(LUMARIN_OWNAPP_QM "/qml_fr_salut.qm"), qm));
    const QString changed = QStringLiteral("marker theme=#ff0000 picture=50 text=salut");
    QVERIFY(client.waitForOutput(changed));

    client.writeLine("R");
    QVERIFY(client.waitForOutput(changed, LumarinTestTimeout::EventMs, 2));

    // The app's own scene neither crashed nor complained of what it lost.
    QVERIFY(client.isRunning());
    for (const char *complaint : { "TypeError", "ReferenceError", "Cannot read", "null" }) {
        QVERIFY2(!client.standardOutput().contains(QLatin1String(complaint)),
                 qPrintable(client.standardOutput()));
    }
    client.writeLine("q");
    QVERIFY(client.waitForFinished());
}

void tst_LumarinOwnApp::replacedFont_data()
{
    QTest::addColumn<bool>("ownApp");
    QTest::newRow("own app") << true;
    QTest::newRow("lumarin-host") << false;
}

// A font file replaced under a FontLoader (that the app's scene holds too): the served scene shows
// the new font, and the one after, at the next reload and after R.
void tst_LumarinOwnApp::replacedFont()
{
    QFETCH(bool, ownApp);
    const QString ocr = QStringLiteral(LUMARIN_OCR_FONT);
    const QString mono = QStringLiteral(LUMARIN_MONO_FONT);
    if (!QFileInfo::exists(ocr) || !QFileInfo::exists(mono))
        QSKIP("needs Qt 5's text example and the DejaVu fonts (scripts/install-deps.sh)");
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/fonts"), dir.path()));
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    const QString font = dir.filePath(QStringLiteral("font.ttf"));
    QVERIFY(replaceFile(ocr, font));

    QStringList arguments = { QStringLiteral("run"), main };
    if (ownApp)
        arguments << QStringLiteral("--") << QStringLiteral(LUMARIN_OWNAPP) << main;
    QLumarinTestClientProcess client;
    QVERIFY(client.start(arguments));
    QVERIFY(client.waitForOutput(fontMarker(ocr), LumarinTestTimeout::StartMs, ownApp ? 2 : 1));

    for (const QString &next : { mono, ocr }) {
        const QString marker = fontMarker(next);
        const int before = client.standardOutput().count(marker);
        QVERIFY(replaceFile(next, font));
        QVERIFY(client.waitForOutput(marker, LumarinTestTimeout::EventMs, before + 1));
        client.writeLine("R");
        QVERIFY(client.waitForOutput(marker, LumarinTestTimeout::EventMs, before + 2));
    }
    // Neither scene complained of the fonts taken from under it.
    QVERIFY(client.isRunning());
    QVERIFY2(complaintIn(client.otherLines(), QStringLiteral("app| ")).isEmpty(),
             qPrintable(complaintIn(client.otherLines(), QStringLiteral("app| "))));
    client.writeLine("q");
    QVERIFY(client.waitForFinished());
}

void tst_LumarinOwnApp::savedShader_data()
{
    QTest::addColumn<bool>("resource");
    QTest::newRow("file") << false;
    QTest::newRow("resource") << true; // the app's scene and shader from its resources
}

// A ShaderEffect's fragment shader file saved with another colour: the served scene renders with
// the new one at the next reload and after R, on a real window with OpenGL (the software
// renderer draws no shaders).
void tst_LumarinOwnApp::savedShader()
{
#if defined(__SANITIZE_ADDRESS__)
    // The instrumented debug host on Mesa's software OpenGL grabs no frame within the wait; the
    // plain build's run, on the same Xvfb and Mesa, checks the pixels.
    QSKIP("no grabbed frame in time under the sanitizers' debug build");
#endif
    QFETCH(bool, resource);
    QTemporaryDir dir;
    QTemporaryDir grabs;
    const QString scene = dir.filePath(QStringLiteral("shader"));
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/shader"), scene));
    const QString main = scene + QStringLiteral("/main.qml");
    const QString shader = scene + QStringLiteral("/color.frag");
    QVERIFY(replaceFile(QStringLiteral(LUMARIN_OWNAPP_SHADERS "/red.frag"), shader));

    QLumarinTestHost app;
    QLumarinTestHost::Options options;
    options.program = QStringLiteral(LUMARIN_OWNAPP);
    options.arguments
        = QStringList({ resource ? QStringLiteral(":/shader/main.qml") : main, grabs.path() });
    options.environment = QStringList({ QStringLiteral("QT_QUICK_BACKEND=") });
    options.xvfb = true;
    QVERIFY(app.start(options));
    QStringList arguments
        = { QStringLiteral("connect"), QStringLiteral("127.0.0.1:%1").arg(app.port()), main };
    if (resource)
        arguments << QStringLiteral("--map") << QStringLiteral(":/=") + dir.path();
    QLumarinTestClientProcess client;
    QVERIFY(client.start(arguments));
    QTRY_COMPARE_WITH_TIMEOUT(lastGrabbedColour(app.output()), QStringLiteral("red"),
                              LumarinTestTimeout::StartMs);

    // A grab of a scene made before the save may still come: the newest one turns green.
    QVERIFY(replaceFile(QStringLiteral(LUMARIN_OWNAPP_SHADERS "/green.frag"), shader));
    QTRY_COMPARE_WITH_TIMEOUT(lastGrabbedColour(app.output()), QStringLiteral("green"),
                              LumarinTestTimeout::EventMs);
    const int saved = grabbedPictures(app.output()).size();
    client.writeLine("R");
    QTRY_COMPARE_WITH_TIMEOUT(lastGrabbedColour(app.output(), saved), QStringLiteral("green"),
                              LumarinTestTimeout::EventMs);
    // Neither scene complained of the shaders released under it.
    QVERIFY(app.isRunning());
    const QStringList lines = app.output().split(QLatin1Char('\n'));
    QVERIFY2(complaintIn(lines, QString()).isEmpty(), qPrintable(complaintIn(lines, QString())));
}

void tst_LumarinOwnApp::rootHoldingWindows_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "run --once"
    QTest::addColumn<int>("exitCode");

    QTest::newRow("shows a window")
        << QStringList({ QStringLiteral(LUMARIN_TEST_DATA "/windows/main.qml") }) << 0;
    QTest::newRow("shows none") << QStringList(
        { QStringLiteral(LUMARIN_TEST_DATA "/windows/hidden.qml") })
                                << 1;
    const QString example = qtExample(QStringLiteral("quick/window"));
    if (!example.isEmpty()) {
        QTest::newRow("Qt's window example")
            << QStringList({ example + QStringLiteral("/window.qml"), QStringLiteral("--root"),
                             QFileInfo(example + QStringLiteral("/../shared")).canonicalFilePath(),
                             QStringLiteral("--"), example + QStringLiteral("/window") })
            << 0;
    }
}

// A root that is neither a window nor an item is on screen when it shows a window of its own,
// as qmlscene shows it; with nothing to show it is still an error.
void tst_LumarinOwnApp::rootHoldingWindows()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    QLumarinTestClientProcess client;
    QVERIFY(
        client.start(QStringList({ QStringLiteral("run"), QStringLiteral("--once") }) + arguments));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), exitCode);
    QCOMPARE(client.standardOutput().contains(
                 QLatin1String("Created object is neither a QWindow nor a QQuickItem.")),
             exitCode != 0);
}

QTEST_MAIN(tst_LumarinOwnApp)
#include "tst_lumarinownapp.moc"
