// Whether an app shows the banner of a failed reload, and what it says: shown when a save is
// held back for its syntax errors or a reload fails in the app, gone with the next scene that
// is shown. Remembers, for each app, whether its banner is up, so that an app is told only of
// changes; each decision is sent to the app (when it is connected and its service may have
// the extension) and returned. Lives in the GUI thread.
#ifndef QLUMARINBANNERDECISION_H
#define QLUMARINBANNERDECISION_H

#include "qlumarinappmessage.h"
#include "qlumarinservingpolicy.h"
#include "qlumarinsyntaxcheck.h"

#include <QtCore/qhash.h>
#include <QtCore/qset.h>

#include <optional>

QT_BEGIN_NAMESPACE

class QLumarinSession;

class QLumarinBannerDecision
{
public:
    struct Banner
    {
        bool shown = false;
        QString place; // "main.qml:4:7"
        QString message;
    };

    explicit QLumarinBannerDecision(bool enabled) : m_enabled(enabled) { }

    // What to tell app, if anything, when a save is held back for these problems.
    std::optional<Banner> syntaxErrors(QLumarinSession *app,
                                       const QList<QLumarinSyntaxCheck::Problem> &problems);
    // The same for each app a plan is for, when it holds back syntax errors.
    void planned(const QLumarinServingPolicy::Plan &plan, const QList<QLumarinSession *> &apps);
    // A save of paths, planned: a banner of syntax errors in a file among them that parses
    // now goes (the app may have the file as it is, and then does not reload). Returns how many
    // apps' banners went.
    int saved(const QStringList &paths, const QLumarinServingPolicy::Plan &plan,
              const QList<QLumarinSession *> &apps);
    // ... when the app reports an error of its reload.
    std::optional<Banner> appError(QLumarinSession *app, const QLumarinAppMessage &error);
    // ... when the app reports a scene shown (ok) or failed.
    std::optional<Banner> shown(QLumarinSession *app, bool ok);
    // A new connection to app starts without a banner.
    void forget(const void *app)
    {
        m_showing.remove(app);
        m_syntaxFile.remove(app);
        m_errorSeen.remove(app);
    }

    // Sends a banner to an app whose service takes requests of the extension.
    static void send(QLumarinSession *app, const Banner &banner);

private:
    std::optional<Banner> show(QLumarinSession *app, const QString &place, const QString &message);
    std::optional<Banner> sent(QLumarinSession *app, std::optional<Banner> banner);

    bool m_enabled;
    QHash<const void *, QString> m_showing; // what each app's banner says
    QHash<const void *, QString> m_syntaxFile; // the file of a banner of syntax errors
    // Apps that reported an error in the reload under way: its scene report ends it.
    QSet<const void *> m_errorSeen;
};

QT_END_NAMESPACE

#endif // QLUMARINBANNERDECISION_H
