#ifndef QLUMARINHANDLER_H
#define QLUMARINHANDLER_H

#include "placement/qlumarinwindowplacement.h"
#include "scene/framedurations.h"
#include "scene/qlumarinappfiles.h"
#include "scene/qlumarinfirstframewatch.h"
#include "scene/qlumarinreloadscope.h"
#include "scene/qlumarinscenestate.h"

#include <QtCore/qhash.h>
#include <QtCore/qlist.h>
#include <QtCore/qlocale.h>
#include <QtCore/qmutex.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qset.h>
#include <QtCore/qtimer.h>
#include <QtCore/qurl.h>
#include <QtCore/qvector.h>
#include <QtQml/qjsvalue.h>
#include <qlumarinprotocol.h>

#include <functional>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE

class QLumarinSubscription;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QTranslator;

// The QML side of the service: keeps the engines the debugging framework announces, builds
// the scene from the URL the client sends, shows its root object in one stay-on-top window,
// and reports failures as text. Lives in the GUI thread, where all its work runs; only the
// frame hooks run on the scene graph's rendering thread.
class QLumarinHandler : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinHandler(QObject *parent = nullptr);
    ~QLumarinHandler() override;

    void attachEngine(QQmlEngine *engine);
    void detachEngine(QQmlEngine *engine);
    void loadScene(const QUrl &url);
    void reloadScene();
    void requestZoom(double factor);
    void switchLanguage(const QUrl &context, const QLocale &locale);
    // Emits fps with the frames since the last report and starts a new period: what the
    // statistics timer does once a second while a window is shown.
    void reportFrameStatistics();
    // What the client subscribed to; read on this thread. Null: nothing.
    void setSubscription(const QLumarinSubscription *subscription)
    {
        m_subscription = subscription;
    }

    // Where a load learns what the client changed since the load before; without one every
    // load compiles everything anew.
    using ChangeSource = std::function<QLumarinReloadScope::Changes()>;
    void setChangeSource(ChangeSource source) { m_changeSource = std::move(source); }
    // What the last load or rerun compiled.
    QLumarinProtocol::ReloadPath reloadPath() const { return m_reloadPath; }

    // The root object of the scene shown; null when there is none.
    QObject *sceneRoot() const { return m_sceneRoot; }
    // The window the scene is shown in; null when there is none.
    QQuickWindow *activeWindow() const;
    // Grows by one with every scene put on screen: what a picture or tree of it is of.
    quint64 sceneGeneration() const { return m_sceneGeneration; }

    static Qt::WindowFlags withExplicitDecorations(Qt::WindowFlags flags);

Q_SIGNALS:
    void error(const QString &message);
    void fps(const FpsInfo &info);
    // After each load and rerun, when the client subscribed to it: the scene's first frame
    // swapped (ok), or its failure, this long after the packet that asked for it arrived.
    void sceneShown(const QUrl &url, bool ok, quint64 microseconds, qint8 cause);
    // After each reload that had a scene (or a snapshot) to keep, when the client asked to
    // keep the scene's state: what the new scene took of it. Before that reload's sceneShown.
    void stateKept(quint32 kept, quint32 skipped);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void discardScene();
    // Before a load: drops from the engine's caches what the client's changes touched, or
    // everything when the client did not ask for that or the changes cannot be followed.
    void dropCompiled(QQmlEngine *engine);
    // After the new scene's first frame: what the dropped files left for Qt to free.
    void scheduleSweep();
    void sweep();
    void dropSceneSingletons();
    void releaseChangedAppSingletons();
    void reloadChangedTranslation();
    void instantiateScene();
    void presentObject(QObject *object);
    // The first window among the object's children that is shown; null when none is.
    static QQuickWindow *firstShownWindowOf(QObject *object);
    // A load (rerun false) or a rerun of url starts; reported once it is shown or failed.
    void beginShownReport(const QUrl &url, bool rerun);
    void reportShown(bool ok);
    // Before the scene goes: what the user changed in it, if the client keeps the state.
    void snapshotScene();
    bool keepsState() const;
    void reportStateKept(quint32 kept, quint32 skipped);
    void deliverShown(const QUrl &url, bool ok, quint64 microseconds, qint8 cause);
    void emitShown(const QUrl &url, bool ok, quint64 microseconds, qint8 cause);
    void adoptWindow(QQuickWindow *window);
    void applyZoom();
    void dropTranslators();

    void beginSyncTiming();
    void endSyncTiming();
    void beginRenderTiming();
    void endRenderTiming();

    QScopedPointer<QQuickItem> m_parkingItem;
    QList<QQmlEngine *> m_knownEngines;
    QVector<QPointer<QObject>> m_ownedObjects;
    QScopedPointer<QQmlComponent> m_rootComponent;
    QPointer<QQuickWindow> m_activeWindow;
    double m_scaleFactor = 1.0;
    bool m_multiWindowPlatform = false;
    // The one quit-lock guard of all loads still pending, so that the value saved first is
    // the one restored last.
    std::weak_ptr<const bool> m_quitLockGuard;
    // The QML-file singletons the application had before the first scene: never dropped.
    QSet<QUrl> m_appSingletonUrls;
    bool m_appSingletonsKnown = false;
    // Their first instances, once their files changed: still the application's objects' own.
    QHash<QUrl, QJSValue> m_keptAppSingletons;
    QLumarinAppFiles m_appFiles;

    QLumarinWindowPlacement m_placement;
    const QLumarinSubscription *m_subscription = nullptr;
    QLumarinFirstFrameWatch m_firstFrame;

    ChangeSource m_changeSource;
    QLumarinProtocol::ReloadPath m_reloadPath = QLumarinProtocol::FullReload;
    bool m_pathUnreported = false; // m_reloadPath is not in a report yet
    // The engine the last full load compiled everything for; partial loads build on it.
    const QQmlEngine *m_compiledBefore = nullptr;
    QMetaObject::Connection m_sweepAtSync;
    QMetaObject::Connection m_sweepAtFrame;
    bool m_sweepDue = false; // a partial load's scene is on its way: sweep after its frame
    bool m_sweepWaits = false; // a sweep waits for its frame

    QLumarinSceneState m_sceneState;
    QPointer<QObject> m_sceneRoot;
    quint64 m_sceneGeneration = 0;
    // The subscription's run of keeping that m_sceneState belongs to.
    quint32 m_stateGeneration = 0;
    bool m_sceneTracked = false; // the scene was made while the state was kept
    bool m_stateReportDue = false; // this reload owes the client a stateKept
    // A scene report that waits for its reload's stateKept.
    struct HeldReport
    {
        QUrl url;
        bool ok = false;
        quint64 microseconds = 0;
        qint8 cause = 0;
    };
    std::optional<HeldReport> m_heldReport;

    QTimer m_statisticsTimer;
    FrameDurations m_renderDurations;
    FrameDurations m_syncDurations;
    // Guards both records: the frame hooks use them on the thread that renders the window, the
    // report and the resets on this one. Every holder only copies a few fields, so a hook never
    // waits for long.
    QMutex m_frameLock;

    QScopedPointer<QTranslator> m_frameworkTranslator;
    QScopedPointer<QTranslator> m_sceneTranslator;
};

QT_END_NAMESPACE

#endif // QLUMARINHANDLER_H
