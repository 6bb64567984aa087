/*
 * Checks the decision that turns a set of changes into either a partial reload, with the exact set
 * of files to drop, or a full one with a reason. It runs on hand-built records rather than a real
 * engine, so the outcome depends only on the dependency lists written here. The first table gives
 * every row the same seven-file graph and varies the changes; the second builds graphs of
 * different sizes to show where a partial reload gives way to a full one. Splitting a path into
 * its folder is tested on its own.
 */
#include "scene/qlumarinreloadscope.h"

#include <QtTest/qtest.h>

// What a reload compiles anew for a set of changes, on a small graph of compiled files:
//   /s/main.qml uses /s/parts/Leaf.qml, /s/parts/Shared.qml and /s/logic.js, and imports the
//   folder /s/mod by path; Leaf uses Shared; /s/logic.js imports /s/util.js; /s/Page.qml uses
//   nothing; /s/mod/Theme.qml is a singleton.
class tst_QLumarinReloadScope : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decide_data();
    void decide();
    void largeScene_data();
    void largeScene();
    void folderOf();
};

using CompiledFile = QLumarinQtPrivate::CompiledFile;

namespace {

// The record counts as completely compiled unless a test clears that flag later. `uses` holds
// direct uses only; users further up have to be found by following the records.
CompiledFile compiled(const QString &path, const QStringList &uses,
                      const QStringList &folders = QStringList(), bool script = false)
{
    CompiledFile file;
    file.path = path;
    file.script = script;
    file.complete = true;
    file.uses = uses;
    file.importedFolders = folders;
    return file;
}

// The order matters: decide() picks Page.qml by its index, 3, to mark it incomplete.
QVector<CompiledFile> scene()
{
    return {
        compiled(QStringLiteral("/s/main.qml"),
                 { QStringLiteral("/s/parts/Leaf.qml"), QStringLiteral("/s/parts/Shared.qml"),
                   QStringLiteral("/s/logic.js") },
                 { QStringLiteral("/s/mod") }),
        compiled(QStringLiteral("/s/parts/Leaf.qml"), { QStringLiteral("/s/parts/Shared.qml") }),
        compiled(QStringLiteral("/s/parts/Shared.qml"), {}),
        compiled(QStringLiteral("/s/Page.qml"), {}),
        compiled(QStringLiteral("/s/mod/Theme.qml"), {}),
        compiled(QStringLiteral("/s/logic.js"), { QStringLiteral("/s/util.js") }, {}, true),
        compiled(QStringLiteral("/s/util.js"), {}, {}, true),
    };
}

// Comparing as sets keeps the order in which files are dropped out of the tests, and a file
// reached by two routes counts once.
QSet<QString> paths(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace

void tst_QLumarinReloadScope::decide_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<bool>("incomplete"); // Page.qml did not compile
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QStringList>("drop");

    const QString main = QStringLiteral("/s/main.qml");
    const QString leaf = QStringLiteral("/s/parts/Leaf.qml");
    const QString shared = QStringLiteral("/s/parts/Shared.qml");
    const QString logic = QStringLiteral("/s/logic.js");
    const QString util = QStringLiteral("/s/util.js");
    const QString page = QStringLiteral("/s/Page.qml");

    QTest::newRow("a leaf: it and what uses it") << QStringList { leaf } << QStringList() << false
                                                 << false << true << QStringList { leaf, main };
    QTest::newRow("a file used twice, directly and through another")
        << QStringList { shared } << QStringList() << false << false << true
        << QStringList { shared, leaf, main };
    // Two steps up: util.js is used by logic.js, which main.qml uses.
    QTest::newRow("a script a script imports")
        << QStringList { util } << QStringList() << false << false << true
        << QStringList { util, logic, main };
    // An empty drop set with `partial` true means that nothing compiled is stale; in the rows
    // where `partial` is false the set is empty too, so only the flag tells the two apart.
    QTest::newRow("a file nothing compiled")
        << QStringList { QStringLiteral("/s/New.qml") } << QStringList() << false << false << true
        << QStringList();
    QTest::newRow("a folder's names: its files and what uses them")
        << QStringList() << QStringList { QStringLiteral("/s/parts") } << false << false << true
        << QStringList { leaf, shared, main };
    // Unlike /s/parts above, this folder is in main.qml's `importedFolders`, and that alone makes
    // the reload a full one.
    QTest::newRow("a folder imported by path")
        << QStringList() << QStringList { QStringLiteral("/s/mod") } << false << false << false
        << QStringList();
    // Only files directly in /s count: Leaf.qml and Shared.qml in /s/parts stay, as does Theme.qml
    // in /s/mod, since none of them uses a file of /s.
    QTest::newRow("the top folder")
        << QStringList() << QStringList { QStringLiteral("/s") } << false << false << true
        << QStringList { main, page, logic, util };
    QTest::newRow("a qmldir") << QStringList { QStringLiteral("/s/mod/qmldir") } << QStringList()
                              << false << false << false << QStringList();
    // No record lists Theme.qml among its uses, so following uses would find no file that depends
    // on it. The singleton set that decide() passes in is what tells it from an ordinary file.
    QTest::newRow("a singleton") << QStringList { QStringLiteral("/s/mod/Theme.qml") }
                                 << QStringList() << false << false << false << QStringList();
    QTest::newRow("caches cleared")
        << QStringList() << QStringList() << true << false << false << QStringList();
    QTest::newRow("a file that did not compile, though unchanged")
        << QStringList { leaf } << QStringList() << false << true << false << QStringList();
}

void tst_QLumarinReloadScope::decide()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, everything);
    QFETCH(bool, incomplete);
    QFETCH(bool, partial);
    QFETCH(QStringList, drop);

    QVector<CompiledFile> compiledFiles = scene();
    // Page.qml neither uses the changed leaf nor is used by anything, so one incomplete file
    // anywhere in the graph is enough to rule out a partial reload.
    if (incomplete)
        compiledFiles[3].complete = false;
    const QLumarinReloadScope::Changes changes { paths(files), paths(folders), everything };
    const QLumarinReloadScope::Decision decision = QLumarinReloadScope::decide(
        compiledFiles, changes, { QStringLiteral("/s/mod/Theme.qml") });
    QCOMPARE(decision.partial, partial);
    QCOMPARE(decision.drop, paths(drop));
    // A reason is given exactly when the reload is full.
    QCOMPARE(decision.reason.isEmpty(), partial);
}

void tst_QLumarinReloadScope::largeScene_data()
{
    QTest::addColumn<int>("parts"); // each used by main.qml and by Shared.qml
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("partial");

    const int large = QLumarinReloadScope::s_largeScene;
    QTest::newRow("a leaf of a large scene") << large << QStringLiteral("/s/P7.qml") << true;
    QTest::newRow("what most of a large scene uses")
        << large << QStringLiteral("/s/Shared.qml") << false;
    // Shared.qml reaches all 12 files here (itself, 10 parts and main.qml), yet the reload stays
    // partial: the share of files affected counts only once the scene is large.
    QTest::newRow("what all of a small scene uses")
        << 10 << QStringLiteral("/s/Shared.qml") << true;
}

// Builds a graph of `parts` + 2 files: each part uses Shared.qml, and main.qml uses each part. A
// change to P7.qml therefore reaches 2 files, while one to Shared.qml reaches them all.
void tst_QLumarinReloadScope::largeScene()
{
    QFETCH(int, parts);
    QFETCH(QString, changed);
    QFETCH(bool, partial);

    QVector<CompiledFile> files { compiled(QStringLiteral("/s/Shared.qml"), {}) };
    QStringList all;
    for (int i = 0; i < parts; ++i) {
        all.append(QStringLiteral("/s/P%1.qml").arg(i));
        files.append(compiled(all.last(), { QStringLiteral("/s/Shared.qml") }));
    }
    files.append(compiled(QStringLiteral("/s/main.qml"), all));
    const QLumarinReloadScope::Decision decision
        = QLumarinReloadScope::decide(files, { { changed }, {}, false }, {});
    QCOMPARE(decision.partial, partial);
    QCOMPARE(decision.reason.isEmpty(), partial);
    // The drop set is compared for the leaf row alone; the Shared.qml rows check just the choice
    // between partial and full.
    if (partial && changed.endsWith(QLatin1String("P7.qml")))
        QCOMPARE(decision.drop, paths({ changed, QStringLiteral("/s/main.qml") }));
}

void tst_QLumarinReloadScope::folderOf()
{
    QCOMPARE(QLumarinReloadScope::folderOf(QStringLiteral("/a/b.qml")), QStringLiteral("/a"));
    // At a root the slash stays, for plain paths and for resource paths starting with ":/";
    // anywhere deeper the folder has no trailing slash.
    QCOMPARE(QLumarinReloadScope::folderOf(QStringLiteral("/b.qml")), QStringLiteral("/"));
    QCOMPARE(QLumarinReloadScope::folderOf(QStringLiteral(":/b.qml")), QStringLiteral(":/"));
    QCOMPARE(QLumarinReloadScope::folderOf(QStringLiteral(":/a/b.qml")), QStringLiteral(":/a"));
}

// No application object is needed, as the tests only call static functions on plain data.
QTEST_APPLESS_MAIN(tst_QLumarinReloadScope)

#include "tst_qlumarinreloadscope.moc"
