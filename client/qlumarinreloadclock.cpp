/*
 * Times one reload at a time with a single clock shared by all apps, and gathers per app what
 * --once needs to choose an exit status. start() sets the clock running; the first event that uses
 * it stops it, so later events of the same reload yield no time. Sets keyed by app pointer hold
 * who rendered and who failed until forget().
 */
#include "qlumarinreloadclock.h"

#include "qlumarinexitstatus.h"

QT_BEGIN_NAMESPACE

void QLumarinReloadClock::start(qint64 clientMs)
{
    m_clientMs = clientMs;
    m_clock.start();
}

qint64 QLumarinReloadClock::take(qint64 lessMs)
{
    if (!m_clock.isValid())
        return -1;
    // Statistics 1340 ms after the start, less 1000, give 340; at 700 ms the result is 0, since a
    // negative one would read as no time.
    const qint64 elapsed = qMax<qint64>(0, m_clock.elapsed() - lessMs);
    m_clock.invalidate();
    return elapsed;
}

QLumarinReloadClock::Outcome QLumarinReloadClock::appError(const void *app, bool reportsScenes)
{
    // With scene reports the reload's time and the end of --once come with the report.
    Outcome outcome;
    if (reportsScenes) {
        // Remembered so that a later successful scene report from this app still ends with the
        // error status.
        if (m_once)
            m_failed.insert(app);
        return outcome;
    }
    outcome.reloadedMs = take();
    if (m_once)
        outcome.exitStatus = QLumarinExitStatus::AppReportedError;
    return outcome;
}

QLumarinReloadClock::Outcome QLumarinReloadClock::statistics(const void *app, bool reportsScenes,
                                                             int frames, int apps)
{
    Outcome outcome;
    if (reportsScenes)
        return outcome;
    outcome.reloadedMs = take(s_statisticsPeriodMs);
    if (m_once && frames > 0) {
        // A set, so an app sending statistics twice counts once toward `apps`.
        m_rendered.insert(app);
        if (m_rendered.size() >= apps)
            outcome.exitStatus = QLumarinExitStatus::Success;
    }
    return outcome;
}

int QLumarinReloadClock::sceneShown(const void *app, bool ok, int apps)
{
    m_clock.invalidate();
    if (!m_once)
        return -1;
    if (!ok || m_failed.contains(app))
        return QLumarinExitStatus::AppReportedError;
    m_rendered.insert(app);
    return m_rendered.size() >= apps ? QLumarinExitStatus::Success : -1;
}

void QLumarinReloadClock::forget(const void *app)
{
    m_rendered.remove(app);
    m_failed.remove(app);
    m_stateKept.remove(app);
}

void QLumarinReloadClock::stateKept(const void *app, const QLumarinStateKept &report)
{
    m_stateKept.insert(app, report);
}

QLumarinConsole::Shown
QLumarinReloadClock::shown(const void *app, const QLumarinSceneReport &report, quint64 generation)
{
    QLumarinConsole::Shown shown;
    shown.url = report.url;
    shown.ok = report.ok;
    shown.appMilliseconds = double(report.microseconds) / 1000.0;
    shown.milliseconds = double(m_clientMs) + shown.appMilliseconds;
    shown.path = report.pathName();
    shown.generation = generation;
    const auto kept = m_stateKept.find(app);
    if (kept != m_stateKept.end()) {
        shown.stateReported = true;
        shown.kept = kept->kept;
        shown.skipped = kept->skipped;
        // Used up here, so that the next report does not show it again.
        m_stateKept.erase(kept);
    }
    return shown;
}

int QLumarinReloadClock::statusWhenAppEnds() const
{
    return m_once ? QLumarinExitStatus::AppReportedError : QLumarinExitStatus::Success;
}

QT_END_NAMESPACE
