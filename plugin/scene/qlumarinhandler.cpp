#include "qlumarinhandler.h"

#include "qlumarinqtcompat.h"
#include "qtprivate/qlumarinqtprivate.h"
#include "scene/qlumarinsubscription.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qtranslator.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qscreen.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlfile.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickview.h>
#include <QtQuick/qquickwindow.h>

#include <atomic>
#include <cmath>
#include <utility>

QT_BEGIN_NAMESPACE

QLumarinHandler::QLumarinHandler(QObject *parent) : QObject(parent), m_parkingItem(new QQuickItem)
{
    const QString platform = QGuiApplication::platformName();
    m_multiWindowPlatform = platform == QLatin1String("windows")
        || platform == QLatin1String("cocoa") || platform == QLatin1String("xcb")
        || platform == QLatin1String("wayland");

    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        // The plugin outlives the application object; windows deleted after it are a crash.
        connect(application, &QCoreApplication::aboutToQuit, this, &QLumarinHandler::discardScene,
                Qt::DirectConnection);
    }

    m_statisticsTimer.setInterval(1000);
    connect(&m_statisticsTimer, &QTimer::timeout, this, &QLumarinHandler::reportFrameStatistics,
            Qt::AutoConnection);
    connect(&m_firstFrame, &QLumarinFirstFrameWatch::shown, this, &QLumarinHandler::deliverShown,
            Qt::DirectConnection);
    connect(&m_sceneState, &QLumarinSceneState::restored, this, &QLumarinHandler::reportStateKept,
            Qt::DirectConnection);
}

QLumarinHandler::~QLumarinHandler()
{
    dropTranslators();
    discardScene();
}

void QLumarinHandler::attachEngine(QQmlEngine *engine)
{
    m_knownEngines.append(engine);
}

void QLumarinHandler::detachEngine(QQmlEngine *engine)
{
    m_knownEngines.removeOne(engine);
    if (m_compiledBefore == engine)
        m_compiledBefore = nullptr;
    for (const QPointer<QObject> &object : qAsConst(m_ownedObjects)) {
        if (object && qmlEngine(object) == engine)
            delete object.data();
    }
    m_ownedObjects.removeAll(QPointer<QObject>());
    // A component outlives its engine only as a dangling reference: a rerun would crash on it.
    if (m_rootComponent && m_rootComponent->engine() == engine)
        m_rootComponent.reset();
}

void QLumarinHandler::loadScene(const QUrl &url)
{
    std::shared_ptr<const bool> quitLockGuard = m_quitLockGuard.lock();
    if (!quitLockGuard) {
        quitLockGuard = std::shared_ptr<const bool>(
            new bool(QCoreApplication::isQuitLockEnabled()), [](const bool *saved) {
                QCoreApplication::setQuitLockEnabled(*saved);
                delete saved;
            });
        m_quitLockGuard = quitLockGuard;
    }
    QCoreApplication::setQuitLockEnabled(false);
    beginShownReport(url, false);

    if (!m_appSingletonsKnown) {
        m_appSingletonUrls = QLumarinQtPrivate::compositeSingletonUrls();
        m_appSingletonsKnown = true;
        for (const QUrl &singleton : qAsConst(m_appSingletonUrls))
            (void)m_appFiles.hasChanged(singleton);
    }
    snapshotScene();
    discardScene();
    m_appFiles.reloadChangedFontsAndShaders();
    m_appFiles.releaseChangedImages();
    releaseChangedAppSingletons();
    dropSceneSingletons();
    m_rootComponent.reset();
    QLumarinQtPrivate::purgePixmapCache();
    m_appFiles.reloadReleasedImages();
    reloadChangedTranslation();

    if (m_knownEngines.size() > 1) {
        Q_EMIT error(QStringLiteral("%1 QML engines available. We cannot decide which one should "
                                    "load the component.")
                         .arg(m_knownEngines.size()));
        reportShown(false);
        return;
    }
    if (m_knownEngines.isEmpty()) {
        Q_EMIT error(QStringLiteral("No QML engines found."));
        reportShown(false);
        return;
    }
    QQmlEngine *engine = m_knownEngines.first();

    m_placement.selectUrl(url);
    dropCompiled(engine);
    m_rootComponent.reset(new QQmlComponent(engine, url, this));

    switch (m_rootComponent->status()) {
    case QQmlComponent::Ready:
        instantiateScene();
        break;
    case QQmlComponent::Null:
    case QQmlComponent::Loading: {
        // The watcher holds the guard: the quit lock stays off until the load ends one way
        // or the other, or the component is deleted by a later load.
        auto watcher = [this, quitLockGuard](QQmlComponent::Status status) {
            const auto detach = [this]() {
                disconnect(m_rootComponent.data(), &QQmlComponent::statusChanged, this, nullptr);
            };
            switch (status) {
            case QQmlComponent::Ready:
                instantiateScene();
                detach();
                break;
            case QQmlComponent::Null:
            case QQmlComponent::Loading:
                break;
            default:
                Q_EMIT error(m_rootComponent->errorString());
                reportShown(false);
                detach();
                break;
            }
        };
        connect(m_rootComponent.data(), &QQmlComponent::statusChanged, this, watcher,
                Qt::AutoConnection);
        break;
    }
    default:
        Q_EMIT error(m_rootComponent->errorString());
        reportShown(false);
        break;
    }
}

void QLumarinHandler::dropCompiled(QQmlEngine *engine)
{
    // Taken on every load, so that each one answers for the changes since the one before.
    const QLumarinReloadScope::Changes changes
        = m_changeSource ? m_changeSource() : QLumarinReloadScope::Changes { {}, {}, true };
    // A load whose report another one replaced still counts: the report says the widest.
    const bool fullUnreported = m_pathUnreported && m_reloadPath == QLumarinProtocol::FullReload;
    m_pathUnreported = true;
    m_reloadPath = QLumarinProtocol::FullReload;
    const bool asked = m_subscription && m_subscription->has(QLumarinProtocol::ReloadChanges);
    // The first scene of an engine compiles everything anyway.
    if (asked && m_compiledBefore == engine && QLumarinQtPrivate::canDropCompiled()) {
        const QSet<QString> singletons = [] {
            QSet<QString> paths;
            for (const QUrl &url : QLumarinQtPrivate::compositeSingletonUrls())
                paths.insert(QQmlFile::urlToLocalFileOrQrc(url));
            return paths;
        }();
        const QLumarinReloadScope::Decision decision = QLumarinReloadScope::decide(
            QLumarinQtPrivate::compiledFiles(engine), changes, singletons);
        if (decision.partial) {
            QLumarinQtPrivate::dropCompiled(engine, decision.drop);
            if (!fullUnreported)
                m_reloadPath = QLumarinProtocol::PartialReload;
            m_sweepDue = true;
            return;
        }
    }
    m_compiledBefore = engine;
    // Clearing sweeps everything at once.
    m_sweepDue = false;
    m_sweepWaits = false;
    disconnect(m_sweepAtSync);
    disconnect(m_sweepAtFrame);
    engine->clearComponentCache();
}

void QLumarinHandler::scheduleSweep()
{
    if (!m_sweepDue)
        return;
    m_sweepDue = false;
    disconnect(m_sweepAtSync);
    disconnect(m_sweepAtFrame);
    m_sweepWaits = true;
    if (!m_activeWindow) {
        QTimer::singleShot(0, this, &QLumarinHandler::sweep);
        return;
    }
    // As the first-frame report counts: the first frame swapped that was synchronised after
    // the scene went into the window. Both run on the thread that renders; the sweep belongs
    // to this one.
    const auto synchronised = std::make_shared<std::atomic<bool>>(false);
    m_sweepAtSync = connect(
        m_activeWindow.data(), &QQuickWindow::afterSynchronizing, this,
        [synchronised] { synchronised->store(true); }, Qt::DirectConnection);
    m_sweepAtFrame = connect(
        m_activeWindow.data(), &QQuickWindow::frameSwapped, this,
        [this, synchronised] {
            if (synchronised->load())
                QMetaObject::invokeMethod(this, &QLumarinHandler::sweep, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void QLumarinHandler::sweep()
{
    disconnect(m_sweepAtSync);
    disconnect(m_sweepAtFrame);
    if (std::exchange(m_sweepWaits, false))
        QLumarinQtPrivate::freeUnusedTypes();
}

void QLumarinHandler::reloadScene()
{
    if (!m_pathUnreported)
        m_reloadPath = QLumarinProtocol::NothingCompiled;
    m_pathUnreported = true;
    beginShownReport(m_rootComponent ? m_rootComponent->url() : QUrl(), true);
    if (!m_rootComponent || !m_rootComponent->isReady()) {
        Q_EMIT error(QStringLiteral("Component is not ready."));
        reportShown(false);
        return;
    }
    const bool quitLockEnabled = QCoreApplication::isQuitLockEnabled();
    QCoreApplication::setQuitLockEnabled(false);
    snapshotScene();
    discardScene();
    dropSceneSingletons();
    instantiateScene();
    QCoreApplication::setQuitLockEnabled(quitLockEnabled);
}

void QLumarinHandler::discardScene()
{
    const QVector<QPointer<QObject>> objects = std::exchange(m_ownedObjects, {});
    // What Qt leaves without a parent goes with the scene, or every load would leak it.
    const QVector<QPointer<QObject>> orphans = QLumarinQtPrivate::orphanedObjects(objects);
    for (const QPointer<QObject> &object : objects)
        delete object.data();
    for (const QPointer<QObject> &orphan : orphans)
        delete orphan.data();
    adoptWindow(nullptr);
}

// An engine keeps a singleton's instance for as long as it lives, and clearing the component
// cache leaves it too: a reload would go on with the instance made from the file as it was.
// Quitting needs none of this: the engine deletes its instances itself.
// Only QML-file singletons that came with the scenes go; a C++ singleton, or one the
// application itself used before the first scene, may be held by the application's own
// objects and stays.
void QLumarinHandler::dropSceneSingletons()
{
    QQmlEngine *engine = m_rootComponent ? m_rootComponent->engine() : nullptr;
    if (!engine || !m_appSingletonsKnown)
        return;
    QLumarinQtPrivate::dropCompositeSingletons(engine, m_appSingletonUrls);
}

// A singleton the application used before the first scene keeps its instance, which the
// application's own objects may hold, until its file changes. Then the served scene needs an
// instance made from the new file: the old one leaves the engine's table (checked against
// Qt 5.15.8 and 6.4.2) but stays alive for the application's objects, and from then on the
// singleton is the scene's, made anew with every load.
void QLumarinHandler::releaseChangedAppSingletons()
{
    if (m_knownEngines.size() != 1 || m_appSingletonUrls.isEmpty())
        return;
    QSet<QUrl> changed;
    for (const QUrl &url : qAsConst(m_appSingletonUrls)) {
        if (m_appFiles.hasChanged(url))
            changed.insert(url);
    }
    if (changed.isEmpty())
        return;
    m_appSingletonUrls.subtract(changed);
    const QHash<QUrl, QJSValue> taken
        = QLumarinQtPrivate::takeCompositeSingletons(m_knownEngines.first(), changed);
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        m_keptAppSingletons.insert(it.key(), it.value());
}

// A translation file of the language chosen that changed is loaded again: the new scene's
// texts come from it.
void QLumarinHandler::reloadChangedTranslation()
{
    if (!m_sceneTranslator || m_sceneTranslator->isEmpty())
        return;
    const QString path = m_sceneTranslator->filePath();
    if (path.isEmpty() || !m_appFiles.hasChanged(QUrl::fromLocalFile(path)))
        return;
    QTranslator *fresh = new QTranslator(this);
    if (!fresh->load(path)) {
        delete fresh;
        return;
    }
    QCoreApplication::removeTranslator(m_sceneTranslator.data());
    m_sceneTranslator.reset(fresh);
    QCoreApplication::installTranslator(fresh);
}

void QLumarinHandler::instantiateScene()
{
    // Platforms with a single top-level window cannot show the scene beside another one.
    if (!m_multiWindowPlatform) {
        const QWindowList windows = QGuiApplication::allWindows();
        for (QWindow *window : windows)
            window->close();
    }
    QObject *object = m_rootComponent->create();
    m_ownedObjects.append(object);
    if (object)
        m_appFiles.noteFontsAndShaders(object);
    m_sceneRoot = object;
    m_sceneTracked = object && keepsState();
    if (m_sceneTracked) {
        // Before the scene is in the window: its first frame shows the state kept.
        m_sceneState.track(object);
        if (m_stateReportDue)
            m_sceneState.restore(object);
    }
    presentObject(object);
}

QQuickWindow *QLumarinHandler::activeWindow() const
{
    return m_activeWindow;
}

void QLumarinHandler::presentObject(QObject *object)
{
    bool presented = true;
    if (object && object->isWindowType()) {
        adoptWindow(qobject_cast<QQuickWindow *>(object));
        const QWindowList windows = QGuiApplication::allWindows();
        for (QWindow *window : windows) {
            QQuickWindow *quickWindow = qobject_cast<QQuickWindow *>(window);
            if (!quickWindow || quickWindow == m_activeWindow)
                continue;
            quickWindow->setVisible(false);
            quickWindow->setFlags(quickWindow->flags() & ~Qt::WindowStaysOnTopHint);
        }
    } else if (QQuickItem *item = qobject_cast<QQuickItem *>(object)) {
        adoptWindow(nullptr);
        const QWindowList windows = QGuiApplication::allWindows();
        for (QWindow *window : windows) {
            if (QQuickWindow *quickWindow = qobject_cast<QQuickWindow *>(window)) {
                if (m_activeWindow) {
                    Q_EMIT error(QStringLiteral("Multiple QQuickWindows available. We cannot "
                                                "decide which one to use."));
                    reportShown(false);
                    return;
                }
                adoptWindow(quickWindow);
            } else {
                window->setVisible(false);
                window->setFlag(Qt::WindowStaysOnTopHint, false);
            }
        }
        if (!m_activeWindow) {
            QQuickWindow *window = new QQuickWindow;
            adoptWindow(window);
            m_ownedObjects.append(window);
        }
        const QList<QQuickItem *> children = m_activeWindow->contentItem()->childItems();
        for (QQuickItem *child : children)
            child->setParentItem(m_parkingItem.data());
        // A view that sizes its root object to itself resizes the item as it takes it in: the
        // window must take the size the item declares (explicit or implicit), read before.
        const QSize declaredSize(qRound(item->width()), qRound(item->height()));
        if (QQuickView *view = qobject_cast<QQuickView *>(m_activeWindow.data()))
            QLumarinQtPrivate::setViewRootObject(view, item);
        else
            item->setParentItem(m_activeWindow->contentItem());
        m_activeWindow->resize(declaredSize);
    } else if (QQuickWindow *window = firstShownWindowOf(object)) {
        // A root that only holds windows (a QtObject with Window properties) shows them itself,
        // as qmlscene shows it; the first one it shows stands for the scene.
        adoptWindow(window);
        const QList<QQuickWindow *> own = object->findChildren<QQuickWindow *>();
        const QWindowList windows = QGuiApplication::allWindows();
        for (QWindow *other : windows) {
            QQuickWindow *quickWindow = qobject_cast<QQuickWindow *>(other);
            if (!quickWindow || own.contains(quickWindow))
                continue;
            quickWindow->setVisible(false);
            quickWindow->setFlags(quickWindow->flags() & ~Qt::WindowStaysOnTopHint);
        }
    } else {
        Q_EMIT error(QStringLiteral("Created object is neither a QWindow nor a QQuickItem."));
        presented = false;
    }

    if (!m_activeWindow) {
        if (presented)
            ++m_sceneGeneration;
        reportShown(presented);
        return;
    }
    m_placement.placeWindow(m_activeWindow);
    m_activeWindow->setFlags(withExplicitDecorations(m_activeWindow->flags())
                             | Qt::WindowStaysOnTopHint);
    m_activeWindow->setVisible(true);
    if (presented)
        ++m_sceneGeneration;
    reportShown(presented);
}

QQuickWindow *QLumarinHandler::firstShownWindowOf(QObject *object)
{
    if (!object)
        return nullptr;
    const QList<QQuickWindow *> windows = object->findChildren<QQuickWindow *>();
    for (QQuickWindow *window : windows) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

void QLumarinHandler::beginShownReport(const QUrl &url, bool rerun)
{
    if (!m_subscription || !m_subscription->has(QLumarinProtocol::SceneShownReports)) {
        m_firstFrame.cancel();
        // Nobody hears of the loads before: the next report speaks for its own only.
        m_pathUnreported = false;
    } else if (rerun) {
        m_firstFrame.begin(url, m_subscription->rerunRequestTime(), QLumarinProtocol::Rerun);
    } else {
        m_firstFrame.begin(url, m_subscription->loadRequestTime(),
                           m_subscription->loadRequestKind());
    }
}

bool QLumarinHandler::keepsState() const
{
    return m_subscription && m_subscription->has(QLumarinProtocol::KeepState)
        && m_subscription->keptStateGeneration() == m_stateGeneration;
}

void QLumarinHandler::snapshotScene()
{
    // A restore still waiting for a view's model ends here, with what it has.
    m_sceneState.settle();
    m_stateReportDue = false;
    const quint32 generation = m_subscription ? m_subscription->keptStateGeneration() : 0;
    if (generation != m_stateGeneration) {
        m_sceneState.reset();
        m_stateGeneration = generation;
        m_sceneTracked = false;
    }
    if (!m_subscription || !m_subscription->has(QLumarinProtocol::KeepState)) {
        m_sceneState.reset();
        return;
    }
    if (m_sceneTracked && m_sceneRoot)
        m_sceneState.takeSnapshot(m_sceneRoot);
    // A failed load before left its snapshot for this one.
    m_stateReportDue = m_sceneRoot || m_sceneState.hasSnapshot();
}

void QLumarinHandler::reportStateKept(quint32 kept, quint32 skipped)
{
    if (m_stateReportDue) {
        m_stateReportDue = false;
        Q_EMIT stateKept(kept, skipped);
    }
    if (m_heldReport) {
        const HeldReport held = *std::exchange(m_heldReport, std::nullopt);
        emitShown(held.url, held.ok, held.microseconds, held.cause);
    }
}

void QLumarinHandler::deliverShown(const QUrl &url, bool ok, quint64 microseconds, qint8 cause)
{
    if (m_sceneState.isRestoring()) {
        m_heldReport = HeldReport { url, ok, microseconds, cause };
        return;
    }
    emitShown(url, ok, microseconds, cause);
}

void QLumarinHandler::emitShown(const QUrl &url, bool ok, quint64 microseconds, qint8 cause)
{
    Q_EMIT sceneShown(url, ok, microseconds, cause);
    m_pathUnreported = false;
}

void QLumarinHandler::reportShown(bool ok)
{
    scheduleSweep();
    // A reload that never got to restoring still says so, before its report.
    if (!m_sceneState.isRestoring())
        reportStateKept(0, 0);
    if (ok && m_activeWindow)
        m_firstFrame.finishAtFirstFrame(m_activeWindow);
    else
        m_firstFrame.finish(ok);
}

Qt::WindowFlags QLumarinHandler::withExplicitDecorations(Qt::WindowFlags flags)
{
    // Some window managers draw no decorations for a bare Qt::Window type once a hint is set.
    if (flags == Qt::Window) {
        return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    }
    if (flags == Qt::Dialog || flags == Qt::Tool)
        return flags | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

void QLumarinHandler::adoptWindow(QQuickWindow *window)
{
    if (window == m_activeWindow)
        return;
    if (m_activeWindow) {
        disconnect(m_activeWindow.data(), &QQuickWindow::beforeSynchronizing, this,
                   &QLumarinHandler::beginSyncTiming);
        disconnect(m_activeWindow.data(), &QQuickWindow::afterSynchronizing, this,
                   &QLumarinHandler::endSyncTiming);
        disconnect(m_activeWindow.data(), &QQuickWindow::beforeRendering, this,
                   &QLumarinHandler::beginRenderTiming);
        disconnect(m_activeWindow.data(), &QQuickWindow::frameSwapped, this,
                   &QLumarinHandler::endRenderTiming);
        m_statisticsTimer.stop();
        QMutexLocker locker(&m_frameLock);
        m_renderDurations.reset();
        m_syncDurations.reset();
    }
    m_activeWindow = window;
    if (window) {
        // The hooks run on the thread that renders the window.
        connect(window, &QQuickWindow::beforeSynchronizing, this, &QLumarinHandler::beginSyncTiming,
                Qt::DirectConnection);
        connect(window, &QQuickWindow::afterSynchronizing, this, &QLumarinHandler::endSyncTiming,
                Qt::DirectConnection);
        connect(window, &QQuickWindow::beforeRendering, this, &QLumarinHandler::beginRenderTiming,
                Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, this, &QLumarinHandler::endRenderTiming,
                Qt::DirectConnection);
        m_statisticsTimer.start();
    }
}

bool QLumarinHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move && m_activeWindow
        && qobject_cast<QQuickWindow *>(watched) == m_activeWindow) {
        m_placement.rememberPosition(m_activeWindow, true);
    }
    return QObject::eventFilter(watched, event);
}

// Qt keeps window and screen geometry in int device pixels, and a window system has its own
// limits (X11: 32767 pixels a side). At 100 a window of 330 logical pixels is already beyond
// X11's limit, and at 1e30 every conversion overflows; at 1/100 a screen of 4K device pixels is
// 384000 logical ones, still in range, while far smaller factors overflow there. Negative
// factors mean "back to 1" and are never applied, so any finite one is fine.
static bool isUsableZoomFactor(double factor)
{
    if (!std::isfinite(factor) || std::fabs(factor) <= 1e-12)
        return false;
    // The factor comes as a float: the bounds are compared as the wire has them, so that
    // 0.01 as sent is not narrowed to just below 0.01.
    return factor < 0 || (factor >= double(0.01f) && factor <= double(100.0f));
}

void QLumarinHandler::requestZoom(double factor)
{
    m_scaleFactor = factor;
    QTimer::singleShot(0, Qt::PreciseTimer, this, &QLumarinHandler::applyZoom);
}

void QLumarinHandler::applyZoom()
{
    if (!m_activeWindow)
        return;
    if (!isUsableZoomFactor(m_scaleFactor)) {
        Q_EMIT error(QStringLiteral("Zooming with factor: %1 will result in nothing so it will be "
                                    "ignored.")
                         .arg(m_scaleFactor));
        return;
    }
    bool recompute = false;
    if (m_scaleFactor < 0) {
        m_scaleFactor = 1.0;
        recompute = true;
    }
    m_activeWindow->setGeometry(m_activeWindow->geometry());
    m_placement.rememberPosition(m_activeWindow, false);
    m_activeWindow->destroy();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        QLumarinQtPrivate::setScreenScaleFactor(screen, m_scaleFactor);
    if (recompute)
        QLumarinQtPrivate::updateHighDpiScaling();
    m_activeWindow->show();
    m_placement.placeWindow(m_activeWindow);
}

void QLumarinHandler::dropTranslators()
{
    for (QScopedPointer<QTranslator> *translator : { &m_frameworkTranslator, &m_sceneTranslator }) {
        if (!*translator)
            continue;
        QCoreApplication::removeTranslator(translator->data());
        translator->reset();
    }
}

void QLumarinHandler::switchLanguage(const QUrl &context, const QLocale &locale)
{
    dropTranslators();

    // A null suffix lets QTranslator apply its default ".qm"; an empty one would not.
    m_frameworkTranslator.reset(new QTranslator(this));
    if (m_frameworkTranslator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                                    QLumarinQtCompat::libraryPath(QLibraryInfo::TranslationsPath),
                                    QString())) {
        QCoreApplication::installTranslator(m_frameworkTranslator.data());
    }

    m_sceneTranslator.reset(new QTranslator(this));
    if (m_sceneTranslator->load(locale, QStringLiteral("qml"), QStringLiteral("_"),
                                context.toLocalFile() + QLatin1String("/i18n"), QString())) {
        QCoreApplication::installTranslator(m_sceneTranslator.data());
        // Noted as loaded, so that a later load sees when it is rebuilt.
        (void)m_appFiles.hasChanged(QUrl::fromLocalFile(m_sceneTranslator->filePath()));
    }

    for (QQmlEngine *engine : qAsConst(m_knownEngines))
        engine->retranslate();
}

void QLumarinHandler::beginSyncTiming()
{
    QMutexLocker locker(&m_frameLock);
    m_syncDurations.start();
}

void QLumarinHandler::endSyncTiming()
{
    // A rendering is counted together with the next synchronisation, so both records change
    // only here.
    QMutexLocker locker(&m_frameLock);
    if (m_renderDurations.pendingMs >= 0)
        m_renderDurations.commit();
    m_syncDurations.measure();
    m_syncDurations.commit();
}

void QLumarinHandler::beginRenderTiming()
{
    QMutexLocker locker(&m_frameLock);
    m_renderDurations.start();
}

void QLumarinHandler::endRenderTiming()
{
    QMutexLocker locker(&m_frameLock);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6's threaded render loop renders a frame that only animators changed without a
    // synchronisation: a rendering still waiting for one when the next ends is counted now.
    if (m_renderDurations.pendingMs >= 0)
        m_renderDurations.commit();
#endif
    m_renderDurations.measure();
}

void QLumarinHandler::reportFrameStatistics()
{
    // Read and cleared in one go, so that no frame counted in between is lost; the signal goes
    // out after the lock is released.
    FpsInfo info;
    {
        QMutexLocker locker(&m_frameLock);
        info = { m_syncDurations.count,       m_syncDurations.shortestMs,
                 m_syncDurations.longestMs,   m_syncDurations.sumMs,
                 m_renderDurations.count,     m_renderDurations.shortestMs,
                 m_renderDurations.longestMs, m_renderDurations.sumMs };
        m_syncDurations.clearStatistics();
        m_renderDurations.clearStatistics();
    }
    Q_EMIT fps(info);
}

QT_END_NAMESPACE
