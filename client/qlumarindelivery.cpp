#include "qlumarindelivery.h"

#include "qlumarinconsole.h"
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
    for (QLumarinServingPolicy::Send &send : plan->sends) {
        bool sent = false;
        for (int i = 0; i < apps.size(); ++i)
            sent = deliver(apps.at(i), send, i == apps.size() - 1) || sent;
        if (sent && send.watch) {
            if (send.answer.kind == QLumarinProtocol::Directory)
                m_watcher->watchDirectory(send.localPath, send.answer.stamp);
            else
                m_watcher->watchFile(send.localPath, send.answer.stamp);
        }
        m_console->filesServed(m_watcher->watchedCount());
    }
    for (const QString &path : qAsConst(plan->watch))
        m_watcher->watchFile(path);
}

bool QLumarinDelivery::deliver(QLumarinSession *app, QLumarinServingPolicy::Send &send, bool last)
{
    QLumarinDebugClient *client = app->client();
    if (!client)
        return false;
    QLumarinFileServer::Answer &answer = send.answer;
    switch (answer.kind) {
    case QLumarinProtocol::File: {
        const int size = answer.contents.size();
        if (last)
            client->sendFile(send.appPath, std::move(answer.contents));
        else
            client->sendFile(send.appPath, answer.contents);
        m_console->served(send.appPath, QLumarinConsole::Served::File, size, QString(),
                          send.pushed);
        break;
    }
    case QLumarinProtocol::Directory:
        client->sendDirectory(send.appPath, answer.entries);
        m_console->served(send.appPath, QLumarinConsole::Served::Directory, answer.entries.size(),
                          QString(), send.pushed);
        break;
    default:
        client->sendError(send.appPath);
        m_console->served(send.appPath, QLumarinConsole::Served::Refused, 0, answer.reason,
                          send.pushed);
        break;
    }
    return true;
}

QT_END_NAMESPACE
