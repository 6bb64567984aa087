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

QT_BEGIN_NAMESPACE

namespace {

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
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, &DelayedQmlServer::accept,
                Qt::AutoConnection);
    }
    QUrl url(const char *name) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())
                    + QLatin1String(name));
    }
    bool hasRequest(const char *name) const { return m_waiting.contains(QByteArray("/") + name); }
    void respond(const char *name, const QByteArray &body)
    {
        const QByteArray path = QByteArray("/") + name;
        m_released.insert(path, body);
        if (QTcpSocket *socket = m_waiting.take(path))
            answer(socket, path);
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(
                socket, &QTcpSocket::readyRead, this,
                [this, socket]() {
                    if (!socket->canReadLine())
                        return;
                    const QByteArray path = socket->readLine().split(' ').value(1);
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
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, QTcpSocket *> m_waiting;
    QHash<QByteArray, QByteArray> m_released;
};

} // namespace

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
    QList<QObject *> liveOwnedObjects() const;
    QQuickWindow *activeWindow() const { return m_handler->m_activeWindow; }
    FpsInfo nextReport();

    QTemporaryDir m_configHome;
    QScopedPointer<QQmlEngine> m_engine;
    QScopedPointer<QLumarinHandler> m_handler;
    QStringList m_errors;
};

void tst_QLumarinHandler::initTestCase()
{
    // The handler's window position store must not touch the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_configHome.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configHome.path());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}

void tst_QLumarinHandler::init()
{
    m_errors.clear();
    m_engine.reset(new QQmlEngine);
    m_handler.reset(new QLumarinHandler);
    connect(
        m_handler.data(), &QLumarinHandler::error, this,
        [this](const QString &message) { m_errors.append(message); }, Qt::DirectConnection);
}

void tst_QLumarinHandler::cleanup()
{
    m_handler.reset();
    m_engine.reset();
    QCoreApplication::setQuitLockEnabled(true);
    for (QWindow *window : QGuiApplication::topLevelWindows())
        delete window;
}

QList<QObject *> tst_QLumarinHandler::liveOwnedObjects() const
{
    QList<QObject *> objects;
    for (const QPointer<QObject> &object : m_handler->m_ownedObjects) {
        if (object)
            objects.append(object);
    }
    return objects;
}

FpsInfo tst_QLumarinHandler::nextReport()
{
    FpsInfo report {};
    QMetaObject::Connection connection = connect(
        m_handler.data(), &QLumarinHandler::fps, this,
        [&report](const FpsInfo &info) { report = info; }, Qt::DirectConnection);
    m_handler->reportFrameStatistics();
    disconnect(connection);
    return report;
}

void tst_QLumarinHandler::readyComponentIsShownAtOnce_data()
{
    QTest::addColumn<bool>("quitLock");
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
    QQuickWindow *window = activeWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(liveOwnedObjects(), QList<QObject *>({ window }));
    QCOMPARE(QCoreApplication::isQuitLockEnabled(), quitLock);
}

void tst_QLumarinHandler::engineCountErrors_data()
{
    QTest::addColumn<int>("extraEngines"); // -1: the same engine announced twice
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << 0 << QStringLiteral("No QML engines found.");
    QTest::newRow("two") << 2
                         << QStringLiteral("2 QML engines available. We cannot decide which one "
                                           "should load the component.");
    QTest::newRow("same twice") << -1
                                << QStringLiteral("2 QML engines available. We cannot decide "
                                                  "which one should load the component.");
}

void tst_QLumarinHandler::engineCountErrors()
{
    QFETCH(int, extraEngines);
    QFETCH(QString, message);

    // A scene from an earlier load that the failing load must discard.
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QPointer<QQuickWindow> earlier = activeWindow();
    QVERIFY(earlier);

    QQmlEngine other;
    if (extraEngines == 0)
        m_handler->m_knownEngines.clear();
    else if (extraEngines == 2)
        m_handler->attachEngine(&other);
    else
        m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));

    QCOMPARE(m_errors, QStringList({ message }));
    QVERIFY(!earlier);
    QVERIFY(!activeWindow());
    QVERIFY(!m_handler->m_rootComponent);
    QVERIFY(m_handler->m_ownedObjects.isEmpty());
}

void tst_QLumarinHandler::componentError()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("broken.qml"));

    QVERIFY(m_handler->m_rootComponent);
    QCOMPARE(m_handler->m_rootComponent->status(), QQmlComponent::Error);
    QCOMPARE(m_errors, QStringList({ m_handler->m_rootComponent->errorString() }));
    QVERIFY(m_errors.first().contains(QLatin1String("nosuchproperty")));
    QVERIFY(m_handler->m_ownedObjects.isEmpty());
}

void tst_QLumarinHandler::pendingComponentIsShownWhenReady()
{
    DelayedQmlServer server;
    QCoreApplication::setQuitLockEnabled(true);
    m_handler->attachEngine(m_engine.data());

    m_handler->loadScene(server.url("late.qml"));
    QCOMPARE(m_handler->m_rootComponent->status(), QQmlComponent::Loading);
    QVERIFY(!QCoreApplication::isQuitLockEnabled());
    QTRY_VERIFY(server.hasRequest("late.qml"));

    server.respond("late.qml", "import QtQuick 2.12\nItem { width: 30; height: 20 }\n");
    QTRY_VERIFY(activeWindow());
    QVERIFY(activeWindow()->isVisible());
    QCOMPARE(activeWindow()->size(), QSize(30, 20));
    QVERIFY(QCoreApplication::isQuitLockEnabled());
    QVERIFY(m_errors.isEmpty());
}

void tst_QLumarinHandler::pendingComponentError()
{
    DelayedQmlServer server;
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(server.url("late.qml"));
    QTRY_VERIFY(server.hasRequest("late.qml"));

    server.respond("late.qml", "import QtQuick 2.12\nItem { nosuchproperty: 1 }\n");
    QTRY_COMPARE(m_errors.size(), 1);
    QCOMPARE(m_errors.first(), m_handler->m_rootComponent->errorString());
    QVERIFY(QCoreApplication::isQuitLockEnabled());
    QVERIFY(!activeWindow());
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
    m_handler->loadScene(dataUrl("item.qml"));
    QVERIFY(activeWindow());
    QVERIFY(QCoreApplication::isQuitLockEnabled());
}

void tst_QLumarinHandler::objectNeitherWindowNorItem()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("object.qml"));

    QCOMPARE(
        m_errors,
        QStringList({ QStringLiteral("Created object is neither a QWindow nor a QQuickItem.") }));
    QVERIFY(!activeWindow());
    const QList<QObject *> objects = liveOwnedObjects();
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.first()->property("answer").toInt(), 42);
}

void tst_QLumarinHandler::itemGetsNewWindow()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));

    QVERIFY(m_errors.isEmpty());
    QPointer<QQuickWindow> window = activeWindow();
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(101, 50));
    QVERIFY(window->isVisible());
    QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(window->contentItem()->childItems().size(), 1);
    QPointer<QQuickItem> item = window->contentItem()->childItems().first();
    QCOMPARE(liveOwnedObjects(), QList<QObject *>({ item.data(), window.data() }));

    m_handler->reloadScene();
    QVERIFY(!window);
    QVERIFY(!item);
    QVERIFY(activeWindow());
    QVERIFY(activeWindow()->isVisible());
    QCOMPARE(liveOwnedObjects().size(), 2);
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
    QScopedPointer<QQuickWindow> window(view ? new QQuickView : new QQuickWindow);
    QQuickItem *oldContent = new QQuickItem(window->contentItem());

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));

    QVERIFY(m_errors.isEmpty());
    QCOMPARE(activeWindow(), window.data());
    QCOMPARE(oldContent->parentItem(), m_handler->m_parkingItem.data());
    QQuickItem *item = qobject_cast<QQuickItem *>(liveOwnedObjects().value(0));
    QVERIFY(item);
    QCOMPARE(item->parentItem(), window->contentItem());
    if (view)
        QCOMPARE(static_cast<QQuickView *>(window.data())->rootObject(), item);
    QCOMPARE(window->size(), QSize(101, 50));
    QVERIFY(window->isVisible());
    QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(liveOwnedObjects().size(), 1); // the reused window is not the handler's

    // A rerun deletes the scene's item, never the parked content nor the window.
    m_handler->reloadScene();
    QCOMPARE(activeWindow(), window.data());
    QCOMPARE(oldContent->parentItem(), m_handler->m_parkingItem.data());
    delete oldContent;
}

void tst_QLumarinHandler::secondQuickWindowIsRefused()
{
    QQuickWindow first;
    QQuickWindow second;
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml"));

    QCOMPARE(m_errors,
             QStringList({ QStringLiteral(
                 "Multiple QQuickWindows available. We cannot decide which one to use.") }));
    QVERIFY(activeWindow() == &first || activeWindow() == &second);
    QQuickItem *item = qobject_cast<QQuickItem *>(liveOwnedObjects().value(0));
    QVERIFY(item);
    QVERIFY(!item->parentItem());
    QVERIFY(!first.isVisible());
    QVERIFY(!second.isVisible());
}

void tst_QLumarinHandler::windowFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("expected");
    QTest::newRow("window") << int(Qt::Window) << 0x0804F001;
    QTest::newRow("dialog") << int(Qt::Dialog) << 0x08043003;
    QTest::newRow("tool") << int(Qt::Tool) << 0x0804300B;
    QTest::newRow("window with a hint")
        << int(Qt::Window | Qt::FramelessWindowHint)
        << int(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QTest::newRow("popup") << int(Qt::Popup) << int(Qt::Popup | Qt::WindowStaysOnTopHint);
}

void tst_QLumarinHandler::windowFlags()
{
    QFETCH(int, flags);
    QFETCH(int, expected);
    m_engine->rootContext()->setContextProperty(QStringLiteral("sceneFlags"), flags);
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("flags.qml"));

    QVERIFY(activeWindow());
    QCOMPARE(int(activeWindow()->flags()), expected);
}

void tst_QLumarinHandler::rerun()
{
    m_handler->reloadScene();
    QCOMPARE(m_errors, QStringList({ QStringLiteral("Component is not ready.") }));

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("broken.qml"));
    m_errors.clear();
    m_handler->reloadScene();
    QCOMPARE(m_errors, QStringList({ QStringLiteral("Component is not ready.") }));

    m_errors.clear();
    m_handler->loadScene(dataUrl("window.qml"));
    QPointer<QQuickWindow> first = activeWindow();
    QVERIFY(first);
    QQmlComponent *component = m_handler->m_rootComponent.data();
    QCoreApplication::setQuitLockEnabled(true);

    m_handler->reloadScene();
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!first);
    QVERIFY(activeWindow());
    QVERIFY(activeWindow()->isVisible());
    QCOMPARE(m_handler->m_rootComponent.data(), component);
    QVERIFY(QCoreApplication::isQuitLockEnabled());
}

void tst_QLumarinHandler::detachEngineDeletesItsObjects()
{
    QQmlEngine other;
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("item.qml")); // its item, then a window of the handler's
    QQmlComponent otherComponent(&other, dataUrl("object.qml"));
    QPointer<QObject> otherObject = otherComponent.create();
    QVERIFY(otherObject);
    m_handler->m_ownedObjects.append(otherObject);
    QPointer<QObject> gone = new QObject;
    m_handler->m_ownedObjects.append(gone);
    delete gone.data();

    const QList<QObject *> before = liveOwnedObjects();
    QCOMPARE(before.size(), 3);
    QPointer<QObject> item = before.at(0);
    QPointer<QObject> window = before.at(1);

    m_handler->attachEngine(&other);
    m_handler->detachEngine(m_engine.data());
    QVERIFY(!item);
    QVERIFY(window); // made by the handler, belongs to no engine
    QVERIFY(otherObject);
    QCOMPARE(m_handler->m_ownedObjects.size(), 2);
    QCOMPARE(m_handler->m_knownEngines, QList<QQmlEngine *>({ &other }));

    m_handler->detachEngine(&other);
    QVERIFY(!otherObject);
    QCOMPARE(m_handler->m_ownedObjects.size(), 1);
    QVERIFY(m_handler->m_knownEngines.isEmpty());
}

void tst_QLumarinHandler::rerunAfterTheEngineWentAway()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QVERIFY(activeWindow());
    m_handler->detachEngine(m_engine.data());
    m_engine.reset();
    m_handler->reloadScene();
    QCOMPARE(m_errors, QStringList({ QStringLiteral("Component is not ready.") }));
}

void tst_QLumarinHandler::singleWindowPlatformClosesWindows()
{
    // Offscreen is not one of the platforms with several top-level windows.
    QVERIFY(!m_handler->m_multiWindowPlatform);
    QWindow bystander;
    bystander.show();
    QVERIFY(bystander.isVisible());

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QVERIFY(activeWindow());
    QVERIFY(!bystander.isVisible());
}

void tst_QLumarinHandler::movesOfTheActiveWindowAreRemembered()
{
    const QUrl url = dataUrl("window.qml");
    const QString key = url.toLocalFile() + QStringLiteral("_lastpostion");
    QSettings settings(QStringLiteral("Kestrova"), QStringLiteral("QtLumarin"));
    settings.clear();
    QQuickWindow bystander;
    bystander.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bystander));

    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(url);
    QQuickWindow *window = activeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    bystander.setFramePosition(QPoint(11, 12));
    QTRY_COMPARE(bystander.framePosition(), QPoint(11, 12));
    window->setFramePosition(QPoint(210, 120));
    QTRY_COMPARE(window->framePosition(), QPoint(210, 120));
    bystander.setFramePosition(QPoint(13, 14));
    QTRY_COMPARE(bystander.framePosition(), QPoint(13, 14));

    QTRY_VERIFY(settings.contains(key));
    QCOMPARE(settings.value(key).toByteArray().right(8).toHex(),
             QByteArray::fromHex("000000d2 00000078").toHex());

    // The next run of the same scene opens where the window was left.
    m_handler.reset();
    init();
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(url);
    QVERIFY(activeWindow());
    QCOMPARE(activeWindow()->framePosition(), QPoint(210, 120));
}

void tst_QLumarinHandler::commit_data()
{
    QTest::addColumn<QList<qint64>>("durations");
    QTest::addColumn<QList<int>>("expected"); // count, shortest, longest, sum

    QTest::newRow("no frames") << QList<qint64>() << QList<int>({ 0, 65535, 0, 0 });
    QTest::newRow("20 then 10") << QList<qint64>({ 20, 10 }) << QList<int>({ 2, 10, 20, 30 });
    QTest::newRow("5") << QList<qint64>({ 5 }) << QList<int>({ 1, 5, 5, 5 });
    QTest::newRow("zero") << QList<qint64>({ 0 }) << QList<int>({ 1, 0, 0, 0 });
    QTest::newRow("70000 saturates")
        << QList<qint64>({ 70000 }) << QList<int>({ 1, 65535, 65535, 65535 });
    QTest::newRow("sum over 65535")
        << QList<qint64>({ 40000, 30000, 1 }) << QList<int>({ 3, 1, 40000, 65535 });
}

void tst_QLumarinHandler::commit()
{
    QFETCH(QList<qint64>, durations);
    QFETCH(QList<int>, expected);
    FrameDurations record;
    for (qint64 duration : durations) {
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
    m_handler->beginSyncTiming();
    m_handler->endSyncTiming();
    m_handler->beginRenderTiming();
    m_handler->endRenderTiming(); // swapped after the period's last synchronisation

    FpsInfo report = nextReport();
    QCOMPARE(report.syncCount, quint16(1));
    QCOMPARE(report.renderCount, quint16(0));
    QCOMPARE(report.renderShortestMs, quint16(65535));

    m_handler->beginSyncTiming();
    m_handler->endSyncTiming();
    report = nextReport();
    QCOMPARE(report.syncCount, quint16(1));
    QCOMPARE(report.renderCount, quint16(1));
    QVERIFY(report.renderShortestMs < 1000);
    QCOMPARE(report.renderShortestMs, report.renderLongestMs);

    // Nothing rendered since: only the synchronisation counts.
    m_handler->beginSyncTiming();
    m_handler->endSyncTiming();
    report = nextReport();
    QCOMPARE(report.syncCount, quint16(1));
    QCOMPARE(report.renderCount, quint16(0));
}

void tst_QLumarinHandler::adoptingAnotherWindowResets()
{
    QQuickWindow first;
    QQuickWindow second;
    m_handler->adoptWindow(&first);
    QVERIFY(m_handler->m_statisticsTimer.isActive());
    m_handler->beginSyncTiming();
    m_handler->endSyncTiming();
    m_handler->beginRenderTiming();
    m_handler->endRenderTiming();

    m_handler->adoptWindow(&second);
    QVERIFY(m_handler->m_statisticsTimer.isActive());
    QCOMPARE(m_handler->m_renderDurations.pendingMs, qint64(-1));
    QVERIFY(!m_handler->m_renderDurations.stopwatch.isValid());
    QVERIFY(!m_handler->m_syncDurations.stopwatch.isValid());
    const FpsInfo report = nextReport();
    QCOMPARE(report.syncCount, quint16(0));
    QCOMPARE(report.renderCount, quint16(0));

    m_handler->adoptWindow(nullptr);
    QVERIFY(!m_handler->m_statisticsTimer.isActive());
}

void tst_QLumarinHandler::reportsWhileRenderingLoseNoFrame()
{
    // The hooks run on a rendering thread while this thread reports as fast as it can: every
    // frame lands in exactly one report.
    const int frames = 20000;
    std::atomic<bool> rendering { true };
    std::thread renderer([&] {
        for (int i = 0; i < frames; ++i) {
            m_handler->beginSyncTiming();
            m_handler->endSyncTiming();
            m_handler->beginRenderTiming();
            m_handler->endRenderTiming();
        }
        rendering = false;
    });
    int syncs = 0;
    int renders = 0;
    do {
        const FpsInfo report = nextReport();
        syncs += report.syncCount;
        renders += report.renderCount;
    } while (rendering);
    renderer.join();
    const FpsInfo last = nextReport();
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
    QVERIFY(activeWindow());
    delete activeWindow();
    QVERIFY(m_handler->m_statisticsTimer.isActive());

    FpsInfo report { 1, 1, 1, 1, 1, 1, 1, 1 };
    connect(
        m_handler.data(), &QLumarinHandler::fps, m_handler.data(),
        [&report](const FpsInfo &info) { report = info; }, Qt::DirectConnection);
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
    QQuickWindow *window = activeWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setFramePosition(QPoint(40, 30));
    QTRY_COMPARE(window->framePosition(), QPoint(40, 30));
    const QPoint nativeBefore
        = QHighDpiScaling::mapPositionToNative(window->framePosition(), window->screen()->handle());

    QList<bool> visibility;
    QObject context;
    connect(
        window, &QWindow::visibleChanged, &context,
        [&visibility](bool visible) { visibility.append(visible); }, Qt::DirectConnection);
    m_handler->requestZoom(2.0);
    QTRY_COMPARE(visibility, QList<bool>({ false, true }));
    for (QScreen *screen : QGuiApplication::screens())
        QCOMPARE(QHighDpiScaling::factor(screen), 2.0);
    QCOMPARE(activeWindow(), window);
    QVERIFY(window->handle());
    QCOMPARE(
        QHighDpiScaling::mapPositionToNative(window->framePosition(), window->screen()->handle()),
        nativeBefore);

    // A negative factor goes back to 1.
    visibility.clear();
    m_handler->requestZoom(-1.0);
    QTRY_COMPARE(visibility, QList<bool>({ false, true }));
    QCOMPARE(m_handler->m_scaleFactor, 1.0);
    for (QScreen *screen : QGuiApplication::screens())
        QCOMPARE(QHighDpiScaling::factor(screen), 1.0);
    QCOMPARE(window->framePosition(), nativeBefore);
    QVERIFY(m_errors.isEmpty());
}

void tst_QLumarinHandler::zoomWithZeroFactor()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(dataUrl("window.qml"));
    QVERIFY(activeWindow());
    m_handler->requestZoom(0.0);
    QTRY_COMPARE(m_errors,
                 QStringList({ QStringLiteral("Zooming with factor: 0 will result in nothing so "
                                              "it will be ignored.") }));
    QVERIFY(activeWindow()->isVisible());
    QCOMPARE(m_handler->m_scaleFactor, 0.0);
    for (QScreen *screen : QGuiApplication::screens())
        QCOMPARE(QHighDpiScaling::factor(screen), 1.0);

    // Without a scene nothing is reported at all.
    m_handler->loadScene(dataUrl("object.qml"));
    m_errors.clear();
    m_handler->requestZoom(0.0);
    QCoreApplication::processEvents();
    QVERIFY(m_errors.isEmpty());
}

void tst_QLumarinHandler::zoomRefusesUnusableFactors_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("printed");
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("nan");
    QTest::newRow("inf") << infinity << QStringLiteral("inf");
    QTest::newRow("-inf") << -infinity << QStringLiteral("-inf");
    QTest::newRow("1e30") << 1e30 << QStringLiteral("1e+30");
    QTest::newRow("above 100") << 100.5 << QStringLiteral("100.5");
    QTest::newRow("below 1/100") << 0.001 << QStringLiteral("0.001");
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
    QQuickWindow *window = activeWindow();
    QVERIFY(window);

    QList<qreal> factorsShown;
    QObject context;
    connect(
        window, &QWindow::visibleChanged, &context,
        [&factorsShown, window](bool visible) {
            if (visible)
                factorsShown.append(QHighDpiScaling::factor(window->screen()));
        },
        Qt::DirectConnection);
    m_handler->requestZoom(3.0);
    m_handler->requestZoom(2.0);
    QTRY_COMPARE(factorsShown, QList<qreal>({ 2.0, 2.0 }));

    m_handler->requestZoom(-1.0);
    QTRY_COMPARE(QHighDpiScaling::factor(window->screen()), 1.0);
}

void tst_QLumarinHandler::switchLanguage()
{
    m_handler->attachEngine(m_engine.data());
    m_handler->loadScene(QUrl::fromLocalFile(QStringLiteral(LUMARIN_I18N_SCENE "/main.qml")));
    QVERIFY(m_errors.isEmpty());
    QVERIFY(activeWindow());
    QQuickItem *greeting
        = liveOwnedObjects().value(0)->findChild<QQuickItem *>(QStringLiteral("greeting"));
    QVERIFY(greeting);
    QCOMPARE(greeting->property("text").toString(), QStringLiteral("Good morning"));

    const QUrl context = QUrl::fromLocalFile(QStringLiteral(LUMARIN_I18N_SCENE));
    m_handler->switchLanguage(context, QLocale(QStringLiteral("de_DE")));
    QTRY_COMPARE(greeting->property("text").toString(), QStringLiteral("Guten Morgen"));
    QVERIFY(m_handler->m_frameworkTranslator);
    QPointer<QTranslator> firstScene = m_handler->m_sceneTranslator.data();
    QVERIFY(firstScene);
    QVERIFY(!firstScene->isEmpty());

    // Switching again replaces both translators.
    m_handler->switchLanguage(context, QLocale(QStringLiteral("de_DE")));
    QVERIFY(!firstScene);
    QCOMPARE(greeting->property("text").toString(), QStringLiteral("Guten Morgen"));

    // A locale without files leaves both uninstalled, and the texts go back.
    m_handler->switchLanguage(context, QLocale(QLocale::English, QLocale::UnitedStates));
    QTRY_COMPARE(greeting->property("text").toString(), QStringLiteral("Good morning"));
    QVERIFY(m_handler->m_sceneTranslator);
    QVERIFY(m_handler->m_sceneTranslator->isEmpty());

    // With the handler gone, no translator of its own stays installed.
    m_handler->switchLanguage(context, QLocale(QStringLiteral("de_DE")));
    QTRY_COMPARE(greeting->property("text").toString(), QStringLiteral("Guten Morgen"));
    m_handler.reset();
    QCOMPARE(QCoreApplication::translate("main", "Good morning"), QStringLiteral("Good morning"));
}

QT_END_NAMESPACE

QTEST_MAIN(tst_QLumarinHandler)
#include "tst_qlumarinhandler.moc"
