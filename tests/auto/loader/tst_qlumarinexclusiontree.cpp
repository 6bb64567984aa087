/*
 * Checks a tree of excluded paths with a table of hand-picked cases and with seeded random
 * operations compared to a reference implementation. A stored path covers itself and whatever
 * follows it after a '/', while admitting a path takes out the stored paths that are character
 * prefixes of it. The table pins down these rules, the random run looks for sequences that break
 * them, and the last test shows that insertion order and repeats do not matter. Each test builds
 * its own trees, so no state is shared.
 */
#include "loader/qlumarinexclusiontree.h"
#include "qlumarinreferenceexclusions.h"

#include <QtCore/qrandom.h>
#include <QtCore/qset.h>
#include <QtTest/qtest.h>

#include <algorithm>
#include <vector>

class tst_QLumarinExclusionTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void query_data();
    void query();
    void randomOperationsMatchReference();
    void answersDoNotDependOnInsertionOrder();
};

void tst_QLumarinExclusionTree::query_data()
{
    // A row applies its exclusions first and its admissions afterwards; the random test covers
    // mixed orders.
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QStringList>("admitted");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");

    const QStringList none;
    const QStringList etc { QStringLiteral("/etc") };
    const QStringList usrLib { QStringLiteral("/usr"), QStringLiteral("/usr/lib") };

    QTest::newRow("empty tree") << none << none << "/a" << false;
    // The empty path counts as excluded even when nothing is stored. Excluding it must not spread
    // to "/a", and admitting it takes nothing out.
    QTest::newRow("empty path, empty tree") << none << none << "" << true;
    QTest::newRow("empty path, filled tree") << etc << none << "" << true;
    QTest::newRow("excluding the empty path") << QStringList { QString() } << none << "/a" << false;
    QTest::newRow("admitting the empty path") << etc << QStringList { QString() } << "/etc" << true;

    QTest::newRow("/etc itself") << etc << none << "/etc" << true;
    QTest::newRow("/etc/") << etc << none << "/etc/" << true;
    QTest::newRow("/etc/passwd") << etc << none << "/etc/passwd" << true;
    // The characters of "/etc" match, but the next one is 'e' and neither '/' nor the end.
    QTest::newRow("/etcetera") << etc << none << "/etcetera" << false;
    QTest::newRow("/et") << etc << none << "/et" << false;
    QTest::newRow("/ETC") << etc << none << "/ETC" << false;
    QTest::newRow("relative etc") << etc << none << "etc" << false;

    const QStringList gradient { QStringLiteral(":/qgradient") };
    QTest::newRow(":/qgradient/a") << gradient << none << ":/qgradient/a" << true;
    QTest::newRow(":/qgradientx") << gradient << none << ":/qgradientx" << false;

    QTest::newRow("/usr/libx through /usr") << usrLib << none << "/usr/libx" << true;

    // Stored paths are not normalised. After "/a/" the next character must again be '/', which
    // "/a//x" has and "/a/x" lacks.
    const QStringList trailing { QStringLiteral("/a/") };
    QTest::newRow("trailing slash: /a/") << trailing << none << "/a/" << true;
    QTest::newRow("trailing slash: /a//x") << trailing << none << "/a//x" << true;
    QTest::newRow("trailing slash: /a") << trailing << none << "/a" << false;
    QTest::newRow("trailing slash: /a/x") << trailing << none << "/a/x" << false;

    // By the same rule, excluding "/" does not exclude the whole file system.
    const QStringList root { QStringLiteral("/") };
    QTest::newRow("root: /") << root << none << "/" << true;
    QTest::newRow("root: //x") << root << none << "//x" << true;
    QTest::newRow("root: /x") << root << none << "/x" << false;

    // Admitting /usr/tests drops /usr, which covered it, and so frees /usr/bin as well; /usr/lib
    // is no prefix of it and stays.
    const QStringList usrTests { QStringLiteral("/usr/tests") };
    QTest::newRow("admit /usr/tests: /usr") << usrLib << usrTests << "/usr" << false;
    QTest::newRow("admit /usr/tests: /usr/bin") << usrLib << usrTests << "/usr/bin" << false;
    QTest::newRow("admit /usr/tests: /usr/lib") << usrLib << usrTests << "/usr/lib/x" << true;

    // Admission compares characters without the '/' rule: "/etc" is dropped although it did not
    // cover "/etcetera/x".
    QTest::newRow("admit a character prefix")
        << etc << QStringList { QStringLiteral("/etcetera/x") } << "/etc" << false;
    // Admission works towards shorter paths only, so what is stored below the admitted path
    // remains.
    QTest::newRow("admit /usr keeps /usr/lib")
        << usrLib << QStringList { QStringLiteral("/usr") } << "/usr/lib" << true;
    QTest::newRow("admit /usr frees /usr/bin")
        << usrLib << QStringList { QStringLiteral("/usr") } << "/usr/bin" << false;

    // The longer path goes in first, so the shorter one has to find its place above an existing
    // entry. Admitting /a/b/c then drops both, as both are prefixes of it.
    const QStringList nested { QStringLiteral("/a/b"), QStringLiteral("/a") };
    QTest::newRow("/a/b then /a: /a/x") << nested << none << "/a/x" << true;
    QTest::newRow("/a/b then /a, admit /a/b/c: /a")
        << nested << QStringList { QStringLiteral("/a/b/c") } << "/a" << false;
    QTest::newRow("/a/b then /a, admit /a/b/c: /a/b")
        << nested << QStringList { QStringLiteral("/a/b/c") } << "/a/b" << false;

    QTest::newRow("stored twice") << QStringList { QStringLiteral("/x"), QStringLiteral("/x") }
                                  << none << "/x/y" << true;
    QTest::newRow("split below a stored path")
        << QStringList { QStringLiteral("/abc/def"), QStringLiteral("/abc/dx") } << none
        << "/abc/def/g" << true;
    // The two stored paths part after "/abc/d". That shared piece was not excluded itself and must
    // not answer as if it had been.
    QTest::newRow("split node is not stored")
        << QStringList { QStringLiteral("/abc/def"), QStringLiteral("/abc/dx") } << none << "/abc/d"
        << false;
}

void tst_QLumarinExclusionTree::query()
{
    QFETCH(QStringList, excluded);
    QFETCH(QStringList, admitted);
    QFETCH(QString, path);
    QFETCH(bool, expected);

    QLumarinExclusionTree tree;
    for (const QString &p : excluded)
        tree.exclude(p);
    for (const QString &p : admitted)
        tree.admit(p);
    QCOMPARE(tree.isExcluded(path), expected);
}

// Short paths over a tiny alphabet make prefixes, splits and '/' boundaries collide often.
static QString randomPath(QRandomGenerator &random)
{
    static const char alphabet[] = { 'a', 'b', '/', 'c' };
    // Lengths run from 0 to 6, so the empty path turns up as well.
    const int length = random.bounded(7);
    QString path;
    for (int i = 0; i < length; ++i)
        path += QLatin1Char(alphabet[random.bounded(4)]);
    return path;
}

void tst_QLumarinExclusionTree::randomOperationsMatchReference()
{
    // With a fixed seed, a failing step comes back under the same number in the next run.
    QRandomGenerator random(20261220);
    QLumarinExclusionTree tree;
    QLumarinReferenceExclusions reference;
    for (int step = 0; step < 6000; ++step) {
        const QString path = randomPath(random);
        // About one admission for two exclusions, so that entries are removed while the tree still
        // stays filled.
        if (random.bounded(3) == 0) {
            tree.admit(path);
            reference.admit(path);
        } else {
            tree.exclude(path);
            reference.exclude(path);
        }
        // About half of the queries extend the path just used, possibly by nothing, and so land
        // where the tree has just changed.
        for (int q = 0; q < 8; ++q) {
            const QString query
                = random.bounded(2) ? randomPath(random) : path + randomPath(random);
            if (tree.isExcluded(query) != reference.isExcluded(query))
                QFAIL(qPrintable(
                    QStringLiteral("step %1: \"%2\" should be %3")
                        .arg(step)
                        .arg(query)
                        .arg(reference.isExcluded(query) ? "excluded" : "not excluded")));
        }
    }
    // Random queries can miss a stored path, so the ones the reference still holds are checked one
    // by one at the end.
    for (const QString &stored : reference.stored())
        QVERIFY2(tree.isExcluded(stored), qPrintable(stored));
}

void tst_QLumarinExclusionTree::answersDoNotDependOnInsertionOrder()
{
    QRandomGenerator random(42);
    std::vector<QString> paths;
    for (int i = 0; i < 60; ++i)
        paths.push_back(randomPath(random));
    // Duplicates on purpose: storing twice must not change anything either.
    paths.insert(paths.end(), paths.begin(), paths.begin() + 10);

    // Short random paths repeat often; the set keeps one of each.
    QSet<QString> queries;
    for (int i = 0; i < 3000; ++i)
        queries.insert(randomPath(random));

    QLumarinExclusionTree first;
    for (const QString &p : paths)
        first.exclude(p);
    for (int round = 0; round < 5; ++round) {
        // Each round shuffles the previous order further, and the answers must still equal those
        // of the tree built in the original order.
        std::shuffle(paths.begin(), paths.end(), random);
        QLumarinExclusionTree shuffled;
        for (const QString &p : paths)
            shuffled.exclude(p);
        for (const QString &query : qAsConst(queries))
            QVERIFY2(first.isExcluded(query) == shuffled.isExcluded(query), qPrintable(query));
    }
}

// The tree works on strings alone, so the tests run without an application object.
QTEST_APPLESS_MAIN(tst_QLumarinExclusionTree)

#include "tst_qlumarinexclusiontree.moc"
