/*
 * Keeps, for each app, the text of the banner it was last told to show, and turns problems, app
 * errors and scene reports into changes of it. New banners go through show(), which drops repeats;
 * both these and the removals end in sent(), which passes them to the app. An app has an entry in
 * m_syntaxFile only while its banner is one of syntax errors, and that entry lets saved() take it
 * down without a reload.
 */
#include "qlumarinbannerdecision.h"

#include "qlumarinsession.h"

#include <QtCore/qfileinfo.h>

QT_BEGIN_NAMESPACE

namespace {

QString placeOf(const QString &file, int line, int column)
{
    // The file's name is enough to find it on a screen across the room.
    const QString path = QLumarinAppMessage::fileName(file);
    QString place = QFileInfo(path.isEmpty() ? file : path).fileName();
    if (line > 0)
        place += QStringLiteral(":%1").arg(line);
    if (line > 0 && column > 0)
        place += QStringLiteral(":%1").arg(column);
    return place;
}

} // namespace

std::optional<QLumarinBannerDecision::Banner>
QLumarinBannerDecision::syntaxErrors(QLumarinSession *app,
                                     const QList<QLumarinSyntaxCheck::Problem> &problems)
{
    if (problems.isEmpty())
        return std::nullopt;
    const QLumarinSyntaxCheck::Problem &first = problems.first();
    QString message = first.message;
    if (problems.size() > 1)
        message += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
    const auto banner = show(app, placeOf(first.file, first.line, first.column), message);
    // Asks m_showing rather than the result, which is also empty when the same text is up already;
    // with banners disabled nothing is recorded.
    if (m_showing.contains(app))
        m_syntaxFile.insert(app, first.file);
    return banner;
}

int QLumarinBannerDecision::saved(const QStringList &paths, const QLumarinServingPolicy::Plan &plan,
                                  const QList<QLumarinSession *> &apps)
{
    // Files with problems in this plan keep their banner, even though they were saved.
    QSet<QString> stillBroken;
    for (const QLumarinServingPolicy::Message &message : plan.messages) {
        for (const QLumarinSyntaxCheck::Problem &problem : message.problems)
            stillBroken.insert(problem.file);
    }
    int hidden = 0;
    for (QLumarinSession *app : apps) {
        const QString file = m_syntaxFile.value(app);
        if (file.isEmpty() || !paths.contains(file) || stillBroken.contains(file))
            continue;
        m_syntaxFile.remove(app);
        m_showing.remove(app);
        sent(app, Banner());
        ++hidden;
    }
    return hidden;
}

std::optional<QLumarinBannerDecision::Banner>
QLumarinBannerDecision::appError(QLumarinSession *app, const QLumarinAppMessage &error)
{
    // A later error of the same reload does not replace the first, which names the cause.
    if (m_errorSeen.contains(app))
        return std::nullopt;
    m_errorSeen.insert(app);
    // The banner is now about the app's own error, so a save that parses must not take it down;
    // only a shown scene does.
    m_syntaxFile.remove(app);
    return show(app, placeOf(error.place.file, error.place.line, error.place.column),
                error.message());
}

std::optional<QLumarinBannerDecision::Banner> QLumarinBannerDecision::shown(QLumarinSession *app,
                                                                            bool ok)
{
    // Done for a failed scene too: either report ends the reload, and the next one's first error
    // counts again.
    m_errorSeen.remove(app);
    if (!ok || !m_showing.remove(app))
        return std::nullopt;
    m_syntaxFile.remove(app);
    return sent(app, Banner());
}

std::optional<QLumarinBannerDecision::Banner>
QLumarinBannerDecision::show(QLumarinSession *app, const QString &place, const QString &message)
{
    if (!m_enabled)
        return std::nullopt;
    // Place and message together are what is compared, so the same message at another line is sent
    // again.
    const QString said = place + QLatin1Char('\n') + message;
    const auto it = m_showing.constFind(app);
    if (it != m_showing.constEnd() && *it == said)
        return std::nullopt;
    m_showing.insert(app, said);
    return sent(app, Banner { true, place, message });
}

std::optional<QLumarinBannerDecision::Banner>
QLumarinBannerDecision::sent(QLumarinSession *app, std::optional<Banner> banner)
{
    // Without an app the decision is still returned, only not sent.
    if (banner && app)
        send(app, *banner);
    return banner;
}

void QLumarinBannerDecision::planned(const QLumarinServingPolicy::Plan &plan,
                                     const QList<QLumarinSession *> &apps)
{
    for (const QLumarinServingPolicy::Message &message : plan.messages) {
        if (message.kind != QLumarinServingPolicy::Message::SyntaxErrors)
            continue;
        for (QLumarinSession *app : apps)
            syntaxErrors(app, message.problems);
    }
}

void QLumarinBannerDecision::send(QLumarinSession *app, const Banner &banner)
{
    QLumarinDebugClient *client = app->client();
    // Anything but Absent is let through, so an app whose extension is not settled yet is told as
    // well.
    if (client && app->extension() != QLumarinSession::Extension::Absent)
        client->sendBanner(banner.shown, banner.place, banner.message);
}

QT_END_NAMESPACE
