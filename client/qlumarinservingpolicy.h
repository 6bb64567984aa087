// What is served, and what the apps have been sent. For a Request, for an app that connects
// with --push, or for files saved on disk, it decides what goes to the apps and under which
// names, what is watched, whether the apps reload and what the user is told, and answers with
// a plan; the preview carries the plan out. It talks to no app, watches no file and prints
// nothing itself, so every decision can be checked in-process.
//
// What it remembers: a digest of what was last sent for each local path (a save that changes
// nothing sends nothing), the folder listings among them (a new entry is handed over at once),
// the names the app asked for mapped files, and the saved files that do not parse: while one
// is broken the changes since are held back, and released with the save that parses. Every
// app gets the same files, so this is one record for all of them: an app that connects anew
// starts from cleared caches. A Request's plan is for the app that asked, a push's for the app
// that connected, a change's for every app. Lives in the GUI thread.
#ifndef QLUMARINSERVINGPOLICY_H
#define QLUMARINSERVINGPOLICY_H

#include "qlumarinfileserver.h"
#include "qlumarinignorepatterns.h"
#include "qlumarinoptions.h"
#include "qlumarinpathmap.h"
#include "qlumarinsyntaxcheck.h"

#include <QtCore/qhash.h>
#include <QtCore/qset.h>
#include <QtCore/qurl.h>

QT_BEGIN_NAMESPACE

class QLumarinServingPolicy
{
public:
    struct Send
    {
        QString localPath; // what was read; for a listing above a mapped prefix, the app's name
        QString appPath; // the name the app knows it by
        QLumarinFileServer::Answer answer;
        bool pushed = false; // sent without a Request for it
        bool watch = false; // watch localPath once the answer is out
    };
    struct Message
    {
        enum Kind { Info, Warning, SyntaxErrors };
        Kind kind = Info;
        QString text;
        QList<QLumarinSyntaxCheck::Problem> problems; // SyntaxErrors
    };
    struct Plan
    {
        QVector<Message> messages; // first, tell the user these
        QVector<Send> sends; // then send these, in this order
        QStringList watch; // watch these files too, though nothing of them is sent yet
        QStringList reload; // then reload every app for these changes; empty: no reload
    };

    // The roots and maps of the options (the main file's folder first) and their ignore
    // patterns. False, with the message, when the main file or a folder is missing or a map is
    // not one; relative names are taken from the current folder.
    bool setUp(const QLumarinOptions &options, QString *errorMessage);
    // The URL the app loads the main file by: under its mapped name when it has one.
    QUrl mainUrl() const { return m_mainUrl; }
    const QLumarinFileServer &fileServer() const { return m_server; }
    const QLumarinPathMap &pathMap() const { return m_map; }

    // An app asked for a path, as it names it.
    Plan request(const QString &appPath);
    // Everything below the roots, for an app that just connected (--push).
    Plan push();
    // Served paths that may have changed on disk, as the watcher reports them.
    Plan change(const QStringList &localPaths);

private:
    // The answer for a path, and for a folder inside the roots its small files along with it.
    void answerWithFolder(Plan *plan, const QString &localPath, const QString &appPath);
    // Entries that a folder listing gained since it was last sent.
    void addNewEntries(Plan *plan, const QString &folder, const QStringList &entries,
                       const QStringList &before);
    // Puts a send into the plan (under appPath, or else appPathOf(localPath)) and records it.
    void addSend(Plan *plan, const QString &localPath, const QLumarinFileServer::Answer &answer,
                 bool pushed, const QString &appPath = QString());
    QString appPathOf(const QString &localPath) const;
    bool isIgnored(const QString &localPath) const;

    QLumarinFileServer m_server;
    QLumarinPathMap m_map;
    QLumarinIgnorePatterns m_ignored;
    QUrl m_mainUrl;
    QHash<QString, QString> m_appPaths; // local path -> the mapped name the app asked for
    QHash<QString, QByteArray> m_sentDigests; // what was last sent, by local path
    QHash<QString, QStringList> m_sentListings; // the folder listings among them
    QSet<QString> m_brokenFiles; // saved, sent before, and not parsing now
    QStringList m_heldChanges; // changes waiting for every broken file to parse
};

QT_END_NAMESPACE

#endif // QLUMARINSERVINGPOLICY_H
