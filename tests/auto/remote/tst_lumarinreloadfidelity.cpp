// Reloads that show exactly what the client's files say: real hosts with the plugin, a real
// debug client or the real `lumarin` client, and temporary copies of small fixtures.
#include "lumarintestharness.h"

#include <QtCore/qcryptographichash.h>
#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qset.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qurl.h>
#include <QtTest/qtest.h>

#include <sys/stat.h>

namespace {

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
                        int timeoutMs = LumarinTestTimeout::EventMs)
{
    return lumarinWaitFor([&] { return host->output().indexOf(needle, from) >= 0; }, timeoutMs);
}

// The theme of a copy of the singleton fixture, turned from green to red.
QByteArray redStyle(const QTemporaryDir &dir)
{
    return lumarinReadFile(dir.filePath(QStringLiteral("theme/Style.qml")))
        .replace("#008000", "#ff0000");
}

// A scene whose one file says which value it holds.
QByteArray valueScene(const QString &value)
{
    return QStringLiteral(
               "import QtQuick 2.12\n\nItem {\n    property string value: \"%1\"\n"
               "    Component.onCompleted: console.log(\"lumarin-cache: \" + value)\n}\n")
        .arg(value)
        .toUtf8();
}

// Qt names a compilation in its disk cache after the source's path; it is written to a new
// file that replaces the old one, so a new inode or time means it was written again.
struct Compilation
{
    bool exists = false;
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const Compilation &other) const
    {
        return exists == other.exists && inode == other.inode && modifiedNs == other.modifiedNs;
    }
};

Compilation compilationOf(const QString &cacheHome, const QString &sourcePath)
{
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(sourcePath.toUtf8(), QCryptographicHash::Sha1).toHex() + ".qmlc");
    Compilation compilation;
    QDirIterator it(cacheHome, { name }, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return compilation;
    struct stat info;
    if (::stat(QFile::encodeName(it.next()).constData(), &info) != 0)
        return compilation;
    compilation.exists = true;
    compilation.inode = info.st_ino;
    compilation.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return compilation;
}

int compilationCount(const QString &cacheHome)
{
    int count = 0;
    QDirIterator it(cacheHome, { QStringLiteral("*.qmlc") }, QDir::Files,
                    QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace

class tst_LumarinReloadFidelity : public QObject
{
    Q_OBJECT
public:
    enum Reload { FileThenLoad, ClearCacheThenLoad, Rerun };
    Q_ENUM(Reload)

private Q_SLOTS:
    void singletonEditShows();
    void singletonsAreMadeAgain_data();
    void singletonsAreMadeAgain();
    void diskCacheFollowsTheContents_data();
    void diskCacheFollowsTheContents();
    void noRequestsThatAListingAnswers();
    void namesAListingLacksAreAskedFor_data();
    void namesAListingLacksAreAskedFor();
};

// As a user sees it: the real client watches a copy of the scene and the theme changes.
void tst_LumarinReloadFidelity::singletonEditShows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(lumarinCopyTree(fixture("singleton"), dir.path()));

    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForOutput(QStringLiteral("lumarin-style: main #008000"),
                                 LumarinTestTimeout::StartMs));
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("theme/Style.qml")), redStyle(dir)));
    QVERIFY(client.waitForOutput(QStringLiteral("lumarin-style: main #ff0000"),
                                 LumarinTestTimeout::EventMs));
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
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), dir.path());
    QVERIFY(lumarinStartConnected(host, client, options));
    QVERIFY(waitForOutputAfter(&host, 0, QStringLiteral("lumarin-app: #008000"),
                               LumarinTestTimeout::StartMs));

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

void tst_LumarinReloadFidelity::diskCacheFollowsTheContents_data()
{
    // Steps: "FILE=VALUE" pushes FILE holding VALUE and loads it; "restart" starts the app anew
    // on the same disk cache.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("an edit") << QStringList { "main.qml=aa", "main.qml=bb" };
    QTest::newRow("an edit reverted")
        << QStringList { "main.qml=aa", "main.qml=bb", "main.qml=aa" };
    QTest::newRow("the same bytes again") << QStringList { "main.qml=aa", "main.qml=aa" };
    // A time of save, or one in whole seconds, could not tell these apart.
    QTest::newRow("two edits of the same size")
        << QStringList { "main.qml=aa", "main.qml=ab", "main.qml=ba" };
    QTest::newRow("two edits within one second")
        << QStringList { "main.qml=aa", "main.qml=aaaa", "main.qml=aaaaaa" };
    QTest::newRow("the same file in two runs")
        << QStringList { "main.qml=aa", "restart", "main.qml=aa", "main.qml=bb" };
    QTest::newRow("two files with the same contents")
        << QStringList { "main.qml=aa", "copy.qml=aa", "copy.qml=bb", "main.qml=aa" };
}

// Qt's QML disk cache on, as in any app: every load shows the bytes it was given, and a file's
// compilation is written again exactly when its bytes differ from the ones compiled last.
void tst_LumarinReloadFidelity::diskCacheFollowsTheContents()
{
    QFETCH(QStringList, steps);
    QTemporaryDir cache;
    QTemporaryDir scene;
    QVERIFY(cache.isValid() && scene.isValid());
    QLumarinTestHost::Options options;
    options.environment = QStringList(QStringLiteral("XDG_CACHE_HOME=") + cache.path());

    QScopedPointer<QLumarinTestHost> host;
    QScopedPointer<QLumarinTestClient> client;
    const auto startApp = [&] {
        client.reset();
        host.reset(new QLumarinTestHost);
        client.reset(new QLumarinTestClient);
        client->serve(QLumarinTestClient::virtualRoot(), scene.path());
        if (!lumarinStartConnected(*host, *client, options))
            return false;
        // The first pushed document is loaded at once: let that be one of no interest.
        client->sendFile(virtualPath(QStringLiteral("start.qml")),
                         valueScene(QStringLiteral("start")));
        return waitForOutputAfter(host.data(), 0, QStringLiteral("lumarin-cache: start"));
    };
    QVERIFY(startApp());

    QSet<QString> seen;
    QHash<QString, QString> lastLoaded;
    for (const QString &step : qAsConst(steps)) {
        if (step == QLatin1String("restart")) {
            QVERIFY(startApp());
            continue;
        }
        const QString file = step.section(QLatin1Char('='), 0, 0);
        const QString value = step.section(QLatin1Char('='), 1);
        const Compilation before = compilationOf(cache.path(), virtualPath(file));
        const int from = host->output().size();
        QVERIFY(lumarinWriteFile(scene.filePath(file), valueScene(value)));
        client->sendFile(virtualPath(file), valueScene(value));
        client->sendLoad(virtualUrl(file));
        QVERIFY2(waitForOutputAfter(host.data(), from, QStringLiteral("lumarin-cache: ") + value),
                 qPrintable(step));

        const Compilation after = compilationOf(cache.path(), virtualPath(file));
        QVERIFY2(after.exists, qPrintable(step));
        // Bytes never seen before are compiled and written; the bytes of the last load are not.
        // (Bytes seen earlier in the same run may come from the engine's memory.)
        const bool written = !(after == before);
        if (!seen.contains(step))
            QVERIFY2(written, qPrintable(step + QStringLiteral(": not compiled")));
        if (lastLoaded.value(file) == value)
            QVERIFY2(!written, qPrintable(step + QStringLiteral(": compiled again")));
        seen.insert(step);
        lastLoaded.insert(file, value);
    }
    QCOMPARE(compilationCount(cache.path()), lastLoaded.size() + 1);
}

// The app asks for many names that are not there (file selectors, qmldirs, Qt.ui.qml); once the
// client has listed a folder, nothing in it that the listing lacks is asked for again, when the
// client says that its listings are complete.
void tst_LumarinReloadFidelity::noRequestsThatAListingAnswers()
{
    const QString scene = fixture("scene");
    QLumarinTestHost host;
    QLumarinTestClient client;
    client.serve(QLumarinTestClient::virtualRoot(), scene);
    QVERIFY(lumarinStartConnected(host, client));
    client.sendSubscribe(QLumarinProtocol::CompleteListings);
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("lumarin-scene: later image 11x3"),
                               LumarinTestTimeout::StartMs));

    const QString root = QLumarinTestClient::virtualRoot();
    QSet<QString> listed;
    const QStringList requested = client.requestedPaths();
    qInfo("%d requests", int(requested.size()));
    for (const QString &path : requested) {
        if (!path.startsWith(root + QLatin1Char('/')) && path != root)
            continue;
        const QString local = scene + path.mid(root.size());
        for (QString folder = path.section(QLatin1Char('/'), 0, -2); folder.size() >= root.size();
             folder = folder.section(QLatin1Char('/'), 0, -2)) {
            if (!listed.contains(folder))
                continue;
            const QString child = path.left(path.indexOf(QLatin1Char('/'), folder.size() + 1));
            QVERIFY2(QFileInfo::exists(scene + child.mid(root.size())),
                     qPrintable(path + QStringLiteral(" asked after ") + folder
                                + QStringLiteral(" was listed")));
            break;
        }
        if (QFileInfo(local).isDir())
            listed.insert(path);
    }
}

void tst_LumarinReloadFidelity::namesAListingLacksAreAskedFor_data()
{
    QTest::addColumn<int>("subscription"); // -1: no Subscribe at all
    QTest::addColumn<bool>("served");
    QTest::newRow("never subscribed") << -1 << true;
    QTest::newRow("subscribed to everything but complete listings")
        << int(QLumarinProtocol::ConsoleMessages | QLumarinProtocol::SceneShownReports
               | QLumarinProtocol::KeepState)
        << true;
    QTest::newRow("complete listings") << int(QLumarinProtocol::CompleteListings) << false;
}

// A client may serve a name that its listing of the folder left out (a file it generates when
// asked, a second folder mapped below the first): only one that says its listings are complete
// goes without the Request for it.
void tst_LumarinReloadFidelity::namesAListingLacksAreAskedFor()
{
    QFETCH(int, subscription);
    QFETCH(bool, served);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(lumarinWriteFile(
        dir.filePath(QStringLiteral("main.qml")),
        "import QtQuick 2.12\n\nItem {\n    Loader {\n        source: \"Generated.qml\"\n"
        "        onStatusChanged: console.log(\"lumarin-generated: \" + (status === Loader.Ready"
        " ? item.objectName : \"missing\"))\n    }\n}\n"));
    const QString generated = virtualPath(QStringLiteral("Generated.qml"));

    QLumarinTestHost host;
    QLumarinTestClient client;
    connect(
        &client, &QLumarinTestClient::requestArrived, this,
        [&](const QString &path) {
            if (path == generated)
                lumarinWriteFile(dir.filePath(QStringLiteral("Generated.qml")),
                                 "import QtQuick 2.12\nItem { objectName: \"made\" }\n");
        },
        Qt::DirectConnection);
    client.serve(QLumarinTestClient::virtualRoot(), dir.path());
    QVERIFY(lumarinStartConnected(host, client));
    if (subscription >= 0)
        client.sendSubscribe(quint32(subscription));
    client.sendLoad(virtualUrl(QStringLiteral("main.qml")));
    QVERIFY(host.waitForOutput(QStringLiteral("lumarin-generated: "), LumarinTestTimeout::StartMs));

    // The app listed the folder before it opened the file, so the listing did not name it.
    const QStringList requested = client.requestedPaths();
    QVERIFY(requested.contains(QLumarinTestClient::virtualRoot()));
    QCOMPARE(requested.contains(generated), served);
    QVERIFY2(host.output().contains(served ? QStringLiteral("lumarin-generated: made")
                                           : QStringLiteral("lumarin-generated: missing")),
             qPrintable(host.output()));
}

QTEST_GUILESS_MAIN(tst_LumarinReloadFidelity)

#include "tst_lumarinreloadfidelity.moc"
