// Carries out the sending part of a serving plan: tells the user what the plan says, sends
// each answer to the apps given (the last app takes the contents, so that they are not held
// while the connection copies them), reports each one served, and watches what went out and
// what the plan names. Whether the apps reload is left to the caller. Lives in the GUI thread.
#ifndef QLUMARINDELIVERY_H
#define QLUMARINDELIVERY_H

#include "qlumarinservingpolicy.h"

QT_BEGIN_NAMESPACE

class QLumarinConsole;
class QLumarinSession;
class QLumarinWatcher;

class QLumarinDelivery
{
public:
    QLumarinDelivery(QLumarinConsole *console, QLumarinWatcher *watcher)
        : m_console(console), m_watcher(watcher)
    { }

    // The contents of the plan's files are taken; the rest of it stays.
    void carryOut(QLumarinServingPolicy::Plan *plan, const QList<QLumarinSession *> &apps);

private:
    // Sends one answer to an app; false when it is not connected.
    bool deliver(QLumarinSession *app, QLumarinServingPolicy::Send &send, bool last);

    QLumarinConsole *m_console;
    QLumarinWatcher *m_watcher;
};

QT_END_NAMESPACE

#endif // QLUMARINDELIVERY_H
