// What the client reports while it previews, one call for each kind of event. Two views
// implement it: QLumarinJsonConsole writes every event as one JSON object on a line of its
// own (--json, for editors and scripts); QLumarinTerminalConsole writes text for people, with
// colours and a status line on a terminal. Lives in the GUI thread.
#ifndef QLUMARINCONSOLE_H
#define QLUMARINCONSOLE_H

#include "qlumarinappmessage.h"
#include "qlumarinsyntaxcheck.h"

#include <QtCore/qjsonobject.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qurl.h>
#include <qlumarinprotocol.h>

QT_BEGIN_NAMESPACE

class QLumarinConsole
{
public:
    enum class Served { File, Directory, Refused };
    // What started a reload: a save, or the user's r (rerun) or R (clear the caches, load).
    enum class ReloadCause { Save, Rerun, ClearCaches };
    // An app's report that a scene is on screen, or failed.
    struct Shown
    {
        QUrl url;
        bool ok = false;
        // From the save to the first frame: the client's part (from the first change it saw
        // to the Load sent) plus the app's.
        double milliseconds = 0;
        // The app's part: from the packet's arrival to the first frame, measured in the app.
        double appMilliseconds = 0;
        // Whether the app said what the reload kept of the scene's state, and the counts.
        bool stateReported = false;
        quint32 kept = 0;
        quint32 skipped = 0;
        // What the app compiled: "full", "partial" or "none" (a rerun); empty when not said.
        QString path;
        // The scene's generation, as pictures and trees of it carry it; 0 when not known.
        quint64 generation = 0;
    };

    virtual ~QLumarinConsole() = default;

    // The client's own remarks: what it does, and problems the user should know of.
    virtual void info(const QString &text) = 0;
    virtual void warning(const QString &text) = 0;
    // A failure of the client itself; it ends the preview. Always on standard error too.
    virtual void fatal(const QString &text) = 0;
    // A line the app printed itself.
    virtual void appOutput(const QString &line, bool standardError) = 0;
    // An error the app reported, with the name of the app (a session's name).
    virtual void appError(const QString &app, const QLumarinAppMessage &error) = 0;
    // A saved file that does not parse; the app keeps its scene.
    virtual void syntaxErrors(const QList<QLumarinSyntaxCheck::Problem> &problems) = 0;
    virtual void connected(const QString &app) = 0;
    virtual void disconnected(const QString &app, const QString &reason) = 0;
    // The connection closed because the preview is over.
    virtual void disconnectedOnQuit(const QString &app) = 0;
    // A file, listing or refusal sent to an app: size is the file's bytes or the listing's
    // entries; pushed when the app did not ask for it.
    virtual void served(const QString &path, Served kind, qint64 size, const QString &reason,
                        bool pushed)
        = 0;
    // The apps reload for these changed and deleted files (cause Save; none for r and R).
    virtual void reloading(const QStringList &changed, const QStringList &deleted,
                           ReloadCause cause)
        = 0;
    // Without scene reports: the first frames or error after the reload came this long after
    // it (an estimate from the statistics).
    virtual void reloaded(qint64 milliseconds) = 0;
    // With scene reports: the scene of the last reload is on screen (or failed).
    virtual void shown(const QString &app, const Shown &shown) = 0;
    // An app's frame statistics of the last period.
    virtual void statistics(const QString &app, const FpsInfo &info) = 0;
    // How many files and folders are served and watched now.
    virtual void filesServed(int count) = 0;
    // Whether several apps are previewed at once, so that each one's messages carry its name.
    virtual void severalApps(bool several) = 0;
    // The answer to a command (a script's, or the user's s): an event with its "event" name
    // (screenshot, tree, input) and fields.
    virtual void commandAnswered(const QJsonObject &event) = 0;
    // A command that could not be carried out (command: its name; empty when the line was not
    // a command); nothing else changes.
    virtual void commandFailed(const QString &command, const QString &message) = 0;
    // A question while the user types the answer (a null answer: the question is done).
    virtual void prompt(const QString &question, const QString &answer) = 0;
};

QT_END_NAMESPACE

#endif // QLUMARINCONSOLE_H
