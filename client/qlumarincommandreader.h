// The commands a script writes to standard input as JSON objects, one a line (--json), and
// the user's s: each is sent to the app as a request of the protocol's extension, and its
// answer reported as an event (screenshot, tree, input), or an error event says why it could
// not be done. A bad command changes nothing else. Lives in the GUI thread.
#ifndef QLUMARINCOMMANDREADER_H
#define QLUMARINCOMMANDREADER_H

#include "qlumarindebugclient.h"

#include <QtCore/qhash.h>
#include <QtCore/qobject.h>

#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE

class QLumarinConsole;
class QLumarinSession;

class QLumarinCommandReader : public QObject
{
    Q_OBJECT
public:
    struct Command
    {
        enum Kind { Screenshot, Inspect, Click, Type, Key };
        Kind kind = Screenshot;
        QString file; // screenshot: where to
        qint32 depth = -1; // inspect: levels below the root; below 0: all
        QStringList properties; // inspect: more properties of each object
        QString objectName; // click: the object whose centre is clicked; empty: at x, y
        double x = 0;
        double y = 0;
        QString text; // type: the text; key: the key's name
    };

    // The command a line holds; nothing, with error set, for a line that is not one.
    static std::optional<Command> parse(const QByteArray &line, QString *error);
    // The command's name as scripts write it.
    static QString nameOf(Command::Kind kind);

    explicit QLumarinCommandReader(QLumarinConsole *console, QObject *parent = nullptr)
        : QObject(parent), m_console(console)
    { }

    // Takes the answers of app's requests.
    void follow(QLumarinSession *app);
    // The app a command goes to: preferred (the one run started) while it is connected, else
    // the first connected; null when none is.
    static QLumarinSession *target(const QList<QLumarinSession *> &apps,
                                   QLumarinSession *preferred);

    // Parses a line and carries the command out on app (null: no app is connected).
    void read(const QByteArray &line, QLumarinSession *app);
    // done (when given) is told whether the picture was written, once it is known.
    void carryOut(const Command &command, QLumarinSession *app,
                  const std::function<void(bool)> &done = nullptr);

    // A picture of app's window to file; done is told whether it was written.
    void screenshot(const QString &file, QLumarinSession *app,
                    const std::function<void(bool)> &done = nullptr);
    // A picture under a new name in the folder of the main file (the user's s).
    void screenshotBeside(const QUrl &mainUrl, QLumarinSession *app);

    // The app's answers.
    void screenshotTaken(QLumarinSession *app, const QLumarinScreenshot &answer);
    void treeWalked(QLumarinSession *app, const QLumarinTree &answer);
    void inputDone(QLumarinSession *app, const QLumarinInputDone &answer);
    // The app's service does not know the kind: its oldest request of the kind fails.
    void requestUnknown(QLumarinSession *app, qint8 kind);
    // The app left: what it still owes fails.
    void forget(QLumarinSession *app);

private:
    struct Pending
    {
        QLumarinSession *app = nullptr;
        Command command;
        std::function<void(bool)> done;
    };
    // Takes the request the answer is for; nothing for an answer no request waits for.
    std::optional<Pending> take(QLumarinSession *app, quint32 id);
    // The same for an answer: nothing, and the request failed, when the app says why not.
    std::optional<Pending> takeAnswered(QLumarinSession *app, quint32 id, const QString &error);
    void fail(const Pending &pending, const QString &message);

    QLumarinConsole *m_console;
    QHash<quint32, Pending> m_pending;
    quint32 m_nextId = 1;
};

QT_END_NAMESPACE

#endif // QLUMARINCOMMANDREADER_H
