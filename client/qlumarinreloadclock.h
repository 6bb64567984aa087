// How long a reload took, and when --once ends the preview.
//
// A reload is timed from the Load (or Rerun) sent, with the client's part before it (from the
// first change it saw) added. An app whose service reports each scene shown tells the time
// itself; for one without such reports the time is estimated from its first error or its next
// statistics after the reload.
//
// With --once, an app whose service reports each scene shown is done with the first report:
// the scene's first frame (status 0 once every app is done), or its failure or an error
// reported before it (status 1). An app without such reports is done with its first
// statistics with rendered frames (status 0 once every app is done), and its first error ends
// the preview at once (status 1). An app that ends by itself before that has shown nothing
// (status 1). Without --once only the user ends it. Apps are any objects that stand for them.
// Lives in the GUI thread.
#ifndef QLUMARINRELOADCLOCK_H
#define QLUMARINRELOADCLOCK_H

#include "qlumarinconsole.h"
#include "qlumarindebugclient.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qhash.h>
#include <QtCore/qset.h>

QT_BEGIN_NAMESPACE

class QLumarinReloadClock
{
public:
    // The service restarts its one-second statistics period when it shows a new scene.
    static const qint64 s_statisticsPeriodMs = 1000;

    // What to do after an app's event: the reload's time to tell (-1: none), and the status
    // to end the preview with (-1: it goes on).
    struct Outcome
    {
        qint64 reloadedMs = -1;
        int exitStatus = -1;
    };

    explicit QLumarinReloadClock(bool once) : m_once(once) { }

    // The apps are told to reload now; clientMs of it have passed in the client already.
    void start(qint64 clientMs = 0);
    // The client's part of the last reload.
    qint64 clientMs() const { return m_clientMs; }

    // An error from an app; reportsScenes: whether its service reports each scene shown.
    Outcome appError(const void *app, bool reportsScenes);
    // Statistics from an app, with the frames rendered in their period.
    Outcome statistics(const void *app, bool reportsScenes, int frames, int apps);
    // A scene report from one of `apps` apps: the status to end with, or -1.
    int sceneShown(const void *app, bool ok, int apps);
    // What an app's current reload kept of the scene's state: it comes before the reload's
    // scene report, which shows it.
    void stateKept(const void *app, const QLumarinStateKept &report);
    // A new or lost connection: what its app kept before says nothing of the next report.
    void forgetStateKept(const void *app) { m_stateKept.remove(app); }
    // The console's account of an app's scene report: the times, what was kept, the scene's
    // generation.
    QLumarinConsole::Shown shown(const void *app, const QLumarinSceneReport &report,
                                 quint64 generation);
    // An app that is no longer previewed is not waited for.
    void forget(const void *app);
    // The status when the app that run started ended normally.
    int statusWhenAppEnds() const;

private:
    // The reload's time so far, less `lessMs`, once: -1 when it is not being timed.
    qint64 take(qint64 lessMs = 0);

    bool m_once;
    QElapsedTimer m_clock;
    qint64 m_clientMs = 0;
    QSet<const void *> m_rendered;
    QSet<const void *> m_failed;
    QHash<const void *, QLumarinStateKept> m_stateKept;
};

QT_END_NAMESPACE

#endif // QLUMARINRELOADCLOCK_H
