// The order in which an app's Requests and pushed files are read and planned, what is read at
// once and what on a reader thread, what the bound on unsent bytes holds back, and what is
// sent of what it held.
#include "qlumarinreadingbacklog.h"
#include "qlumarinsession.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

#include <algorithm>

namespace {

const qint64 s_bound = QLumarinReadingBacklog::s_backlogBytes;
const qint64 s_large = QLumarinReadingBacklog::s_inlineReadBytes + 1;

} // namespace

class tst_QLumarinReadingBacklog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void order_data();
    void order();
    void forgottenOrStopped_data();
    void forgottenOrStopped();
    void requestsBeforePushes();
    void ahead_data();
    void ahead();
    void held_data();
    void held();

private:
    void write(const QString &name, qint64 bytes);
    // "full": the connection holds more than the bound; "empty": it took everything. False for
    // any other step.
    bool connectionStep(const QString &step, QLumarinReadingBacklog *backlog, QLumarinSession *app);
    QString path(const QString &name) const { return m_root.path() + QLatin1Char('/') + name; }
    // The file each plan answers with, and whether it was pushed.
    QStringList m_planned;
    QTemporaryDir m_root;
    QLumarinServingPolicy m_policy;
    qint64 m_unsent = 0;
};

void tst_QLumarinReadingBacklog::write(const QString &name, qint64 bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(name)).path()));
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(int(bytes), 'x')) == bytes);
}

bool tst_QLumarinReadingBacklog::connectionStep(const QString &step,
                                                QLumarinReadingBacklog *backlog,
                                                QLumarinSession *app)
{
    if (step == QLatin1String("full")) {
        m_unsent = s_bound + 1;
        return true;
    }
    if (step == QLatin1String("empty")) {
        m_unsent = 0;
        backlog->pump(app);
        return true;
    }
    return false;
}

void tst_QLumarinReadingBacklog::initTestCase()
{
    QVERIFY(m_root.isValid());
    write(QStringLiteral("main.qml"), 20);
    // Each in a folder of its own, so that none goes along with another's answer.
    write(QStringLiteral("a/a.js"), 100);
    write(QStringLiteral("b/b.js"), 100);
    write(QStringLiteral("big/big.bin"), s_large);
    write(QStringLiteral("big2/big2.bin"), s_large);
    QLumarinOptions options;
    options.mainFile = path(QStringLiteral("main.qml"));
    QString error;
    QVERIFY2(m_policy.setUp(options, &error), qPrintable(error));
}

void tst_QLumarinReadingBacklog::init()
{
    m_planned.clear();
    m_unsent = 0;
}

void tst_QLumarinReadingBacklog::order_data()
{
    QTest::addColumn<qint64>("unsent"); // what the app has not taken yet
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("atOnce"); // planned while the requests were made
    QTest::addColumn<QStringList>("all"); // planned once the connection took everything

    const QStringList small { "a.js", "b.js" };
    QTest::newRow("small files at once, in order") << qint64(0) << small << small << small;
    QTest::newRow("a large file elsewhere, the small one after it at once")
        << qint64(0) << QStringList { "big.bin", "a.js" } << QStringList { "a.js" }
        << QStringList { "a.js", "big.bin" };
    QTest::newRow("nothing while the connection holds more than the bound")
        << s_bound + 1 << small << QStringList() << small;
    QTest::newRow("one answer starts while the connection is just below the bound")
        << s_bound - 10 << small << QStringList { "a.js" } << small;
    QTest::newRow("a large file waits for the one being read near the bound")
        << s_bound - 2 * s_large + 1 << QStringList { "big.bin", "big2.bin" } << QStringList()
        << QStringList { "big.bin", "big2.bin" };
}

void tst_QLumarinReadingBacklog::order()
{
    QFETCH(qint64, unsent);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, all);

    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    m_unsent = unsent;
    QLumarinReadingBacklog backlog(&m_policy, [this](QLumarinSession *) { return m_unsent; });
    connect(
        &backlog, &QLumarinReadingBacklog::planned, this,
        [&](QLumarinSession *planned, QLumarinServingPolicy::Plan *plan) {
            QCOMPARE(planned, &app);
            QVERIFY(!plan->sends.isEmpty());
            // What was sent waits in the connection until the app takes it.
            m_unsent += plan->sends.first().answer.contents.size();
            m_planned.append(QFileInfo(plan->sends.first().localPath).fileName());
        },
        Qt::DirectConnection);
    for (const QString &request : qAsConst(requests)) {
        const QString name = QFileInfo(request).completeBaseName() + QLatin1Char('/') + request;
        backlog.request(&app, path(name));
    }
    QCOMPARE(m_planned, atOnce);
    // The connection takes everything from now on.
    m_unsent = 0;
    backlog.pump(&app);
    QTRY_COMPARE(m_planned.size(), all.size());
    // Reader threads may end in either order.
    std::sort(m_planned.begin(), m_planned.end());
    QCOMPARE(m_planned, all);
    QVERIFY(backlog.isIdle(&app));
}

void tst_QLumarinReadingBacklog::forgottenOrStopped_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("a connection gone") << false;
    QTest::newRow("the preview over") << true;
}

void tst_QLumarinReadingBacklog::forgottenOrStopped()
{
    QFETCH(bool, stop);

    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    m_unsent = s_bound + 1;
    QLumarinReadingBacklog backlog(&m_policy, [this](QLumarinSession *) { return m_unsent; });
    connect(
        &backlog, &QLumarinReadingBacklog::planned, this,
        [&](QLumarinSession *, QLumarinServingPolicy::Plan *) { m_planned.append(QString()); },
        Qt::DirectConnection);
    backlog.request(&app, path(QStringLiteral("a/a.js")));
    QVERIFY(!backlog.isIdle(&app));
    if (stop)
        backlog.stop();
    else
        backlog.forget(&app);
    m_unsent = 0;
    backlog.pump(&app);
    QVERIFY(m_planned.isEmpty());
    if (!stop) {
        // The next connection is served afresh.
        backlog.request(&app, path(QStringLiteral("b/b.js")));
        QCOMPARE(m_planned.size(), 1);
    }
}

void tst_QLumarinReadingBacklog::requestsBeforePushes()
{
    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    m_unsent = s_bound + 1;
    QLumarinReadingBacklog backlog(&m_policy, [this](QLumarinSession *) { return m_unsent; });
    connect(
        &backlog, &QLumarinReadingBacklog::planned, this,
        [&](QLumarinSession *, QLumarinServingPolicy::Plan *plan) {
            const QLumarinServingPolicy::Send &send = plan->sends.first();
            m_planned.append(QFileInfo(send.localPath).fileName()
                             + (send.pushed ? QStringLiteral(" pushed") : QString()));
        },
        Qt::DirectConnection);
    backlog.push(&app);
    // The walk of the roots ends on a reader thread; its files wait behind the full connection.
    QTRY_VERIFY(!backlog.isIdle(&app));
    backlog.request(&app, path(QStringLiteral("a/a.js")));
    m_unsent = 0;
    backlog.pump(&app);
    QTRY_VERIFY(backlog.isIdle(&app));
    QVERIFY(!m_planned.isEmpty());
    QCOMPARE(m_planned.first(), QStringLiteral("a.js"));
    QVERIFY2(m_planned.contains(QStringLiteral("big.bin pushed")), qPrintable(m_planned.join(',')));
    QVERIFY2(m_planned.contains(QStringLiteral("main.qml pushed")),
             qPrintable(m_planned.join(',')));
}

void tst_QLumarinReadingBacklog::ahead_data()
{
    // Steps: "full" (the connection holds more than the bound), "empty" (it took everything),
    // "ahead" (the folders p, q and missing), "ask NAME" (a Request).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("planned"); // what was sent, in order; an answer says so

    QTest::newRow("what imports read first, then the rest of the files")
        << QStringList { "ahead" }
        << QStringList { "p/qmldir", "p", "q/qmldir", "q", "missing", "p/P.qml", "q/Q.qml" };
    QTest::newRow("files a Request took along are not sent again")
        << QStringList { "ask q/Q.qml", "ahead" }
        << QStringList { "q/Q.qml answer", "q/qmldir", "p/qmldir", "p", "q", "missing", "p/P.qml" };
    QTest::newRow("a Request goes first")
        << QStringList { "full", "ahead", "ask p/P.qml", "empty" }
        << QStringList { "p/P.qml answer", "p/qmldir", "p", "q/qmldir", "q", "missing", "q/Q.qml" };
}

void tst_QLumarinReadingBacklog::ahead()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, planned);

    // A policy of its own: what it sent along before would change what it sends.
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    for (const QString &name : { "main.qml", "p/qmldir", "p/P.qml", "q/qmldir", "q/Q.qml" }) {
        QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + name).path()));
        QFile file(root + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("Item {}\n") > 0);
    }
    QLumarinOptions options;
    options.mainFile = root + QStringLiteral("/main.qml");
    QLumarinServingPolicy policy;
    QString error;
    QVERIFY2(policy.setUp(options, &error), qPrintable(error));

    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    QLumarinReadingBacklog backlog(&policy, [this](QLumarinSession *) { return m_unsent; });
    QStringList sent;
    connect(
        &backlog, &QLumarinReadingBacklog::planned, this,
        [&](QLumarinSession *, QLumarinServingPolicy::Plan *plan) {
            for (const QLumarinServingPolicy::Send &send : qAsConst(plan->sends))
                sent.append(send.appPath.mid(root.size() + 1)
                            + (send.pushed ? QString() : QStringLiteral(" answer")));
            // As the connection does when it writes at once: it reports its bytes written.
            backlog.pump(&app);
        },
        Qt::DirectConnection);
    for (const QString &step : qAsConst(steps)) {
        if (connectionStep(step, &backlog, &app)) {
            continue;
        } else if (step == QLatin1String("ahead")) {
            backlog.ahead(&app,
                          { root + QStringLiteral("/p"), root + QStringLiteral("/q"),
                            root + QStringLiteral("/missing") });
        } else {
            backlog.request(&app, root + QLatin1Char('/') + step.section(QLatin1Char(' '), 1));
        }
    }
    QTRY_VERIFY(backlog.isIdle(&app));
    QCOMPARE(sent.join(QLatin1Char(',')), planned.join(QLatin1Char(',')));
}

void tst_QLumarinReadingBacklog::held_data()
{
    // Steps: "full" (the connection holds more than the bound), "empty" (it took everything),
    // "send NAME VERSION" (a save's answer), "answer NAME VERSION" (a Request's), "read" (a
    // Request for a.js on disk), "reload", "forget".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("due"); // what went out, in order

    QTest::newRow("at once while the connection takes more")
        << QStringList { "send a 1", "reload" } << QStringList { "a 1", "reload" };
    QTest::newRow("held while it is full, in order, the reload after them")
        << QStringList { "full", "send a 1", "send b 1", "reload", "empty" }
        << QStringList { "a 1", "b 1", "reload" };
    QTest::newRow("a newer version replaces the held one in its place, one reload")
        << QStringList { "full", "send a 1", "send b 1", "reload", "send a 2", "reload", "empty" }
        << QStringList { "a 2", "b 1", "reload" };
    QTest::newRow("each Request keeps an answer of its own")
        << QStringList { "full", "answer a 1", "answer a 2", "empty" }
        << QStringList { "a 1 answer", "a 2 answer" };
    QTest::newRow("a save replaces a held answer, which stays the answer")
        << QStringList { "full", "answer a 1", "send b 1", "send a 2", "empty" }
        << QStringList { "a 2 answer", "b 1" };
    QTest::newRow("a save after the newest of two answers replaces that one")
        << QStringList { "full", "answer a 1", "answer a 2", "send a 3", "empty" }
        << QStringList { "a 1 answer", "a 3 answer" };
    QTest::newRow("nothing more is read while an answer is held, nor while it goes out")
        << QStringList { "full", "send big 1", "read", "empty", "empty" }
        << QStringList { "big", "a.js answer" };
    QTest::newRow("a connection gone takes what was held with it")
        << QStringList { "full", "send a 1", "reload", "forget", "empty" } << QStringList();
}

void tst_QLumarinReadingBacklog::held()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, due);

    QLumarinSession app(QStringLiteral("127.0.0.1"), 1);
    QLumarinReadingBacklog backlog(&m_policy, [this](QLumarinSession *) { return m_unsent; });
    QStringList sent;
    // As the preview does: a plan's answers go through the backlog; what is sent waits in the
    // connection until it takes it.
    connect(
        &backlog, &QLumarinReadingBacklog::planned, this,
        [&](QLumarinSession *to, QLumarinServingPolicy::Plan *plan) {
            for (const QLumarinServingPolicy::Send &send : qAsConst(plan->sends))
                backlog.send(to, send);
        },
        Qt::DirectConnection);
    connect(
        &backlog, &QLumarinReadingBacklog::sendDue, this,
        [&](QLumarinSession *, QLumarinServingPolicy::Send *send) {
            const QByteArray &contents = send->answer.contents;
            sent.append(QFileInfo(send->appPath).fileName()
                        + (contents.size() < 10 ? QLatin1Char(' ') + QString::fromLatin1(contents)
                                                : QString())
                        + (send->pushed ? QString() : QStringLiteral(" answer")));
            m_unsent += QLumarinReadingBacklog::encodedSize(*send);
        },
        Qt::DirectConnection);
    connect(
        &backlog, &QLumarinReadingBacklog::reloadDue, this,
        [&](QLumarinSession *) { sent.append(QStringLiteral("reload")); }, Qt::DirectConnection);
    for (const QString &step : qAsConst(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (connectionStep(step, &backlog, &app)) {
            continue;
        } else if (step == QLatin1String("read")) {
            backlog.request(&app, path(QStringLiteral("a/a.js")));
        } else if (step == QLatin1String("reload")) {
            backlog.reload(&app);
        } else if (step == QLatin1String("forget")) {
            backlog.forget(&app);
        } else {
            QLumarinServingPolicy::Send send;
            send.appPath = QStringLiteral("/app/") + words.at(1);
            send.pushed = words.at(0) == QLatin1String("send");
            send.answer.kind = QLumarinProtocol::File;
            // A large one fills the connection by itself.
            send.answer.contents = words.at(1) == QLatin1String("big")
                ? QByteArray(int(s_bound) + 1, 'x')
                : words.at(2).toLatin1();
            backlog.send(&app, send);
        }
    }
    QCOMPARE(sent, due);
    QVERIFY(backlog.isIdle(&app));
}

QTEST_GUILESS_MAIN(tst_QLumarinReadingBacklog)
#include "tst_qlumarinreadingbacklog.moc"
