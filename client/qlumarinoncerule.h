// When --once ends the preview. An app whose service reports each scene shown is done with the
// first report: the scene's first frame (status 0 once every app is done), or its failure or an
// error reported before it (status 1). An app without such reports is done with its first
// statistics with rendered frames (status 0 once every app is done), and its first error ends
// the preview at once (status 1). An app that ends by itself before that has shown nothing
// (status 1). Without --once only the user ends it. Lives in the GUI thread.
#ifndef QLUMARINONCERULE_H
#define QLUMARINONCERULE_H

#include "qlumarinexitstatus.h"

#include <QtCore/qset.h>

QT_BEGIN_NAMESPACE

class QLumarinOnceRule
{
public:
    explicit QLumarinOnceRule(bool once) : m_once(once) { }

    // After statistics from an app (any object that stands for it): whether every one of
    // `apps` apps has shown frames now.
    bool framesRendered(const void *app, int frames, int apps)
    {
        if (!m_once || frames <= 0)
            return false;
        m_rendered.insert(app);
        return m_rendered.size() >= apps;
    }
    // A scene report from an app: the exit status when the preview ends now, else -1.
    int sceneShown(const void *app, bool ok, int apps)
    {
        if (!m_once)
            return -1;
        if (!ok || m_failed.contains(app))
            return QLumarinExitStatus::AppReportedError;
        m_rendered.insert(app);
        return m_rendered.size() >= apps ? QLumarinExitStatus::Success : -1;
    }
    // An error from an app that reports its scenes: it counts at the next report.
    void noteError(const void *app)
    {
        if (m_once)
            m_failed.insert(app);
    }
    // An app that is no longer previewed is not waited for.
    void forget(const void *app)
    {
        m_rendered.remove(app);
        m_failed.remove(app);
    }
    bool endsOnAppError() const { return m_once; }
    // The status when the app that run started ended normally.
    int statusWhenAppEnds() const
    {
        return m_once ? QLumarinExitStatus::AppReportedError : QLumarinExitStatus::Success;
    }

private:
    bool m_once;
    QSet<const void *> m_rendered;
    QSet<const void *> m_failed;
};

QT_END_NAMESPACE

#endif // QLUMARINONCERULE_H
