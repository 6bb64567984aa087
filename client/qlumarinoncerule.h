// When --once ends the preview: after the first statistics with rendered frames from every
// app (status 0), or after the first error an app reports (status 1); an app that ends by
// itself before that has shown nothing (status 1). Without --once only the user ends it.
// Lives in the GUI thread.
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
    // An app that is no longer previewed is not waited for.
    void forget(const void *app) { m_rendered.remove(app); }
    bool endsOnAppError() const { return m_once; }
    // The status when the app that run started ended normally.
    int statusWhenAppEnds() const
    {
        return m_once ? QLumarinExitStatus::AppReportedError : QLumarinExitStatus::Success;
    }

private:
    bool m_once;
    QSet<const void *> m_rendered;
};

QT_END_NAMESPACE

#endif // QLUMARINONCERULE_H
