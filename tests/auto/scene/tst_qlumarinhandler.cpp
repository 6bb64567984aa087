// The scene handler in this process, with real QML engines on the offscreen platform.
#include "scene/qlumarinhandler.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qsettings.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qtranslator.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qscreen.h>
#include <QtGui/qwindow.h>
#include <QtNetwork/qtcpserver.h>
#include <QtNetwork/qtcpsocket.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickview.h>
#include <QtQuick/qquickwindow.h>
#include <QtTest/qtest.h>
#include <private/qhighdpiscaling_p.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

// Drives a QLumarinHandler inside the test process with live QML engines and checks what comes
// out: errors, windows, frame statistics, zoom and translations. init() gives each test row a
// fresh engine and handler, and a test that loads a scene announces the engine itself with
// attachEngine(). loadScene() then leads either to a window on screen, which sceneWindow() finds
// by its visibility and stay-on-top flag, or to error(), whose text lands in m_errors. Some
// statistics tests stand in for the render loop by emitting the window's frame signals and fetch
// the counts with reportNow(). cleanup() drops the handler before the engine and deletes leftover
// windows, because several tests compare the full list of windows.
QT_BEGIN_NAMESPACE

namespace {

// LUMARIN_TEST_DATA has to expand to a quoted literal: it is joined with "/data/" at compile time.
QUrl dataUrl(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral(LUMARIN_TEST_DATA "/data/") + QLatin1String(name));
}

// Serves QML documents over HTTP only when told to, so a component stays Loading for as long
// as a test needs. Everything but the released document (a qmldir, say) is not found.
class DelayedQmlServer : public QObject
{
public:
    DelayedQmlServer()
    {
        // No port is given, so the system picks a free one and parallel test runs do not collide;
        // url() reads the number back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, &DelayedQmlServer::accept,
                Qt::AutoConnection);
    }
    QUrl url(const char *name) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())
                    + QLatin1String(name));
    }
    // True once the request for the document has arrived and is being held back, which tells a
    // test that the component cannot finish loading until respond() is called. Names gain a
    // leading slash because request paths carry one.
    bool hasRequest(const char *name) const { return m_waiting.contains(QByteArray("/") + name); }
    void respond(const char *name, const QByteArray &body)
    {
        const QByteArray path = QByteArray("/") + name;
        // The body is recorded before the lookup, so both orders work: a request already waiting
        // is answered here, and one that comes later finds the body in m_released. take() also
        // removes the socket, so it is not answered a second time, and yields null when nobody
        // waits.
        m_released.insert(path, body);
        if (QTcpSocket *socket = m_waiting.take(path))
            answer(socket, path);
    }

private:
    void accept()
    {
        // One newConnection signal can stand for several connections, so the queue is drained
        // until it returns null.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(
                socket, &QTcpSocket::readyRead, this,
                [this, socket]() {
                    // TCP may deliver the request line in pieces; until a whole line is there,
                    // leave the bytes alone and wait for the next readyRead.
                    if (!socket->canReadLine())
                        return;
                    // "GET /late.qml HTTP/1.1" split at the spaces gives "/late.qml" as element 1.
                    // value(1) yields an empty array for a line without spaces, which then takes
                    // the 404 branch below.
                    const QByteArray path = socket->readLine().split(' ').value(1);
                    // Only an unreleased .qml path is held back. A qmldir lookup gets its 404 at
                    // once; holding that too would stall the load on a file that no test releases.
                    if (m_released.contains(path) || !path.endsWith(".qml"))
                        answer(socket, path);
                    else
                        m_waiting.insert(path, socket);
                },
                Qt::AutoConnection);
        }
    }
    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        if (m_released.contains(path)) {
            const QByteArray body = m_released.value(path);
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        } else {
            socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
        // The socket closes after the bytes written above have gone out, so the answer is not cut
        // short. Each connection serves one request.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Keyed by path with its leading slash. The sockets are children of m_server, so the hash does
    // not own them.
    QHash<QByteArray, QTcpSocket *> m_waiting;
    QHash<QByteArray, QByteArray> m_released;
};

// Scenes whose root calls sceneProbe.created(this) hand it over, so that a test can hold on to
// an object that no window shows.
class SceneProbe : public QObject
{
    Q_OBJECT
public:
    // Stored as a QPointer: the list does not keep the object alive, and its entry turns null when
    // the handler deletes the object.
    Q_INVOKABLE void created(QObject *object) { m_objects.append(object); }
    QList<QPointer<QObject>> objects() const { return m_objects; }
    void clear() { m_objects.clear(); }

private:
    QList<QPointer<QObject>> m_objects;
};

// Every top-level Qt Quick window, shown or not.
QList<QQuickWindow *> quickWindows()
{
    QList<QQuickWindow *> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // Plain QWindows, such as the bystander in singleWindowPlatformClosesWindows(), fail the
        // cast and are left out.
        if (QQuickWindow *quickWindow = qobject_cast<QQuickWindow *>(window))
            windows.append(quickWindow);
    }
    return windows;
}

// The window that shows the scene: the one Qt Quick window that is visible and stays on top
// (the handler hides every other and takes their stay-on-top hint).
QQuickWindow *sceneWindow()
{
    QQuickWindow *found = nullptr;
    for (QQuickWindow *window : quickWindows()) {
        if (!window->isVisible() || !window->flags().testFlag(Qt::WindowStaysOnTopHint))
            continue;
        // Two matches give null rather than the first one found, so a test that expects one scene
        // fails instead of depending on the order of the window list.
        if (found) {
            qWarning("two windows show a scene");
            return nullptr;
        }
        found = window;
    }
    return found;
}

// The scene graph's hooks, as the render loop calls them for one frame's synchronisation and
// one frame's rendering.
void emitSync(QQuickWindow *window)
{
    // The tests expect one such pair to add one to syncCount, and also to book the rendering that
    // finished before it.
    Q_EMIT window->beforeSynchronizing();
    Q_EMIT window->afterSynchronizing();
}

void emitRender(QQuickWindow *window)
{
    // This pair alone does not raise renderCount: the rendering stays pending until the next
    // emitSync() on the same window.
    Q_EMIT window->beforeRendering();
    Q_EMIT window->frameSwapped();
}

} // namespace

// QTest finds the private slots by name: X_data() fills the rows for X(), and init() and cleanup()
// run around each row, so two rows share neither engine nor handler. What they do share is
// process-wide state, such as the quit lock, the settings and the scale factor, which tests have
// to put back.
class tst_QLumarinHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readyComponentIsShownAtOnce_data();
    void readyComponentIsShownAtOnce();
    void engineCountErrors_data();
    void engineCountErrors();
    void componentError();
    void pendingComponentIsShownWhenReady();
    void pendingComponentError();
    void quitLockSurvivesOverlappingLoads();
    void objectNeitherWindowNorItem();
    void rootHoldingWindows_data();
    void rootHoldingWindows();
    void itemGetsNewWindow();
    void existingWindowIsReused_data();
    void existingWindowIsReused();
    void secondQuickWindowIsRefused();
    void windowFlags_data();
    void windowFlags();
    void rerun();
    void detachEngineDeletesItsObjects();
    void singleWindowPlatformClosesWindows();
    void rerunAfterTheEngineWentAway();
    void movesOfTheActiveWindowAreRemembered();

    void commit_data();
    void commit();
    void hooksCountRenderingWithNextSync();
    void adoptingAnotherWindowResets();
    void reportsWhileRenderingLoseNoFrame();
    void reportWithoutWindow();

    void zoom();
    void zoomWithZeroFactor();
    void zoomRefusesUnusableFactors_data();
    void zoomRefusesUnusableFactors();
    void zoomTwiceBeforeTheLoopRuns();

    void switchLanguage();

private:
    bool nextReport(FpsInfo *report, int timeoutMs = 3000);
    FpsInfo reportNow();
    QQuickWindow *sceneWithoutFrames();

    // One directory for the whole run, so settings written by one test are still there for the
    // next.
    QTemporaryDir m_configHome;
    // Declared before m_engine, whose root context holds a bare pointer to it, so the probe is
    // destroyed after the engine.
    SceneProbe m_probe;
    // Declared before m_handler, so that even without cleanup() the handler is destroyed first.
    QScopedPointer<QQmlEngine> m_engine;
    QScopedPointer<QLumarinHandler> m_handler;
    // Messages in the order they were emitted. Tests mostly compare the whole list, so an
    // unexpected extra message fails them too.
    QStringList m_errors;
};

void tst_QLumarinHandler::initTestCase()
{
    // The handler's window position store must not touch the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    // A temporary directory that could not be created has an empty path, which must not become the
    // settings root below.
    QVERIFY(m_configHome.isValid());
    // Affects only QSettings objects made afterwards, so it has to run before the first handler
    // exists.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configHome.path());
    // The expected window positions and the single-window behaviour below hold for this platform.
    // A failure here keeps the test functions from running at all.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}

// Also called by hand in movesOfTheActiveWindowAreRemembered() to play a second start of the
// application. The handler must be gone by then, because the reset below deletes the old engine.
void tst_QLumarinHandler::init()
{
    m_errors.clear();
    m_probe.clear();
    m_engine.reset(new QQmlEngine);
    m_engine->rootContext()->setContextProperty(QStringLiteral("sceneProbe"), &m_probe);
    m_handler.reset(new QLumarinHandler);
    // The direct connection puts the message into m_errors before loadScene() returns, which lets
    // tests compare right after the call.
    connect(
        m_handler.data(), &QLumarinHandler::error, this,
        [this](const QString &message) { m_errors.append(message); }, Qt::DirectConnection);
}

void tst_QLumarinHandler::cleanup()
{
    // The handler goes first, while the engine it was told about still exists.
    m_handler.reset();
    m_engine.reset();
    // A test that stopped at a failed check may have left the lock off; the next test starts with
    // it on.
    QCoreApplication::setQuitLockEnabled(true);
    // topLevelWindows() returns a list of its own, so deleting does not disturb the loop. Windows
    // on a test's stack are already gone here, which leaves those made with new.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        delete window;
}

// The next statistics report, as the handler's timer sends it once a second.
bool tst_QLumarinHandler::nextReport(FpsInfo *report, int timeoutMs)
{
    bool arrived = false;
    // The lambda refers to locals of this function. Using an object of the same scope as context
    // ends the connection on return, so a later report cannot write into dead variables.
    QObject context;
    connect(
        m_handler.data(), &QLumarinHandler::fps, &context,
        [&](const FpsInfo &info) {
            // Several reports may come in before the wait looks at the flag; the first one is
            // kept. On a timeout the function returns false and *report stays untouched.
            if (!arrived)
                *report = info;
            arrived = true;
        },
        Qt::DirectConnection);
    return QTest::qWaitFor([&] { return arrived; }, timeoutMs);
}

// The statistics gathered since the last report, at once.
FpsInfo tst_QLumarinHandler::reportNow()
{
    // Starts as all zeros. A period without frames has 65535 as its shortest duration, so a report
    // that was never emitted can be told from an empty one.
    FpsInfo report {};
    QObject context;
    connect(
        m_handler.data(), &QLumarinHandler::fps, &context,
        [&report](const FpsInfo &info) { report = info; }, Qt::DirectConnection);
    // Asks for the report directly instead of waiting for the timer. No events are processed here,
    // which is what keeps the frame counts of the calling tests exact.
    m_handler->reportFrameStatistics();
    return report;
}

// Shows a scene and starts a period of its own: until events are processed again, its window
// renders only the frames a test makes it render.
QQuickWindow *tst_QLumarinHandler::sceneWithoutFrames()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));
    QQuickWindow *window = sceneWindow();
    // Fetching a report and dropping it clears what was counted during loading. If there is no
    // window, the caller gets null and has to check for it.
    if (window)
        (void)reportNow();
    return window;
}

void tst_QLumarinHandler::readyComponentIsShownAtOnce_data()
{
    QTest::addColumn<bool>("quitLock");
    // Both values are needed: a handler that simply switched the lock on after loading would pass
    // the first row and fail the second.
    QTest::newRow("quit lock on") << true;
    QTest::newRow("quit lock off") << false;
}

void tst_QLumarinHandler::readyComponentIsShownAtOnce()
{
    QFETCH(bool, quitLock);
    QCoreApplication::setQuitLockEnabled(quitLock);
    m_handler->attachEngine(m_engine.data());

    m_handler->loadScene(dataUrl("window.qml"));

    QVERIFY(m_errors.isEmpty());
    // No event loop has run since loadScene(), so a component that is ready has to be on screen
    // when the call returns.
    QQuickWindow *window = sceneWindow();
    QVERIFY(window);
    // The scene's root is the window: the handler made none of its own.
    QCOMPARE(qmlEngine(window), m_engine.data());
    QCOMPARE(quickWindows(), QList<QQuickWindow *>({ window }));
    QCOMPARE(QCoreApplication::isQuitLockEnabled(), quitLock);
}

void tst_QLumarinHandler::engineCountErrors_data()
{
    QTest::addColumn<int>("extraEngines"); // -1: the same engine announced twice
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << 0 << QStringLiteral("No QML engines found.");
    // Here 2 is the total, m_engine plus one other, not two further engines.
    QTest::newRow("two") << 2
                         << QStringLiteral("2 QML engines available. We cannot decide which one "
                                           "should load the component.");
    // Announcing m_engine again counts as a second entry instead of being merged with the first,
    // so the message says 2 although one engine exists.
    QTest::newRow("same twice") << -1
                                << QStringLiteral("2 QML engines available. We cannot decide "
                                                  "which one should load the component.");
}

void tst_QLumarinHandler::engineCountErrors()
{
    QFETCH(int, extraEngines);
    QFETCH(QString, message);

    // A scene from an earlier load that the failing load must discard: an item in a window of
    // the handler's, which belongs to no engine.
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));
    QPointer<QQuickWindow> earlier = sceneWindow();
    QVERIFY(earlier);

    QQmlEngine other;
    if (extraEngines == 0)
        m_handler->detachEngine(m_engine.data());
    else if (extraEngines == 2)
        m_handler->attachEngine(&other);
    else
        m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));

    QCOMPARE(m_errors, QStringList({ message }));
    // The earlier scene is gone although the load failed on the engine count, and window.qml must
    // not have opened either.
    QVERIFY(!earlier);
    QVERIFY(quickWindows().isEmpty());
    // Nor is a component left over to rerun.
    m_handler->reloadScene();
    // The message checked above is still in the list, so look at the newest one.
    QCOMPARE(m_errors.last(), QStringLiteral("Component is not ready."));
}

void tst_QLumarinHandler::componentError()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("broken.qml"));

    // The component's own text, as the engine gives it to any component of the file.
    const QQmlComponent same(m_engine.data(), dataUrl("broken.qml"));
    // The expected text comes from a second component of the same file, as the wording may differ
    // between Qt versions. The check for the property name further down rules out that both merely
    // report, say, a missing file.
    QVERIFY(same.isError());
    QCOMPARE(m_errors, QStringList({ same.errorString() }));
    QVERIFY(m_errors.first().contains(QLatin1String("nosuchproperty")));
    QVERIFY(quickWindows().isEmpty());
}

void tst_QLumarinHandler::pendingComponentIsShownWhenReady()
{
    DelayedQmlServer server;
    // Set explicitly, so that the "off" seen after loadScene() is known to be the handler's doing.
    QCoreApplication::setQuitLockEnabled(true);
    m_handler->attachEngine(m_engine.data());

    m_handler->loadScene(server.url("late.qml"));
    QVERIFY(!QCoreApplication::isQuitLockEnabled());
    // Wait until the request is held by the server; only then does the missing window mean "still
    // loading" rather than "not yet started".
    QTRY_VERIFY(server.hasRequest("late.qml"));
    QVERIFY(!sceneWindow());

    server.respond("late.qml", "import QtQuick 2.12\nItem { width: 30; height: 20 }\n");
    QTRY_VERIFY(sceneWindow());
    QVERIFY(sceneWindow()->isVisible());
    // The new window takes the size of the scene's root item, 30 by 20.
    QCOMPARE(sceneWindow()->size(), QSize(30, 20));
    QVERIFY(QCoreApplication::isQuitLockEnabled());
    QVERIFY(m_errors.isEmpty());
}

void tst_QLumarinHandler::pendingComponentError()
{
    DelayedQmlServer server;
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(server.url("late.qml"));
    QTRY_VERIFY(server.hasRequest("late.qml"));

    // The document arrives but does not compile, so the error comes from the late status change
    // and not from within loadScene().
    server.respond("late.qml", "import QtQuick 2.12\nItem { nosuchproperty: 1 }\n");
    QTRY_COMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(server.url("late.qml").toString())
                 && m_errors.first().contains(QLatin1String("nosuchproperty")),
             qPrintable(m_errors.first()));
    // The error path has to restore the lock as well. It was on before the load: that is Qt's
    // default, and cleanup() sets it after each test.
    QVERIFY(QCoreApplication::isQuitLockEnabled());
    QVERIFY(!sceneWindow());
}

void tst_QLumarinHandler::quitLockSurvivesOverlappingLoads()
{
    // A second load while the first is still loading must still restore the value the first
    // one found, not the "off" the first one left behind.
    DelayedQmlServer server;
    QCoreApplication::setQuitLockEnabled(true);
    m_handler->attachEngine(m_engine.data());

    m_handler->loadScene(server.url("first.qml"));
    m_handler->loadScene(server.url("second.qml"));
    QVERIFY(!QCoreApplication::isQuitLockEnabled());
    // This local scene is ready at once and replaces both pending loads. The server never answers
    // those, so it is this load that has to bring the lock back.
    m_handler->loadScene(dataUrl("item.qml"));
    QVERIFY(sceneWindow());
    QVERIFY(QCoreApplication::isQuitLockEnabled());
}

void tst_QLumarinHandler::objectNeitherWindowNorItem()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("object.qml"));

    QCOMPARE(
        m_errors,
        QStringList({ QStringLiteral("Created object is neither a QWindow nor a QQuickItem.") }));
    QVERIFY(!sceneWindow());
    // The object is kept until the next load.
    QCOMPARE(m_probe.objects().size(), 1);
    // Guarded, so that the deletion by the next load shows up as null; reading 42 from it proves
    // that it is still alive until then.
    const QPointer<QObject> object = m_probe.objects().first();
    QVERIFY(object);
    QCOMPARE(object->property("answer").toInt(), 42);
    // The old object must be gone when loadScene() returns. No event loop runs before the check,
    // so a deletion left to one would not show yet.
    m_handler->loadScene(dataUrl("item.qml"));
    QVERIFY(!object);
}

void tst_QLumarinHandler::rootHoldingWindows_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shows a window") << true;
    QTest::newRow("shows none") << false;
}

void tst_QLumarinHandler::rootHoldingWindows()
{
    QFETCH(bool, shown);
    // The application's own window, which a scene on screen hides.
    const QPointer<QQuickWindow> own(new QQuickWindow);
    // Allocated with new and left to cleanup(), because the handler may hide this window but does
    // not own it.
    own->show();
    // Set before loading, so that windows.qml finds the value while it is being created.
    m_engine->rootContext()->setContextProperty(QStringLiteral("windowsShown"), shown);
    m_handler->attachEngine(m_engine.data());

    m_handler->loadScene(dataUrl("windows.qml"));

    // A root whose windows all stay hidden offers nothing to display, so it gets the same message
    // as the plain object in objectNeitherWindowNorItem().
    if (!shown) {
        QCOMPARE(m_errors,
                 QStringList(
                     { QStringLiteral("Created object is neither a QWindow nor a QQuickItem.") }));
        return;
    }
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QQuickWindow *window = sceneWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("main"));
    QVERIFY(!own->isVisible());
    // Its hidden window stays hidden, and a rerun shows the new scene's.
    for (QQuickWindow *other : quickWindows()) {
        if (other->objectName() == QLatin1String("hidden"))
            QVERIFY(!other->isVisible());
    }
    // A guarded pointer rather than a comparison of addresses: the rerun could place its new
    // window where the old one was.
    const QPointer<QQuickWindow> first(window);
    m_handler->reloadScene();
    QVERIFY(!first);
    QVERIFY(sceneWindow());
    QCOMPARE(sceneWindow()->objectName(), QStringLiteral("main"));
}

void tst_QLumarinHandler::itemGetsNewWindow()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));

    QVERIFY(m_errors.isEmpty());
    QPointer<QQuickWindow> window = sceneWindow();
    QVERIFY(window);
    // qmlEngine() is null for an object that no QML context created, which tells the handler's
    // windows from those of a scene.
    QVERIFY(!qmlEngine(window)); // the handler's own
    QCOMPARE(quickWindows(), QList<QQuickWindow *>({ window.data() }));
    QCOMPARE(window->size(), QSize(101, 50));
    QVERIFY(window->isVisible());
    QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(window->contentItem()->childItems().size(), 1);
    QPointer<QQuickItem> item = window->contentItem()->childItems().first();
    QCOMPARE(qmlEngine(item), m_engine.data());

    // A rerun makes both anew.
    m_handler->reloadScene();
    // Window and item are both replaced, not reused, and the counts below show that nothing of the
    // first run piles up.
    QVERIFY(!window);
    QVERIFY(!item);
    QVERIFY(sceneWindow());
    QVERIFY(sceneWindow()->isVisible());
    QCOMPARE(quickWindows().size(), 1);
    QCOMPARE(sceneWindow()->contentItem()->childItems().size(), 1);
}

void tst_QLumarinHandler::existingWindowIsReused_data()
{
    QTest::addColumn<bool>("view");
    QTest::newRow("QQuickWindow") << false;
    QTest::newRow("QQuickView") << true;
}

void tst_QLumarinHandler::existingWindowIsReused()
{
    QFETCH(bool, view);
    const QPointer<QQuickWindow> window(view ? new QQuickView : new QQuickWindow);
    // The constructor argument makes it a child of the content item, so it would share the window
    // with the scene if the handler did not take it out.
    const QPointer<QQuickItem> oldContent = new QQuickItem(window->contentItem());

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(sceneWindow(), window.data());
    // The app's own content is put aside, not deleted.
    QVERIFY(oldContent);
    // No window means that the item has left the scene graph altogether, instead of lying hidden
    // under the scene.
    QVERIFY(!oldContent->window());
    QCOMPARE(window->contentItem()->childItems().size(), 1);
    QPointer<QQuickItem> item = window->contentItem()->childItems().first();
    QCOMPARE(qmlEngine(item), m_engine.data());
    // A QQuickView keeps a root object of its own besides the children of its content item, so the
    // scene's item has to be set there too.
    if (view)
        QCOMPARE(static_cast<QQuickView *>(window.data())->rootObject(), item.data());
    QCOMPARE(window->size(), QSize(101, 50));
    QVERIFY(window->isVisible());
    QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));

    // A rerun deletes the scene's item, never the parked content nor the window.
    m_handler->reloadScene();
    QVERIFY(!item);
    QCOMPARE(sceneWindow(), window.data());
    QVERIFY(oldContent);
    QVERIFY(!oldContent->window());

    // The window is the app's: the handler leaves it when it goes.
    m_handler.reset();
    QVERIFY(window);
    // Nobody else deletes these two here. The pointers would be null if either had already gone,
    // and delete accepts null.
    delete oldContent.data();
    delete window.data();
}

void tst_QLumarinHandler::secondQuickWindowIsRefused()
{
    // Neither window is ever shown: the handler has to count windows that exist, not just visible
    // ones.
    QQuickWindow first;
    QQuickWindow second;
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));

    QCOMPARE(m_errors,
             QStringList({ QStringLiteral(
                 "Multiple QQuickWindows available. We cannot decide which one to use.") }));
    // The item goes into neither window, and neither is shown.
    QVERIFY(first.contentItem()->childItems().isEmpty());
    QVERIFY(second.contentItem()->childItems().isEmpty());
    QVERIFY(!first.isVisible());
    QVERIFY(!second.isVisible());
    QVERIFY(!sceneWindow());
}

void tst_QLumarinHandler::windowFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("expected");
    // Qt's default hints for a type without any, and on top of other windows.
    const int decorated = int(Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // A bare Window type also gets the minimize and maximize buttons, on top of the title bar,
    // system menu and close button.
    QTest::newRow("window") << int(Qt::Window)
                            << (int(Qt::Window | Qt::WindowMinimizeButtonHint
                                    | Qt::WindowMaximizeButtonHint)
                                | decorated);
    // Dialogs and tool windows get the common hints but no minimize or maximize button.
    QTest::newRow("dialog") << int(Qt::Dialog) << (int(Qt::Dialog) | decorated);
    QTest::newRow("tool") << int(Qt::Tool) << (int(Qt::Tool) | decorated);
    // Once a scene sets a hint itself, its choice stands and just the stay-on-top hint is added;
    // this window stays frameless.
    QTest::newRow("window with a hint")
        << int(Qt::Window | Qt::FramelessWindowHint)
        << int(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // A popup has no hints of its own either, yet must not be given a title bar.
    QTest::newRow("popup") << int(Qt::Popup) << int(Qt::Popup | Qt::WindowStaysOnTopHint);
}

void tst_QLumarinHandler::windowFlags()
{
    QFETCH(int, flags);
    QFETCH(int, expected);
    m_engine->rootContext()->setContextProperty(QStringLiteral("sceneFlags"), flags);
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("flags.qml"));

    QVERIFY(sceneWindow());
    QCOMPARE(int(sceneWindow()->flags()), expected);
}

void tst_QLumarinHandler::rerun()
{
    // Nothing has been loaded yet, so there is no component to run again.
    m_handler->reloadScene();
    QCOMPARE(m_errors, QStringList({ QStringLiteral("Component is not ready.") }));

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("broken.qml"));
    // Drop the error of broken.qml itself, so that the list holds just what the rerun reports.
    m_errors.clear();
    m_handler->reloadScene();
    QCOMPARE(m_errors, QStringList({ QStringLiteral("Component is not ready.") }));

    m_errors.clear();
    m_handler->loadScene(dataUrl("window.qml"));
    QPointer<QQuickWindow> first = sceneWindow();
    QVERIFY(first);
    // The rerun needs no loading, so the lock has to be on afterwards as it was before.
    QCoreApplication::setQuitLockEnabled(true);

    m_handler->reloadScene();
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!first);
    QVERIFY(sceneWindow());
    QVERIFY(sceneWindow()->isVisible());
    QCOMPARE(quickWindows().size(), 1);
    QVERIFY(QCoreApplication::isQuitLockEnabled());
}

void tst_QLumarinHandler::detachEngineDeletesItsObjects()
{
    QQmlEngine other;
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml")); // its item, in a window of the handler's
    QPointer<QQuickWindow> window = sceneWindow();
    QVERIFY(window);
    QPointer<QQuickItem> item = window->contentItem()->childItems().value(0);
    QVERIFY(item);

    // An engine that made nothing of the scene takes nothing with it.
    m_handler->attachEngine(&other);
    m_handler->detachEngine(&other);
    QVERIFY(item);
    QVERIFY(window);

    // Attached again so that one engine remains once m_engine is taken away; the load below would
    // otherwise fail on the engine count.
    m_handler->attachEngine(&other);
    m_handler->detachEngine(m_engine.data());
    // The item goes during the detach call itself, so the application may destroy its engine right
    // afterwards.
    QVERIFY(!item);
    QVERIFY(window); // made by the handler, belongs to no engine

    // The engine left is the one that loads next.
    m_handler->loadScene(dataUrl("item.qml"));
    QVERIFY(m_errors.isEmpty());
    QVERIFY(sceneWindow());
    item = sceneWindow()->contentItem()->childItems().value(0);
    QVERIFY(item);
    QCOMPARE(qmlEngine(item), &other);

    // Objects of the scene deleted meanwhile by others are passed over.
    delete sceneWindow();
    // The scene's window was just deleted behind the handler's back, so this call must not touch
    // it again.
    m_handler->detachEngine(&other);
    QVERIFY(!item);
    m_handler->loadScene(dataUrl("item.qml"));
    QCOMPARE(m_errors, QStringList({ QStringLiteral("No QML engines found.") }));
}

void tst_QLumarinHandler::rerunAfterTheEngineWentAway()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QVERIFY(sceneWindow());
    m_handler->detachEngine(m_engine.data());
    m_engine.reset();
    // The component belonged to the engine that is gone; the rerun has to report that instead of
    // using it.
    m_handler->reloadScene();
    QCOMPARE(m_errors, QStringList({ QStringLiteral("Component is not ready.") }));
}

void tst_QLumarinHandler::singleWindowPlatformClosesWindows()
{
    // Offscreen (initTestCase) is not one of the platforms with several top-level windows.
    QWindow bystander;
    // A plain QWindow, so the test shows that the handler closes more than Qt Quick windows here.
    bystander.show();
    QVERIFY(bystander.isVisible());

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QVERIFY(sceneWindow());
    QVERIFY(!bystander.isVisible());
}

void tst_QLumarinHandler::movesOfTheActiveWindowAreRemembered()
{
    const QUrl url = dataUrl("window.qml");
    // Has to match the handler's key letter by letter, spelling included, or the lookup below
    // finds nothing.
    const QString key = url.toLocalFile() + QStringLiteral("_lastpostion");
    QSettings settings(QStringLiteral("Kestrova"), QStringLiteral("QtLumarin"));
    // The settings directory is shared by the whole run; positions left by other tests must not
    // place this window.
    settings.clear();
    QQuickWindow bystander;
    bystander.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bystander));

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(url);
    QQuickWindow *window = sceneWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The other window moves both before and after the scene's. A handler that recorded any window
    // would end up with 13,14 instead of 210,120.
    bystander.setFramePosition(QPoint(11, 12));
    QTRY_COMPARE(bystander.framePosition(), QPoint(11, 12));
    window->setFramePosition(QPoint(210, 120));
    QTRY_COMPARE(window->framePosition(), QPoint(210, 120));
    bystander.setFramePosition(QPoint(13, 14));
    QTRY_COMPARE(bystander.framePosition(), QPoint(13, 14));

    QTRY_VERIFY(settings.contains(key));
    // The value ends in x and y as two big-endian 32-bit numbers: 210 is 0xd2 and 120 is 0x78. The
    // bytes before them are not compared.
    QCOMPARE(settings.value(key).toByteArray().right(8).toHex(),
             QByteArray::fromHex("000000d2 00000078").toHex());

    // The next run of the same scene opens where the window was left.
    m_handler.reset();
    init();
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(url);
    QVERIFY(sceneWindow());
    QCOMPARE(sceneWindow()->framePosition(), QPoint(210, 120));
}

void tst_QLumarinHandler::commit_data()
{
    QTest::addColumn<QList<qint64>>("durations");
    QTest::addColumn<QList<int>>("expected"); // count, shortest, longest, sum

    // The shortest duration starts at 65535, the largest 16-bit value, so that the first frame of
    // a normal length replaces it.
    QTest::newRow("no frames") << QList<qint64>() << QList<int>({ 0, 65535, 0, 0 });
    QTest::newRow("20 then 10") << QList<qint64>({ 20, 10 }) << QList<int>({ 2, 10, 20, 30 });
    QTest::newRow("5") << QList<qint64>({ 5 }) << QList<int>({ 1, 5, 5, 5 });
    // Zero is a real duration and is counted; "nothing pending" is -1.
    QTest::newRow("zero") << QList<qint64>({ 0 }) << QList<int>({ 1, 0, 0, 0 });
    // 70000 does not fit into 16 bits and is capped. Wrapping around would give 4464, a plausible
    // but false duration.
    QTest::newRow("70000 saturates")
        << QList<qint64>({ 70000 }) << QList<int>({ 1, 65535, 65535, 65535 });
    // The sum is 70001 and is capped at 65535, while the count of 3, the shortest 1 and the
    // longest 40000 stay exact.
    QTest::newRow("sum over 65535")
        << QList<qint64>({ 40000, 30000, 1 }) << QList<int>({ 3, 1, 40000, 65535 });
}

void tst_QLumarinHandler::commit()
{
    QFETCH(QList<qint64>, durations);
    QFETCH(QList<int>, expected);
    FrameDurations record;
    for (qint64 duration : durations) {
        // commit() takes the pending duration into the statistics and sets it back to -1, so the
        // same frame cannot be counted twice.
        record.pendingMs = duration;
        record.commit();
        QCOMPARE(record.pendingMs, qint64(-1));
    }
    QCOMPARE(QList<int>({ record.count, record.shortestMs, record.longestMs, record.sumMs }),
             expected);

    record.clearStatistics();
    QCOMPARE(QList<int>({ record.count, record.shortestMs, record.longestMs, record.sumMs }),
             QList<int>({ 0, 65535, 0, 0 }));
}

void tst_QLumarinHandler::hooksCountRenderingWithNextSync()
{
    QQuickWindow *window = sceneWithoutFrames();
    QVERIFY(window);
    emitSync(window);
    emitRender(window); // swapped after the period's last synchronisation

    // The rendering has finished but no synchronisation followed it, so it is still pending:
    // renderCount is 0 and the shortest duration keeps its start value.
    FpsInfo report = reportNow();
    QCOMPARE(report.syncCount, quint16(1));
    QCOMPARE(report.renderCount, quint16(0));
    QCOMPARE(report.renderShortestMs, quint16(65535));

    // This synchronisation books the pending rendering, which therefore appears in the second
    // period, not in the one it ran in.
    emitSync(window);
    report = reportNow();
    QCOMPARE(report.syncCount, quint16(1));
    QCOMPARE(report.renderCount, quint16(1));
    // Proves that a measured duration replaced the start value of 65535. With one frame, the
    // shortest and the longest must agree.
    QVERIFY(report.renderShortestMs < 1000);
    QCOMPARE(report.renderShortestMs, report.renderLongestMs);

    // Nothing rendered since: only the synchronisation counts.
    emitSync(window);
    report = reportNow();
    QCOMPARE(report.syncCount, quint16(1));
    QCOMPARE(report.renderCount, quint16(0));
}

void tst_QLumarinHandler::adoptingAnotherWindowResets()
{
    // Frames counted for one scene's window do not reach the statistics of the next, and
    // without a window there are none.
    QQuickWindow first;
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));
    // The handler reuses the one existing window, so both item scenes run in the same QQuickWindow
    // and the reset cannot hinge on the window being a different one.
    QCOMPARE(sceneWindow(), &first);
    emitSync(&first);
    // Left pending on purpose: without the reset, the synchronisation after the last load would
    // book it for the new scene.
    emitRender(&first);

    m_handler->loadScene(dataUrl("object.qml"));
    QVERIFY(!sceneWindow());
    FpsInfo report {};
    // The timer fires once a second, so 1500 ms would catch a report if it were still running
    // without a window.
    QVERIFY(!nextReport(&report, 1500));

    m_handler->loadScene(dataUrl("item.qml"));
    QCOMPARE(sceneWindow(), &first);
    emitSync(&first);
    report = reportNow();
    QCOMPARE(report.syncCount, quint16(1));
    QCOMPARE(report.renderCount, quint16(0)); // the rendering before was the other scene's
}

void tst_QLumarinHandler::reportsWhileRenderingLoseNoFrame()
{
    // The window's frame signals come from a rendering thread while this thread reports as
    // fast as it can: every frame lands in exactly one report.
    QQuickWindow *window = sceneWithoutFrames();
    QVERIFY(window);
    // Below 65535, so even a single report could hold all the frames in its 16-bit counts.
    const int frames = 20000;
    std::atomic<bool> rendering { true };
    // Keep checks that can return early out of the stretch up to join(): destroying a std::thread
    // that is still joinable ends the process.
    std::thread renderer([&] {
        for (int i = 0; i < frames; ++i) {
            emitSync(window);
            emitRender(window);
        }
        rendering = false;
    });
    int syncs = 0;
    int renders = 0;
    // The body runs at least once, even if the renderer is already finished.
    do {
        const FpsInfo report = reportNow();
        syncs += report.syncCount;
        renders += report.renderCount;
    } while (rendering);
    renderer.join();
    // Frames may have come in between the loop's last report and the end of the thread; this
    // report collects them.
    const FpsInfo last = reportNow();
    syncs += last.syncCount;
    renders += last.renderCount;
    QCOMPARE(syncs, frames);
    QCOMPARE(renders, frames - 1); // the last rendering waits for the next synchronisation
}

void tst_QLumarinHandler::reportWithoutWindow()
{
    // The handler's own window goes with the scene; the timer runs on until the next window.
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));
    QVERIFY(sceneWindow());
    delete sceneWindow();

    // Every field starts at 1, which a period without frames does not produce in any field, so the
    // values compared below must come from a real report.
    FpsInfo report { 1, 1, 1, 1, 1, 1, 1, 1 };
    connect(
        m_handler.data(), &QLumarinHandler::fps, m_handler.data(),
        [&report](const FpsInfo &info) { report = info; }, Qt::DirectConnection);
    // Waits for a report from a period without any frame. An earlier one may still contain frames
    // from before the window was deleted.
    QTRY_COMPARE_WITH_TIMEOUT(report.syncShortestMs, quint16(65535), 3000);
    const QList<int> fields = { report.syncCount,       report.syncShortestMs,
                                report.syncLongestMs,   report.syncSumMs,
                                report.renderCount,     report.renderShortestMs,
                                report.renderLongestMs, report.renderSumMs };
    QCOMPARE(fields, QList<int>({ 0, 65535, 0, 0, 0, 65535, 0, 0 }));
}

void tst_QLumarinHandler::zoom()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QQuickWindow *window = sceneWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setFramePosition(QPoint(40, 30));
    QTRY_COMPARE(window->framePosition(), QPoint(40, 30));
    // At factor 1 this is 40,30. Zooming by 2 halves the logical distance from the screen's
    // origin, so a window that stays in place can only be recognised by its native position.
    const QPoint nativeBefore
        = QHighDpiScaling::mapPositionToNative(window->framePosition(), window->screen()->handle());

    QList<bool> visibility;
    QObject context;
    connect(
        window, &QWindow::visibleChanged, &context,
        [&visibility](bool visible) { visibility.append(visible); }, Qt::DirectConnection);
    m_handler->requestZoom(2.0);
    // The zoom takes effect in the event loop, by hiding the window once and showing it again.
    QTRY_COMPARE(visibility, QList<bool>({ false, true }));
    for (QScreen *screen : QGuiApplication::screens())
        QCOMPARE(QHighDpiScaling::factor(screen), 2.0);
    // The window object itself survives the zoom, and it has a platform window again.
    QCOMPARE(sceneWindow(), window);
    QVERIFY(window->handle());
    QCOMPARE(
        QHighDpiScaling::mapPositionToNative(window->framePosition(), window->screen()->handle()),
        nativeBefore);

    // A negative factor goes back to 1.
    visibility.clear();
    m_handler->requestZoom(-1.0);
    QTRY_COMPARE(visibility, QList<bool>({ false, true }));
    for (QScreen *screen : QGuiApplication::screens())
        QCOMPARE(QHighDpiScaling::factor(screen), 1.0);
    // At factor 1 logical and native positions are the same, so no mapping is needed.
    QCOMPARE(window->framePosition(), nativeBefore);
    QVERIFY(m_errors.isEmpty());
}

void tst_QLumarinHandler::zoomWithZeroFactor()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QVERIFY(sceneWindow());
    m_handler->requestZoom(0.0);
    QTRY_COMPARE(m_errors,
                 QStringList({ QStringLiteral("Zooming with factor: 0 will result in nothing so "
                                              "it will be ignored.") }));
    QVERIFY(sceneWindow()->isVisible());
    for (QScreen *screen : QGuiApplication::screens())
        QCOMPARE(QHighDpiScaling::factor(screen), 1.0);

    // Without a scene nothing is reported at all.
    m_handler->loadScene(dataUrl("object.qml"));
    // Drops the zoom message from above as well as the error of object.qml, which has no window to
    // show.
    m_errors.clear();
    m_handler->requestZoom(0.0);
    // Gives the queued request its turn; without this, the empty list would prove nothing.
    QCoreApplication::processEvents();
    QVERIFY(m_errors.isEmpty());
}

void tst_QLumarinHandler::zoomRefusesUnusableFactors_data()
{
    QTest::addColumn<double>("factor");
    // The factor as the message prints it, for example 1e30 as "1e+30".
    QTest::addColumn<QString>("printed");
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("nan");
    QTest::newRow("inf") << infinity << QStringLiteral("inf");
    QTest::newRow("-inf") << -infinity << QStringLiteral("-inf");
    QTest::newRow("1e30") << 1e30 << QStringLiteral("1e+30");
    QTest::newRow("above 100") << 100.5 << QStringLiteral("100.5");
    QTest::newRow("below 1/100") << 0.001 << QStringLiteral("0.001");
    // Other negative factors mean 1, but this one is so close to 0 that it is refused as 0 is.
    QTest::newRow("negative, almost 0") << -1e-13 << QStringLiteral("-1e-13");
}

// Refused like 0: the message, and the window stays as it is at scale 1.
void tst_QLumarinHandler::zoomRefusesUnusableFactors()
{
    QFETCH(double, factor);
    QFETCH(QString, printed);
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    const QWindowList windows = QGuiApplication::topLevelWindows();
    QCOMPARE(windows.size(), 1);
    QWindow *window = windows.first();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Looking at isVisible() alone would miss a window that was hidden and shown again; a refused
    // factor must cause no change at all.
    int visibilityChanges = 0;
    QObject context;
    connect(
        window, &QWindow::visibleChanged, &context, [&visibilityChanges] { ++visibilityChanges; },
        Qt::DirectConnection);

    m_handler->requestZoom(factor);
    QTRY_COMPARE(m_errors,
                 QStringList({ QStringLiteral("Zooming with factor: %1 will result in nothing so "
                                              "it will be ignored.")
                                   .arg(printed) }));
    QCOMPARE(visibilityChanges, 0);
    QVERIFY(window->isVisible());
    for (QScreen *screen : QGuiApplication::screens())
        QCOMPARE(QHighDpiScaling::factor(screen), 1.0);

    // The lower edge still zooms (the upper one would render a huge window), and any finite
    // negative factor still means 1.
    for (double usable : { 0.01, -1e30 }) {
        m_errors.clear();
        m_handler->requestZoom(usable);
        const double expected = usable < 0 ? 1.0 : usable;
        QTRY_COMPARE(QHighDpiScaling::factor(window->screen()), expected);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(m_errors, QStringList());
    }
}

void tst_QLumarinHandler::zoomTwiceBeforeTheLoopRuns()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QQuickWindow *window = sceneWindow();
    QVERIFY(window);

    QList<qreal> factorsShown;
    QObject context;
    connect(
        window, &QWindow::visibleChanged, &context,
        [&factorsShown, window](bool visible) {
            // Recorded at the moment of showing, when the new factor has to be in force already.
            if (visible)
                factorsShown.append(QHighDpiScaling::factor(window->screen()));
        },
        Qt::DirectConnection);
    m_handler->requestZoom(3.0);
    m_handler->requestZoom(2.0);
    // Two requests make two rounds of hiding and showing, but both use the newer factor: 2 and 2,
    // not 3 and 2.
    QTRY_COMPARE(factorsShown, QList<qreal>({ 2.0, 2.0 }));

    // The scale belongs to the process and not to the handler, so it is put back for the tests
    // that follow.
    m_handler->requestZoom(-1.0);
    QTRY_COMPARE(QHighDpiScaling::factor(window->screen()), 1.0);
}

void tst_QLumarinHandler::switchLanguage()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(QUrl::fromLocalFile(QStringLiteral(LUMARIN_I18N_SCENE "/main.qml")));
    QVERIFY(m_errors.isEmpty());
    QVERIFY(sceneWindow());
    QQuickItem *greeting
        = sceneWindow()->contentItem()->childItems().value(0)->findChild<QQuickItem *>(
            QStringLiteral("greeting"));
    QVERIFY(greeting);
    // The source text, shown as long as no translator is installed.
    QCOMPARE(greeting->property("text").toString(), QStringLiteral("Good morning"));

    const QUrl context = QUrl::fromLocalFile(QStringLiteral(LUMARIN_I18N_SCENE));
    m_handler->switchLanguage(context, QLocale(QStringLiteral("de_DE")));
    QTRY_COMPARE(greeting->property("text").toString(), QStringLiteral("Guten Morgen"));

    // Switching again replaces both translators (were the first pair still installed, the
    // switch to English below would keep the German text).
    m_handler->switchLanguage(context, QLocale(QStringLiteral("de_DE")));
    // Compared without waiting, because the text is German already and must simply not be lost.
    QCOMPARE(greeting->property("text").toString(), QStringLiteral("Guten Morgen"));

    // A locale without files leaves both uninstalled, and the texts go back.
    m_handler->switchLanguage(context, QLocale(QLocale::English, QLocale::UnitedStates));
    QTRY_COMPARE(greeting->property("text").toString(), QStringLiteral("Good morning"));

    // With the handler gone, no translator of its own stays installed.
    m_handler->switchLanguage(context, QLocale(QStringLiteral("de_DE")));
    QTRY_COMPARE(greeting->property("text").toString(), QStringLiteral("Guten Morgen"));
    m_handler.reset();
    // Asks the application directly, as the scene is gone. The context is "main", the base name of
    // main.qml, and getting the source text back shows that no German translator is left.
    QCOMPARE(QCoreApplication::translate("main", "Good morning"), QStringLiteral("Good morning"));
}

QT_END_NAMESPACE

QTEST_MAIN(tst_QLumarinHandler)
#include "tst_qlumarinhandler.moc"
