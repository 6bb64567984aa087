// Carries out the sending part of a serving plan: tells the user what the plan says, hands
// each answer for the apps given to the reading backlog (which sends it once the app's
// connection takes more), and watches what went to an app and what the plan names. Each
// answer is reported served when it is sent (the sender takes the contents, so that they are
// not held while the connection copies them). Whether the apps reload is left to the caller.
// Lives in the GUI thread.
#ifndef QLUMARINDELIVERY_H
#define QLUMARINDELIVERY_H

#include "qlumarinservingpolicy.h"

QT_BEGIN_NAMESPACE

class QLumarinConsole;
class QLumarinReadingBacklog;
class QLumarinSession;
class QLumarinWatcher;

class QLumarinDelivery
{
public:
    QLumarinDelivery(QLumarinConsole *console, QLumarinWatcher *watcher,
                     QLumarinReadingBacklog *backlog)
        : m_console(console), m_watcher(watcher), m_backlog(backlog)
    { }

    // The contents of the plan's files are taken; the rest of it stays.
    void carryOut(QLumarinServingPolicy::Plan *plan, const QList<QLumarinSession *> &apps);
    // Sends one answer to an app now, taking its contents, and reports it served.
    void deliver(QLumarinSession *app, QLumarinServingPolicy::Send *send);
    // Tells an app to load its scene again, with what it was sent.
    void reload(QLumarinSession *app);

private:
    QLumarinConsole *m_console;
    QLumarinWatcher *m_watcher;
    QLumarinReadingBacklog *m_backlog;
};

QT_END_NAMESPACE

#endif // QLUMARINDELIVERY_H
