// The scene probe on a real scene in this process: the banner stays out of the scene's tree and
// of pictures taken while it is off, and requests are carried out in the order they came.
#include "drive/qlumarinbanner.h"
#include "drive/qlumarinsceneprobe.h"
#include "scene/qlumarinhandler.h"

#include <QtCore/qfile.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qimage.h>
#include <QtQml/qqmlengine.h>
#include <QtQuick/qquickwindow.h>
#include <QtTest/qtest.h>
#include <qlumarinprotocol.h>

// Runs the scene probe directly, without a client: init() builds an engine, a handler and a probe
// for each test row, show() loads a scene and waits for its window, and colourAt() reads a pixel
// from a fresh picture. Direct calls such as walkTree() return their result at once, while the
// request functions answer later through signals, which the last test records. Cleanup has to
// leave no window behind, since noScene() expects an app that shows none.
class tst_QLumarinSceneProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void noScene();
    void bannerStaysOutOfTheScene_data();
    void bannerStaysOutOfTheScene();
    void requestsKeepTheirOrder();

private:
    bool show(const QByteArray &scene);
    QString colourAt(int x, int y);

    QTemporaryDir m_dir;
    // The probe is built on the handler, and the handler is given the engine. Declared in this
    // order, they are destroyed the other way round, as in cleanup().
    QScopedPointer<QQmlEngine> m_engine;
    QScopedPointer<QLumarinHandler> m_handler;
    QScopedPointer<QLumarinSceneProbe> m_sceneProbe;
};

namespace {

// Its root is a plain item, so the handler has to supply the window. It has the same size and
// colour as s_window, which lets one test check both with the same points.
const char s_item[] = R"(import QtQuick 2.12
Rectangle {
    width: 120; height: 80; color: "blue"
    Rectangle {
        objectName: "button"; x: 60; y: 40; width: 40; height: 20; color: "white"
        MouseArea { anchors.fill: parent; onClicked: parent.color = "yellow" }
    }
}
)";

const char s_window[] = R"(import QtQuick 2.12
import QtQuick.Window 2.12
Window {
    width: 120; height: 80; color: "blue"; visible: true
    Rectangle { objectName: "button"; x: 60; y: 40; width: 40; height: 20; color: "white" }
}
)";

} // namespace

void tst_QLumarinSceneProbe::init()
{
    m_engine.reset(new QQmlEngine);
    m_handler.reset(new QLumarinHandler);
    m_sceneProbe.reset(new QLumarinSceneProbe(m_handler.data()));
    m_handler->attachEngine(m_engine.data());
}

void tst_QLumarinSceneProbe::cleanup()
{
    // Users go before what they use: first the probe, then the handler, then the engine.
    m_sceneProbe.reset();
    m_handler.reset();
    m_engine.reset();
    // Windows still open would be found by the next test. The list is a copy, so deleting while
    // going through it does not disturb the loop.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        delete window;
}

bool tst_QLumarinSceneProbe::show(const QByteArray &scene)
{
    const QString path = m_dir.filePath(QStringLiteral("main.qml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(scene) != scene.size())
        return false;
    // Closing flushes the buffer; the loader would otherwise find an incomplete file.
    file.close();
    m_handler->loadScene(QUrl::fromLocalFile(path));
    QQuickWindow *window = m_handler->activeWindow();
    // False for no window as well as for one that is not exposed in time: a picture needs a window
    // that is really shown.
    return window && QTest::qWaitForWindowExposed(window);
}

QString tst_QLumarinSceneProbe::colourAt(int x, int y)
{
    const QLumarinSceneProbe::Picture picture = m_sceneProbe->takeScreenshot(false);
    QImage image = QImage::fromData(picture.png, "png");
    if (image.isNull()) // the offscreen platform's software renderer: from the screen
        image = QImage::fromData(m_sceneProbe->takeScreenshot(true).png, "png");
    // If both ways fail, the first one's error is returned in place of a colour, so the failed
    // comparison shows the cause.
    return image.isNull() ? picture.error : image.pixelColor(x, y).name();
}

void tst_QLumarinSceneProbe::noScene()
{
    QString error;
    QVERIFY(m_sceneProbe->walkTree(-1, {}, &error).isEmpty());
    QCOMPARE(error, QStringLiteral("the app shows no scene"));
    QCOMPARE(m_sceneProbe->takeScreenshot().error, QStringLiteral("the app shows no window"));
    QCOMPARE(m_sceneProbe->input(QLumarinProtocol::ClickAt, 1, 1, QString()),
             QStringLiteral("the app shows no window"));
    // The banner gets a window of its own, which is all a picture can show then.
    m_sceneProbe->showBanner(true, QStringLiteral("a.qml:1"), QStringLiteral("x"));
    // banner() is the one placed inside a scene's window and bannerWindow() the separate one. With
    // no scene, only the second may exist.
    QVERIFY(!m_sceneProbe->banner());
    QVERIFY(m_sceneProbe->bannerWindow());
    QVERIFY(QTest::qWaitForWindowExposed(m_sceneProbe->bannerWindow()));
    // Tried repeatedly, because the banner may be drawn some time after the window is exposed.
    QTRY_COMPARE(colourAt(2, 2), QLumarinBanner::s_background.name());
    m_sceneProbe->showBanner(false, QString(), QString());
    QVERIFY(!m_sceneProbe->bannerWindow());
    // The same error as at the start: hiding the banner took its window away too.
    QCOMPARE(m_sceneProbe->takeScreenshot().error, QStringLiteral("the app shows no window"));
}

void tst_QLumarinSceneProbe::bannerStaysOutOfTheScene_data()
{
    QTest::addColumn<QByteArray>("scene");
    QTest::newRow("item in the handler's window") << QByteArray(s_item);
    QTest::newRow("window of the scene's own") << QByteArray(s_window);
}

void tst_QLumarinSceneProbe::bannerStaysOutOfTheScene()
{
    QFETCH(QByteArray, scene);
    QVERIFY(show(scene));
    QString error;
    const QByteArray before = m_sceneProbe->walkTree(-1, {}, &error);
    QVERIFY2(!before.isEmpty(), qPrintable(error));
    QCOMPARE(colourAt(2, 2), QStringLiteral("#0000ff"));

    m_sceneProbe->showBanner(true, QStringLiteral("main.qml:3:5"), QStringLiteral("Expected }"));
    QVERIFY(m_sceneProbe->banner());
    // The banner spans the full width of the 120 x 80 window.
    QCOMPARE(m_sceneProbe->banner()->width(), 120.0);
    QTRY_COMPARE(colourAt(2, 2), QLumarinBanner::s_background.name());
    // Two pixels above the bottom edge, the scene has to show through below the banner.
    QCOMPARE(colourAt(2, 78), QStringLiteral("#0000ff"));
    // Compared byte for byte with the tree from before, so neither an extra node nor a changed
    // value goes unnoticed.
    QCOMPARE(m_sceneProbe->walkTree(-1, {}, &error), before);

    m_sceneProbe->showBanner(false, QString(), QString());
    QVERIFY(!m_sceneProbe->banner());
    QTRY_COMPARE(colourAt(2, 2), QStringLiteral("#0000ff"));
}

// A picture asked for after a click shows what the click did; a picture and a tree asked for
// before it do not.
void tst_QLumarinSceneProbe::requestsKeepTheirOrder()
{
    QVERIFY(show(s_item));
    QStringList answers;
    QImage last;
    // Direct connections run the lambdas within the emit itself, so the list holds the order in
    // which the probe answered.
    connect(
        m_sceneProbe.data(), &QLumarinSceneProbe::screenshotTaken, this,
        [&](quint32 id, quint64, qint32, qint32, const QByteArray &png, const QString &error) {
            answers.append(QStringLiteral("screenshot %1 %2").arg(id).arg(error));
            last = QImage::fromData(png, "png");
        },
        Qt::DirectConnection);
    connect(
        m_sceneProbe.data(), &QLumarinSceneProbe::inputDone, this,
        [&](quint32 id, const QString &error) {
            answers.append(QStringLiteral("input %1 %2").arg(id).arg(error));
        },
        Qt::DirectConnection);
    connect(
        m_sceneProbe.data(), &QLumarinSceneProbe::treeWalked, this,
        [&](quint32 id, quint64, const QByteArray &, const QString &error) {
            answers.append(QStringLiteral("tree %1 %2").arg(id).arg(error));
        },
        Qt::DirectConnection);
    // All six are queued without waiting. Pictures stand on both sides of the tree and the click,
    // so a picture that overtook either one, or two merged into one, would change the list.
    m_sceneProbe->requestScreenshot(1);
    m_sceneProbe->requestTree(2, 0, {});
    m_sceneProbe->requestScreenshot(3);
    // The object is found by its name, so the coordinates are left at 0.
    m_sceneProbe->requestInput(4, QLumarinProtocol::ClickObject, 0, 0, QStringLiteral("button"));
    m_sceneProbe->requestScreenshot(5);
    m_sceneProbe->requestScreenshot(6);
    QTRY_COMPARE(answers.size(), 6);
    // Each entry ends in a space because the error after it is empty; a failed request would show
    // its message there.
    QCOMPARE(answers,
             QStringList({ "screenshot 1 ", "tree 2 ", "screenshot 3 ", "input 4 ", "screenshot 5 ",
                           "screenshot 6 " }));
    // The last picture is that of request 6. The button covers x 60 to 99 and y 40 to 59, so 70,
    // 45 lies on it and has the colour set by the click.
    QCOMPARE(last.pixelColor(70, 45).name(), QStringLiteral("#ffff00"));
}

// Needs the GUI application, unlike the test that drives the client: the windows are opened in
// this process.
QTEST_MAIN(tst_QLumarinSceneProbe)

#include "tst_qlumarinsceneprobe.moc"
