#include <lumarintestharness.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

// A reload compiles only what a save changed, and shows what a fresh start of the same files
// shows: the real `lumarin` with a real host, the QML disk cache on, for every kind of change.
// The scene (scene/main.qml) prints what each of its parts shows; each row saves files of a
// copy, waits for the reload, and compares it with a new run started on a second copy that
// had the same saves.
class tst_LumarinReload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void showsWhatAFreshStartShows_data();
    void showsWhatAFreshStartShows();
    void verboseOutputSaysThePath();
};

namespace {

// One file of a save: `before` replaced by `after` in it; the whole file when `before` is
// null; the file removed when `after` is null.
struct Change
{
    QString path;
    QByteArray before;
    QByteArray after;
};
using Save = QVector<Change>;

Change edit(const QString &path, const QByteArray &before, const QByteArray &after)
{
    return { path, before, after };
}

Change write(const QString &path, const QByteArray &contents)
{
    return { path, QByteArray(), contents };
}

Change remove(const QString &path)
{
    return { path, QByteArray(), QByteArray() };
}

bool apply(const QString &root, const Save &save)
{
    for (const Change &change : save) {
        const QString path = root + QLatin1Char('/') + change.path;
        if (change.after.isNull()) {
            if (!QFile::remove(path))
                return false;
            continue;
        }
        QByteArray contents = change.after;
        if (!change.before.isNull()) {
            contents = lumarinReadFile(path);
            if (!contents.contains(change.before))
                return false;
            contents.replace(change.before, change.after);
        }
        if (!lumarinWriteFile(path, contents))
            return false;
    }
    return true;
}

// What the app showed after a point in a run: whether its last scene came up, what it printed
// and the errors on the way, with the copy's folder taken out; and what the load compiled.
struct Outcome
{
    bool reported = false;
    bool ok = false;
    QString state;
    QStringList errors;
    QString path;

    bool operator==(const Outcome &other) const
    {
        return reported == other.reported && ok == other.ok && state == other.state
            && errors == other.errors;
    }
};

QString describe(const Outcome &outcome)
{
    return QStringLiteral("%1 %2 [%3] %4")
        .arg(outcome.ok ? QStringLiteral("ok") : QStringLiteral("failed"), outcome.state,
             outcome.errors.join(QLatin1String(" | ")), outcome.path);
}

// QCOMPARE's text of an outcome (QTest frees it).
char *toString(const Outcome &outcome)
{
    return QTest::toString(describe(outcome));
}

const QString s_statePrefix = QStringLiteral("qml: state ");

Outcome outcomeOf(const QLumarinTestClientProcess &client, int fromEvent, const QString &root)
{
    Outcome outcome;
    QString state;
    QStringList errors;
    const QList<QJsonObject> events = client.events();
    const QString folder = QDir(root).canonicalPath();
    const auto local = [&](QString text) {
        return text.replace(folder, QLatin1String("<copy>")).replace(root, QLatin1String("<copy>"));
    };
    for (int i = fromEvent; i < events.size(); ++i) {
        const QJsonObject &event = events.at(i);
        const QString name = event.value(QLatin1String("event")).toString();
        const QString text = event.value(QLatin1String("text")).toString();
        if (name == QLatin1String("output") && text.startsWith(s_statePrefix)) {
            state = text.mid(s_statePrefix.size());
        } else if (name == QLatin1String("error")
                   && event.value(QLatin1String("source")).toString() != QLatin1String("syntax")) {
            // (The client's own check may catch a file half written.)
            errors.append(local(event.value(QLatin1String("message")).toString()));
        } else if (name == QLatin1String("reloaded")) {
            outcome.reported = true;
            outcome.ok = event.value(QLatin1String("ok")).toBool();
            // The widest of the reloads since: a save the watcher took in two parts may have
            // compiled everything for one of them.
            const QString path = event.value(QLatin1String("path")).toString();
            if (outcome.path != QLatin1String("full"))
                outcome.path = path;
            outcome.state = outcome.ok ? state : QString();
            outcome.errors = errors;
            state.clear();
            errors.clear();
        }
    }
    return outcome;
}

int reloadCount(const QLumarinTestClientProcess &client)
{
    int count = 0;
    for (const QJsonObject &event : client.events())
        count += event.value(QLatin1String("event")).toString() == QLatin1String("reloaded");
    return count;
}

bool start(QLumarinTestClientProcess *client, const QString &root)
{
    return client->start({ QStringLiteral("run"), QStringLiteral("--json"),
                           root + QStringLiteral("/main.qml") })
        && lumarinWaitFor([&] { return reloadCount(*client) >= 1; }, LumarinTestTimeout::StartMs);
}

} // namespace

Q_DECLARE_METATYPE(Save)

void tst_LumarinReload::initTestCase()
{
    // Qt's own switch: the rows are about the units the app keeps on its disk.
    qunsetenv("QML_DISABLE_DISK_CACHE");
}

void tst_LumarinReload::showsWhatAFreshStartShows_data()
{
    QTest::addColumn<Save>("before"); // saved before the first run
    QTest::addColumn<QVector<Save>>("saves"); // each followed by its reload
    QTest::addColumn<QString>("path"); // what the last reload compiles

    const QString partial = QStringLiteral("partial");
    const QString full = QStringLiteral("full");
    const Save leafTwo { edit(QStringLiteral("parts/Leaf.qml"), "leaf 1", "leaf 2") };

    // The library stays compiled here, and its instance starts afresh all the same.
    QTest::newRow("a leaf edit") << Save() << QVector<Save> { leafTwo } << partial;
    QTest::newRow("a file many import")
        << Save()
        << QVector<Save> { { edit(QStringLiteral("parts/Shared.qml"), "shared 1", "shared 2") } }
        << partial;
    QTest::newRow(".pragma library script")
        << Save()
        << QVector<Save> { { edit(QStringLiteral("library.js"), "library 1", "library 2") } }
        << partial;
    QTest::newRow("plain script") << Save()
                                  << QVector<Save> { { edit(QStringLiteral("logic.js"), "logic 1",
                                                            "logic 2") } }
                                  << partial;
    QTest::newRow("qmldir: a new type")
        << Save()
        << QVector<Save> { { write(QStringLiteral("mod/Extra.qml"),
                                   "import QtQuick 2.15\nText { text: \"extra 1\" }\n"),
                             edit(QStringLiteral("mod/qmldir"), "Thing 1.0 Thing.qml\n",
                                  "Thing 1.0 Thing.qml\nExtra 1.0 Extra.qml\n"),
                             edit(QStringLiteral("main.qml"), "    Thing {", "    Extra {") } }
        << full;
    QTest::newRow("qmldir: a singleton line")
        << Save()
        << QVector<Save> { { write(QStringLiteral("mod/Theme2.qml"),
                                   "pragma Singleton\nimport QtQuick 2.15\n"
                                   "QtObject { property string value: \"theme 2\" }\n"),
                             edit(QStringLiteral("mod/qmldir"), "Theme.qml", "Theme2.qml") } }
        << full;
    QTest::newRow("a singleton edit")
        << Save()
        << QVector<Save> { { edit(QStringLiteral("mod/Theme.qml"), "theme 1", "theme 2") } }
        << full;
    QTest::newRow("a new file through the folder's implicit import")
        << Save()
        << QVector<Save> { { write(QStringLiteral("Fresh.qml"),
                                   "import QtQuick 2.15\nText { text: \"fresh 1\" }\n"),
                             edit(QStringLiteral("main.qml"), "    Thing {", "    Fresh {") } }
        << partial;
    QTest::newRow("a deleted file")
        << Save() << QVector<Save> { { remove(QStringLiteral("parts/Leaf.qml")) } } << partial;
    QTest::newRow("a file whose imports change")
        << Save()
        << QVector<Save> { { edit(QStringLiteral("parts/Leaf.qml"), "import QtQuick 2.15\n",
                                  "import QtQuick 2.15\nimport \"../mod\"\n"),
                             edit(QStringLiteral("parts/Leaf.qml"), "text: \"leaf 1\"",
                                  "text: \"leaf 1, \" + Theme.value + \", \" + thing.text\n"
                                  "    Thing { id: thing }") } }
        << partial;
    QTest::newRow("back to an earlier content")
        << Save()
        << QVector<Save> { leafTwo, { edit(QStringLiteral("parts/Leaf.qml"), "leaf 2", "leaf 1") } }
        << partial;
    QTest::newRow("a Loader's source")
        << Save() << QVector<Save> { { edit(QStringLiteral("Page.qml"), "page 1", "page 2") } }
        << partial;
#if QT_VERSION_MAJOR >= 6
    QTest::newRow("an inline component")
        << Save { write(QStringLiteral("Badges.qml"),
                        "import QtQuick 2.15\nItem {\n    component Badge: Text { text: \"badge "
                        "1\" }\n}\n"),
                  edit(QStringLiteral("main.qml"), "    Thing {", "    Badges.Badge {") }
        << QVector<Save> { { edit(QStringLiteral("Badges.qml"), "badge 1", "badge 2") } }
        << partial;
#endif
}

void tst_LumarinReload::showsWhatAFreshStartShows()
{
    QFETCH(Save, before);
    QFETCH(QVector<Save>, saves);
    QFETCH(QString, path);

    QTemporaryDir reloaded;
    QTemporaryDir fresh;
    for (const QTemporaryDir *dir : { &reloaded, &fresh }) {
        QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/scene"), dir->path()));
        QVERIFY(apply(dir->path(), before));
    }

    QLumarinTestClientProcess client;
    QVERIFY(start(&client, reloaded.path()));
    QVERIFY2(outcomeOf(client, 0, reloaded.path()).ok,
             qPrintable(describe(outcomeOf(client, 0, reloaded.path()))));
    int from = 0;
    for (const Save &save : saves) {
        from = client.events().size();
        const int reloads = reloadCount(client);
        QVERIFY(apply(reloaded.path(), save));
        QVERIFY(apply(fresh.path(), save));
        QVERIFY2(lumarinWaitFor([&] { return reloadCount(client) > reloads; },
                                LumarinTestTimeout::EventMs),
                 "no reload after the save");
    }

    QLumarinTestClientProcess freshClient;
    QVERIFY(start(&freshClient, fresh.path()));
    const Outcome expected = outcomeOf(freshClient, 0, fresh.path());
    QVERIFY(expected.reported);

    // A save the watcher took in two parts ends with the reload of its last one.
    Outcome outcome;
    lumarinWaitFor(
        [&] {
            outcome = outcomeOf(client, from, reloaded.path());
            return outcome == expected;
        },
        LumarinTestTimeout::EventMs);
    QCOMPARE(outcome, expected);
    QCOMPARE(outcome.path, path);
}

void tst_LumarinReload::verboseOutputSaysThePath()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/scene"), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start(
        { QStringLiteral("run"), QStringLiteral("-v"), dir.filePath(QStringLiteral("main.qml")) }));
    // The first load compiles everything; a leaf edit only what it touches.
    QVERIFY(client.waitForOutput(QStringLiteral("lumarin: reload path: full"),
                                 LumarinTestTimeout::StartMs));
    QVERIFY(apply(dir.path(), { edit(QStringLiteral("parts/Leaf.qml"), "leaf 1", "leaf 2") }));
    QVERIFY(client.waitForOutput(QStringLiteral("lumarin: reload path: partial")));
    // A rerun compiles nothing.
    client.writeLine("r");
    QVERIFY(client.waitForOutput(QStringLiteral("lumarin: reload path: none")));
}

QTEST_GUILESS_MAIN(tst_LumarinReload)

#include "tst_lumarinreload.moc"
