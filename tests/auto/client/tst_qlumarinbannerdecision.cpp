/*
 * Feeds scripted events to a QLumarinBannerDecision and checks, step by step, which banner each
 * one tells the app to show or hide. A script is a list of Decide functions made by the small
 * factories below, so that a data row reads as a sequence of events. decisions() runs a row's
 * steps in order on one decision object and turns each answer into text with said(). That object
 * carries the state from step to step, so the same step can give another answer later in a row.
 */
#include "qlumarinbannerdecision.h"
#include "qlumarinsession.h"

#include <QtTest/qtest.h>

class tst_QLumarinBannerDecision : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decisions_data();
    void decisions();
};

namespace {

using Decide = std::function<std::optional<QLumarinBannerDecision::Banner>(QLumarinBannerDecision &,
                                                                           QLumarinSession *)>;

// Keeps "nothing to send" ("-") apart from "take the banner down" ("hide"). Place and message go
// in with one arg() call, so a "%1" inside a message is left as it is.
QString said(const std::optional<QLumarinBannerDecision::Banner> &banner)
{
    if (!banner)
        return QStringLiteral("-");
    return banner->shown ? QStringLiteral("show %1 %2").arg(banner->place, banner->message)
                         : QStringLiteral("hide");
}

Decide syntax(const QString &file, int line, const QString &message, int more = 0)
{
    // Captured by value, because the step runs in decisions(), long after this function's
    // parameters are gone.
    return [=](QLumarinBannerDecision &decision, QLumarinSession *app) {
        QList<QLumarinSyntaxCheck::Problem> problems { { file, line, 3, message } };
        for (int i = 0; i < more; ++i)
            problems.append({ file, line + 1 + i, 1, QStringLiteral("more") });
        return decision.syntaxErrors(app, problems);
    };
}

Decide appError(const QString &text)
{
    return [=](QLumarinBannerDecision &decision, QLumarinSession *app) {
        // The text must hold at least one error that errorsIn() recognises, as first() may not be
        // called on an empty list.
        return decision.appError(app, QLumarinAppMessage::errorsIn(text).first());
    };
}

Decide shown(bool ok)
{
    return [=](QLumarinBannerDecision &decision, QLumarinSession *app) {
        return decision.shown(app, ok);
    };
}

// A save of path, with problems in it or none.
Decide saved(const QString &path, bool broken)
{
    return [=](QLumarinBannerDecision &decision, QLumarinSession *app) {
        QLumarinServingPolicy::Plan plan;
        if (broken) {
            plan.messages.append({ QLumarinServingPolicy::Message::SyntaxErrors,
                                   QString(),
                                   { { path, 1, 1, QStringLiteral("x") } } });
        }
        // saved() returns a number, not a banner. Above 0 is turned into a default Banner, which
        // said() prints as "hide"; 0 becomes "-".
        return decision.saved({ path }, plan, { app }) > 0
            ? std::optional<QLumarinBannerDecision::Banner>(QLumarinBannerDecision::Banner())
            : std::nullopt;
    };
}

Decide forget()
{
    return [](QLumarinBannerDecision &decision, QLumarinSession *app) {
        decision.forget(app);
        // forget() has no answer of its own, so its place in the expected list is always "-".
        return std::optional<QLumarinBannerDecision::Banner>();
    };
}

} // namespace

// Lets QTest store the steps in a data column. It has to stand outside any namespace, after Decide
// is defined.
Q_DECLARE_METATYPE(QList<Decide>)

void tst_QLumarinBannerDecision::decisions_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QList<Decide>>("steps");
    QTest::addColumn<QStringList>("expected"); // what each step tells the app; "-": nothing

    const QString error = QStringLiteral("file:///p/main.qml:4:7: Cannot assign to property");
    QTest::newRow("held-back save, then fixed")
        << true << QList<Decide> { syntax("/p/main.qml", 5, "Expected token `}'"), shown(true) }
        << QStringList { "show main.qml:5:3 Expected token `}'", "hide" };
    // Put back as the app has it, the file does not reload the app: the save itself hides it.
    QTest::newRow("held-back save, then the file as it was")
        << true
        << QList<Decide> { syntax("/p/main.qml", 5, "x"), saved("/p/other.qml", false),
                           saved("/p/main.qml", true), saved("/p/main.qml", false), shown(true) }
        << QStringList { "show main.qml:5:3 x", "-", "-", "hide", "-" };
    QTest::newRow("several problems: the first, and how many more")
        << true << QList<Decide> { syntax("/p/a.qml", 2, "x", 2) }
        << QStringList { "show a.qml:2:3 x (and 2 more)" };
    QTest::newRow("the same problem again is not sent again")
        << true << QList<Decide> { syntax("/p/a.qml", 2, "x"), syntax("/p/a.qml", 2, "x") }
        << QStringList { "show a.qml:2:3 x", "-" };
    // The first error of a reload names the cause; the report ends the reload.
    QTest::newRow("load error, the failed report, a later reload's error")
        << true
        << QList<Decide> { appError(error), appError(QStringLiteral("file:///p/b.qml:1: later")),
                           shown(false), appError(QStringLiteral("file:///p/b.qml:1: later")) }
        << QStringList { "show main.qml:4:7 Cannot assign to property", "-", "-",
                         "show b.qml:1 later" };
    QTest::newRow("a good scene without a banner says nothing")
        << true << QList<Decide> { shown(true) } << QStringList { "-" };
    // A different error replaces the banner directly, with no "hide" in between.
    QTest::newRow("a syntax error, then a load error of the fix")
        << true << QList<Decide> { syntax("/p/a.qml", 2, "x"), appError(error) }
        << QStringList { "show a.qml:2:3 x", "show main.qml:4:7 Cannot assign to property" };
    // Without forget(), the good scene at the end would answer "hide" for the banner of the old
    // connection.
    QTest::newRow("a new connection starts without a banner")
        << true << QList<Decide> { appError(error), forget(), shown(true) }
        << QStringList { "show main.qml:4:7 Cannot assign to property", "-", "-" };
    QTest::newRow("switched off") << false
                                  << QList<Decide> { syntax("/p/a.qml", 2, "x"), appError(error),
                                                     shown(true) }
                                  << QStringList { "-", "-", "-" };
}

void tst_QLumarinBannerDecision::decisions()
{
    QFETCH(bool, enabled);
    QFETCH(QList<Decide>, steps);
    QFETCH(QStringList, expected);

    QLumarinBannerDecision decision(enabled);
    // Not connected: nothing is sent, the decisions are returned all the same.
    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    // Never gets an error, so a good scene must never hide anything here. Were the banner state
    // shared between apps, the check after a step that shows one would read "hide".
    QLumarinSession other(QStringLiteral("127.0.0.1"), 2);
    QStringList told;
    for (const Decide &step : steps) {
        told.append(said(step(decision, &app)));
        // Each app has its own banner.
        QCOMPARE(said(decision.shown(&other, true)), QStringLiteral("-"));
    }
    // One entry per step, so a row needs as many expected strings as steps.
    QCOMPARE(told, expected);
}

QTEST_GUILESS_MAIN(tst_QLumarinBannerDecision)

#include "tst_qlumarinbannerdecision.moc"
