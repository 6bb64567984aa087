#include "qlumarinkeycommands.h"

#include "qlumarinconsole.h"
#include "qlumarinservingpolicy.h"
#include "qlumarinsession.h"

#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qlocale.h>

#include <algorithm>

QT_BEGIN_NAMESPACE

QLumarinKeyCommands::QLumarinKeyCommands(QLumarinConsole *console,
                                         const QLumarinServingPolicy *policy, bool keepState,
                                         QObject *parent)
    : QObject(parent), m_console(console), m_policy(policy), m_keepState(keepState)
{ }

quint32 QLumarinKeyCommands::subscription() const
{
    // Every change goes to the apps before the Load that follows it, so an app may compile
    // again only what changed; every listing sent is a folder's whole listing.
    quint32 flags = QLumarinProtocol::ConsoleMessages | QLumarinProtocol::SceneShownReports
        | QLumarinProtocol::CompleteListings | QLumarinProtocol::ReloadChanges
        | QLumarinProtocol::SceneGenerations;
    if (m_keepState)
        flags |= QLumarinProtocol::KeepState;
    return flags;
}

QStringList QLumarinKeyCommands::translationFiles(const QString &localeName)
{
    QStringList files;
    for (QString language : QLocale(localeName).uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        for (;;) {
            const QString file = QStringLiteral("qml_%1.qm").arg(language);
            if (!files.contains(file))
                files.append(file);
            const int underscore = language.lastIndexOf(QLatin1Char('_'));
            if (underscore <= 0)
                break;
            language.truncate(underscore);
        }
    }
    return files;
}

void QLumarinKeyCommands::warnOfMissingTranslation(const QString &localeName)
{
    const QDir i18n(QFileInfo(m_policy->mainFile()).path() + QLatin1String("/i18n"));
    const QStringList files = translationFiles(localeName);
    if (std::none_of(files.cbegin(), files.cend(),
                     [&](const QString &file) { return i18n.exists(file); })
        && !i18n.exists(QStringLiteral("qml.qm"))) {
        m_console->warning(QStringLiteral("no translation for %1: neither %2 in %3")
                               .arg(localeName, files.join(QLatin1String(" nor ")), i18n.path()));
    }
}

void QLumarinKeyCommands::showPrompt(const QString &answer)
{
    m_console->prompt(QStringLiteral("locale (such as de_DE, empty for the default): "), answer);
}

void QLumarinKeyCommands::carryOut(QLumarinKeyboard::Command command, const QString &argument,
                                   const QList<QLumarinSession *> &apps)
{
    QList<QLumarinDebugClient *> targets;
    for (QLumarinSession *app : apps) {
        if (QLumarinDebugClient *client = app->client())
            targets.append(client);
    }
    switch (command) {
    case QLumarinKeyboard::Rerun:
        m_console->info(QStringLiteral("rerun"));
        m_console->reloading(QStringList(), QStringList(), QLumarinConsole::ReloadCause::Rerun);
        Q_EMIT reloading();
        for (QLumarinDebugClient *client : qAsConst(targets))
            client->sendRerun();
        return;
    case QLumarinKeyboard::Reload:
        m_console->info(QStringLiteral("clearing the app's caches and reloading"));
        m_console->reloading(QStringList(), QStringList(),
                             QLumarinConsole::ReloadCause::ClearCaches);
        Q_EMIT reloading();
        // ClearCache also drops the state the app keeps: the scene starts afresh.
        for (QLumarinDebugClient *client : qAsConst(targets)) {
            client->sendClearCache();
            client->sendLoad(QUrl());
        }
        return;
    case QLumarinKeyboard::ToggleKeepState:
        m_keepState = !m_keepState;
        m_console->info(QStringLiteral("keeping the scene's state across reloads: %1")
                            .arg(m_keepState ? QStringLiteral("on") : QStringLiteral("off")));
        // A later Subscribe replaces the flags; an app without the extension is left alone.
        for (QLumarinSession *app : apps) {
            QLumarinDebugClient *client = app->client();
            if (client && app->extension() != QLumarinSession::Extension::Absent)
                client->sendSubscribe(subscription());
        }
        return;
    case QLumarinKeyboard::ZoomIn:
    case QLumarinKeyboard::ZoomOut:
    case QLumarinKeyboard::ZoomReset:
        if (command == QLumarinKeyboard::ZoomIn)
            m_zoom = qMin(m_zoom * 1.25, 8.0);
        else if (command == QLumarinKeyboard::ZoomOut)
            m_zoom = qMax(m_zoom / 1.25, 0.125);
        else
            m_zoom = 1.0;
        m_console->info(QStringLiteral("zoom %1").arg(m_zoom, 0, 'g', 3));
        for (QLumarinDebugClient *client : qAsConst(targets))
            client->sendZoom(m_zoom);
        return;
    case QLumarinKeyboard::Language:
        m_console->info(argument.isEmpty() ? QStringLiteral("language: the app's default")
                                           : QStringLiteral("language: %1").arg(argument));
        if (!argument.isEmpty())
            warnOfMissingTranslation(argument);
        // The app looks for translations in the context's local path followed by "/i18n":
        // the main file's folder makes that the i18n folder beside the main file.
        for (QLumarinDebugClient *client : qAsConst(targets)) {
            client->sendLanguage(
                QUrl::fromLocalFile(QFileInfo(m_policy->mainUrl().toLocalFile()).path()), argument);
        }
        return;
    case QLumarinKeyboard::Screenshot:
        // Needs an answer from the app: the preview's command reader takes it.
        return;
    case QLumarinKeyboard::Quit:
        Q_EMIT quitRequested();
        return;
    }
}

QT_END_NAMESPACE
