/*
 * Takes a serving plan apart in a fixed order: messages to the console, then the answers to the
 * backlog for the connected apps, then the paths that are only to be watched. Answers do not leave
 * through the client in carryOut() itself; deliver() is the step that writes one packet and
 * reports it to the console. Both skip an app whose client() is null, and contents are moved along
 * rather than copied where possible.
 */
#include "qlumarindelivery.h"

#include "qlumarinconsole.h"
#include "qlumarinreadingbacklog.h"
#include "qlumarinsession.h"
#include "qlumarinwatcher.h"

QT_BEGIN_NAMESPACE

void QLumarinDelivery::carryOut(QLumarinServingPolicy::Plan *plan,
                                const QList<QLumarinSession *> &apps)
{
    using Message = QLumarinServingPolicy::Message;
    for (const Message &message : qAsConst(plan->messages)) {
        switch (message.kind) {
        case Message::Info:
            m_console->info(message.text);
            break;
        case Message::Warning:
            m_console->warning(message.text);
            break;
        case Message::SyntaxErrors:
            m_console->syntaxErrors(message.problems);
            break;
        }
    }
    // Filtered once, so that the apps held below are exactly the ones released at the end.
    QList<QLumarinSession *> connected;
    for (QLumarinSession *app : apps) {
        if (app->client())
            connected.append(app);
    }
    // A plan's packets (a folder's files and its listing) go out together: one pass through
    // the network stack here, and one wake-up of the app, instead of one each.
    const bool together = plan->sends.size() > 1;
    if (together) {
        for (QLumarinSession *app : qAsConst(connected))
            app->holdWrites();
    }
    // Watching comes first, while the answer is still whole: with three apps, the first two get
    // copies and the third empties the plan's entry. With no app connected, nothing is watched or
    // moved.
    for (QLumarinServingPolicy::Send &send : plan->sends) {
        const bool sent = !connected.isEmpty();
        if (sent && send.watch) {
            if (send.answer.kind == QLumarinProtocol::Directory)
                m_watcher->watchDirectory(send.localPath, send.answer.stamp);
            else
                m_watcher->watchFile(send.localPath, send.answer.stamp, send.answer.throughLink);
        }
        // The apps share the contents; the last one takes them from the plan.
        for (int i = 0; i < connected.size(); ++i)
            m_backlog->send(connected.at(i), i == connected.size() - 1 ? std::move(send) : send);
        m_console->filesServed(m_watcher->watchedCount());
    }
    if (together) {
        for (QLumarinSession *app : qAsConst(connected))
            app->releaseWrites();
    }
    // Done even with no app connected; these paths have no answer, so no stamp is passed.
    for (const QString &path : qAsConst(plan->watch))
        m_watcher->watchFile(path);
}

void QLumarinDelivery::deliver(QLumarinSession *app, QLumarinServingPolicy::Send *send)
{
    QLumarinDebugClient *client = app->client();
    if (!client)
        return;
    QLumarinFileServer::Answer &answer = send->answer;
    switch (answer.kind) {
    case QLumarinProtocol::File: {
        // Read before the move below, which may leave the contents empty.
        const int size = answer.contents.size();
        client->sendFile(send->appPath, std::move(answer.contents));
        m_console->served(send->appPath, QLumarinConsole::Served::File, size, QString(),
                          send->pushed);
        break;
    }
    case QLumarinProtocol::Directory:
        client->sendDirectory(send->appPath, answer.entries);
        m_console->served(send->appPath, QLumarinConsole::Served::Directory, answer.entries.size(),
                          QString(), send->pushed);
        // The client only borrowed the list, so it is released here, after its size was reported.
        answer.entries.clear();
        break;
    // Any other kind goes out as an error packet with the path alone; the reason is shown only on
    // the console.
    default:
        client->sendError(send->appPath);
        m_console->served(send->appPath, QLumarinConsole::Served::Refused, 0, answer.reason,
                          send->pushed);
        break;
    }
}

void QLumarinDelivery::reload(QLumarinSession *app)
{
    if (QLumarinDebugClient *client = app->client())
        client->sendLoad(QUrl());
}

QT_END_NAMESPACE
