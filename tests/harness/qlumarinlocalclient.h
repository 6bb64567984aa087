#ifndef QLUMARINLOCALCLIENT_H
#define QLUMARINLOCALCLIENT_H

#include <QtCore/qhash.h>
#include <QtCore/qmutex.h>
#include <QtCore/qobject.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qthread.h>

class QLumarinServiceImpl;
class QLumarinFileLoader;

// Stands in for the debug connector inside a test process: the service's outgoing packets reach
// it on a thread of its own (as they reach the connector), and it feeds the answers to the
// service's messageReceived on that thread, so a test thread may block in a fetch meanwhile.
class QLumarinLocalClient : public QObject
{
    Q_OBJECT
public:
    // What to do with a Request the answer table does not know.
    enum Unknown { AnswerError, StaySilent, AnswerWithName };

    explicit QLumarinLocalClient(QLumarinServiceImpl *service, Unknown unknown = AnswerError);
    ~QLumarinLocalClient() override;

    void setUnknown(Unknown unknown);
    void addFile(const QString &path, const QByteArray &contents);
    void addDirectory(const QString &path, const QStringList &entries);
    // Requests are only collected until this many distinct paths wait, then answered newest
    // first: the order that mixes concurrent fetches up the most.
    void holdUntil(int requests);

    // Hands a packet to the service on the client's thread and waits until the loader has
    // taken in what it caused.
    void send(const QByteArray &packet);
    QStringList requests() const;
    int requestCount(const QString &path) const;

    static QByteArray filePacket(const QString &path, const QByteArray &contents);
    static QByteArray directoryPacket(const QString &path, const QStringList &entries);
    static QByteArray errorPacket(const QString &path);
    static QByteArray clearCachePacket();
    static QByteArray subscribePacket(quint32 flags);

private:
    void takePacket(const QString &service, const QByteArray &message);
    QByteArray answerFor(const QString &path) const;

    QLumarinServiceImpl *m_service;
    QLumarinFileLoader *m_loader;
    QThread m_thread;
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_answers;
    QStringList m_requests;
    QStringList m_held;
    int m_holdUntil = 0;
    Unknown m_unknown;
};

#endif // QLUMARINLOCALCLIENT_H
