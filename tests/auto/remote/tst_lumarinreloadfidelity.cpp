// Reloads that show exactly what the client's files say: real hosts with the plugin, a real
// debug client or the real `lumarin` client, and temporary copies of small fixtures.
#include "lumarintestharness.h"

#include <QtCore/qdir.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qurl.h>
#include <QtTest/qtest.h>

namespace {

const int s_startTimeoutMs = 20000;
const int s_reloadTimeoutMs = 10000;

QString fixture(const char *name)
{
    return QStringLiteral(LUMARIN_TEST_DATA "/") + QLatin1String(name);
}

QUrl virtualUrl(const QString &name)
{
    return QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QLatin1Char('/') + name);
}

QString virtualPath(const QString &name)
{
    return QLumarinTestClient::virtualRoot() + QLatin1Char('/') + name;
}

// Waits until the host has printed the needle somewhere after the offset.
bool waitForOutputAfter(QLumarinTestHost *host, int from, const QString &needle,
                        int timeoutMs = s_reloadTimeoutMs)
{
    return lumarinWaitFor([&] { return host->output().indexOf(needle, from) >= 0; }, timeoutMs);
}

// The theme of a copy of the singleton fixture, turned from green to red.
QByteArray redStyle(const QTemporaryDir &dir)
{
    return lumarinReadFile(dir.filePath(QStringLiteral("theme/Style.qml")))
        .replace("#008000", "#ff0000");
}

} // namespace

class tst_LumarinReloadFidelity : public QObject
{
    Q_OBJECT
public:
    enum Reload { FileThenLoad, ClearCacheThenLoad, Rerun };
    Q_ENUM(Reload)

private slots:
    void singletonEditShows();
    void singletonsAreMadeAgain_data();
    void singletonsAreMadeAgain();
};

// As a user sees it: the real client watches a copy of the scene and the theme changes.
void tst_LumarinReloadFidelity::singletonEditShows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(lumarinCopyTree(fixture("singleton"), dir.path()));

    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForOutput(QStringLiteral("lumarin-style: main #008000"), s_startTimeoutMs));
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("theme/Style.qml")), redStyle(dir)));
    QVERIFY(client.waitForOutput(QStringLiteral("lumarin-style: main #ff0000"), s_reloadTimeoutMs));
}

void tst_LumarinReloadFidelity::singletonsAreMadeAgain_data()
{
    QTest::addColumn<Reload>("reload");
    QTest::newRow("file, then load") << FileThenLoad;
    QTest::newRow("clear the caches, then load") << ClearCacheThenLoad;
    QTest::newRow("rerun") << Rerun;
}

// Every reload makes the scene's singletons anew, from the current files (a rerun from the
// files it compiled); the application's own singleton, in use all the while, stays.
void tst_LumarinReloadFidelity::singletonsAreMadeAgain()
{
    QFETCH(Reload, reload);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(lumarinCopyTree(fixture("singleton"), dir.path()));

    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = QStringLiteral(QT_QMLSCENE);
    options.arguments = QStringList(fixture("singleton/app.qml"));
    QVERIFY(host.start(options));
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), dir.path());
    QVERIFY(client.connectToHost(host.port()));
    QVERIFY(waitForOutputAfter(&host, 0, QStringLiteral("lumarin-app: #008000"), s_startTimeoutMs));

    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(waitForOutputAfter(&host, 0, QStringLiteral("lumarin-style: main #008000")));

    const int from = host.output().size();
    QString expected = QStringLiteral("lumarin-style: main #ff0000");
    switch (reload) {
    case FileThenLoad:
        client.sendFile(virtualPath(QStringLiteral("theme/Style.qml")), redStyle(dir));
        client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
        break;
    case ClearCacheThenLoad:
        QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("theme/Style.qml")), redStyle(dir)));
        client.sendClearCache();
        client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
        break;
    case Rerun:
        client.sendRerun();
        expected = QStringLiteral("lumarin-style: main #008000");
        break;
    }
    QVERIFY(waitForOutputAfter(&host, from, expected));
    // The scene's first instance is gone; the application's own one, in use, is not.
    QVERIFY(waitForOutputAfter(&host, from, QStringLiteral("lumarin-style: created")));
    QCOMPARE(host.output().count(QStringLiteral("lumarin-style: created")), 3);
    QCOMPARE(host.output().count(QStringLiteral("lumarin-style: destroyed")), 1);
    QVERIFY2(!host.output().contains(QStringLiteral("TypeError")), qPrintable(host.output()));
}

QTEST_GUILESS_MAIN(tst_LumarinReloadFidelity)

#include "tst_lumarinreloadfidelity.moc"
