// What is served, and what the apps have been sent. For a Request, for an app that connects
// with --push, or for files saved on disk, it decides what goes to the apps and under which
// names, what is watched, whether the apps reload and what the user is told, and answers with
// a plan; the preview carries the plan out. It talks to no app, watches no file and prints
// nothing itself, so every decision can be checked in-process.
//
// What it remembers: a digest of what was last sent for each local path (a save that changes
// nothing sends nothing), the folder listings among them (a new entry is handed over at once),
// the names the app asked for mapped files, the files the app asked for, and the saved files
// that do not parse: while one the scene uses is broken the changes since are held back, and
// released with the save that parses; a broken file the scene does not use is not sent and
// holds nothing. Only what a scene can load travels unasked (QLumarinSceneFiles), and only a
// change of a file the scene uses, or of a listing it asked for, reloads. A served file that is
// deleted is refused to the apps from then on, so that they stop using their copy, and handed over
// again once it is back. Every app gets the same files, so this is one record for all of them: an
// app that connects anew starts from cleared caches. A Request's plan is for the app that asked, a
// push's for the app that connected, a change's for every app.
//
// A Request or a pushed path is planned in three steps so that the reading can leave the GUI
// thread: prepare() (no file is touched), read() (files and folders are read; it touches no
// member and may run on any thread) and finish(). Everything else lives in the GUI thread.
#ifndef QLUMARINSERVINGPOLICY_H
#define QLUMARINSERVINGPOLICY_H

#include "qlumarinfileserver.h"
#include "qlumarinignorepatterns.h"
#include "qlumarinoptions.h"
#include "qlumarinpathmap.h"
#include "qlumarinscenefiles.h"
#include "qlumarinsyntaxcheck.h"

#include <QtCore/qhash.h>
#include <QtCore/qset.h>
#include <QtCore/qurl.h>

#include <optional>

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
        QStringList deleted; // the deleted files among them
    };
    // A Request or a pushed path on its way through prepare(), read() and finish().
    struct Reading
    {
        struct Item
        {
            QString localPath;
            QString appPath;
            QLumarinFileServer::Answer answer;
            QByteArray digest;
        };
        QString appPath; // as the app asked for it
        QString localPath; // what to read; empty when nothing is to be read
        bool pushed = false;
        // Read as for a Request the app is about to make: everything of it goes unasked.
        bool unasked = false;
        // A folder read ahead goes in two parts: what an import of it reads (the listing and
        // the qmldir), and later the rest of its files.
        enum class Part { Whole, Listing, RestOfFiles };
        Part part = Part::Whole;
        bool towardPrefixes = false; // a folder above mapped prefixes: names toward them
        QStringList namesTowardPrefixes;
        QVector<Item> items; // after read(): the answer first, then the files sent along
        // A folder's listing takes its files along only the first time.
        bool filesAlong = true;
        // A file's folder whose other files go along with its answer, if any.
        QString alongFolder;
        QString alongAppFolder;
        quint64 startedAt = 0; // the change count when it was prepared
    };

    // The roots and maps of the options (the main file's folder first) and their ignore
    // patterns. False, with the message, when the main file or a folder is missing or a map is
    // not one; relative names are taken from the current folder.
    bool setUp(const QLumarinOptions &options, QString *errorMessage);
    // The URL the app loads the main file by: under its mapped name when it has one.
    QUrl mainUrl() const { return m_mainUrl; }
    // The main file on this machine, canonical.
    QString mainFile() const { return m_mainFile; }
    const QLumarinFileServer &fileServer() const { return m_server; }
    const QLumarinPathMap &pathMap() const { return m_map; }

    // An app asked for a path, as it names it.
    Plan request(const QString &appPath);
    // Everything below the roots, for an app that just connected (--push).
    Plan push();

    // The steps of request(): what to read for a Request, or for one of pushablePaths().
    Reading prepareRequest(const QString &appPath) const;
    Reading preparePush(const QString &localPath) const;
    // Reads what the reading names; any thread.
    static void read(Reading *reading, const QLumarinFileServer &server);
    // The plan for what was read; false when a file it read has changed on disk meanwhile:
    // read it again.
    bool finish(const Reading &reading, Plan *plan);
    // A listing read ahead on another thread, with its digest: a folder of many names takes
    // a good part of a second to read. changeSome() takes it instead of reading the folder.
    struct Prepared
    {
        QLumarinFileServer::Answer answer;
        QByteArray digest;
    };
    static Prepared prepare(const QString &localPath, const QLumarinFileServer &server,
                            qint64 fileLimit = -1);
    void setPrepared(const QString &localPath, const Prepared &prepared)
    {
        m_prepared.insert(localPath, prepared);
    }
    bool isPrepared(const QString &localPath) const { return m_prepared.contains(localPath); }
    // Whether the app was sent a listing of the folder.
    bool isListed(const QString &localPath) const { return m_sentListings.contains(localPath); }
    // Every file --push sends, in order; reads folders but no file, on any thread.
    static QStringList pushablePaths(const QLumarinFileServer &server,
                                     const QLumarinIgnorePatterns &ignored);
    const QLumarinIgnorePatterns &ignorePatterns() const { return m_ignored; }

    // Files sent along with a folder's listing, or with a file's answer, at most; up to
    // s_aheadBytes of them go ahead of a listing.
    static constexpr int s_folderFileCount = 256;
    static constexpr qint64 s_folderBytes = 4 * 1024 * 1024;
    static constexpr qint64 s_folderFileSize = 256 * 1024;
    static constexpr qint64 s_aheadBytes = 1024 * 1024;
    // Folders of the app's own that no root is in or below, refused before the app asks: it
    // looks into them for imports and plugins on every start.
    Plan refuseAhead(const QStringList &folders);
    // Served paths that may have changed on disk, as the watcher reports them; seenExisting:
    // those it found on disk (the others it reports deleted).
    Plan change(const QStringList &localPaths, const QSet<QString> &seenExisting = QSet<QString>());
    // change() in steps, for a batch too big for one go: the paths [from, to) of the batch
    // into the plan, then, once the whole batch is in, what reloads. What the scene uses is
    // found once between the two.
    void changeSome(const QStringList &localPaths, int from, int to,
                    const QSet<QString> &seenExisting, Plan *plan);
    void finishChange(Plan *plan);

private:
    // Entries that a folder listing gained since it was last sent.
    void addNewEntries(Plan *plan, const QString &folder, const QStringList &gained);
    // Held changes and deletions keep the order they came in; a set each, so that a batch of
    // changes costs time linear in its size.
    void holdChange(const QString &localPath);
    void holdDeletion(const QString &localPath);
    // Puts a send into the plan (under appPath, or else appPathOf(localPath)) and records it.
    void addSend(Plan *plan, const QString &localPath, const QLumarinFileServer::Answer &answer,
                 bool pushed, const QString &appPath = QString(),
                 const QByteArray &knownDigest = QByteArray());
    QString appPathOf(const QString &localPath) const;
    // Says once, for a QML file the app loads that nothing here serves, what would serve it.
    void hintAtUnserved(Plan *plan, const QString &appPath,
                        const QLumarinFileServer::Answer &answer);
    bool isIgnored(const QString &localPath) const;
    // A served file that can no longer be read: the apps are refused it from now on.
    void withdraw(Plan *plan, const QString &localPath, const QString &reason);
    // Whether the scene uses the file: the app asked for it, or it went along with a folder and
    // a file the scene uses names it (as a type, an import or a file name).
    bool isUsed(const QString &localPath) const;
    // Every file the scene uses, by local path.
    QSet<QString> usedFiles() const;
    static QString nameUsedFor(const QString &localPath);
    // Whether a change of the file can change what the scene shows.
    bool reloadsScene(const QString &localPath, const QLumarinFileServer::Answer &answer) const;
    // The names a listing gained and lost since `before`.
    static void listingDifference(const QStringList &before, const QStringList &after,
                                  QStringList *gained, QStringList *lost);

    QLumarinFileServer m_server;
    QLumarinPathMap m_map;
    QLumarinIgnorePatterns m_ignored;
    QUrl m_mainUrl;
    QString m_mainFile; // canonical
    bool m_mainMissing = false; // deleted; changes wait until it is back
    QHash<QString, QString> m_appPaths; // local path -> the mapped name the app asked for
    QHash<QString, QByteArray> m_sentDigests; // what was last sent, by local path
    // The same paths by the name a file of the scene uses them by: Badge for Badge.qml, else the
    // file's name.
    QHash<QString, QSet<QString>> m_sentByName;
    QHash<QString, Prepared> m_prepared; // listings read ahead for the batch under way
    QHash<QString, QStringList> m_sentListings; // the folder listings among them
    // Folders (local or resource) the user was told how to serve, and files that cannot be.
    QStringList m_hinted;
    QSet<QString> m_askedFiles; // local paths the app asked for, the main file among them
    // While change() runs: the files the scene uses, found at its first question.
    bool m_inBatch = false;
    mutable std::optional<QSet<QString>> m_batchUsedFiles;
    QSet<QString> m_foldersSentAlong; // whose files went along with an answer
    QSet<QString> m_brokenFiles; // saved, sent before, used, and not parsing now
    // Changes waiting for every broken file to parse, and the deleted files among them: each
    // path with the count of when it was held.
    QHash<QString, quint64> m_heldChanges;
    QHash<QString, quint64> m_heldDeletions;
    quint64 m_heldCount = 0;
    QHash<QString, quint64> m_changedAt; // local path -> the change count of its last change
    quint64 m_changes = 0;
};

QT_END_NAMESPACE

#endif // QLUMARINSERVINGPOLICY_H
