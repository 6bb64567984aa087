/*
 * Checks what a project file turns into once loaded, and how its folder mappings translate paths
 * between an app and the local disk. The loading tests write JSON into one temporary folder, load
 * it and compare the getters or the error string; the path map test builds its map by hand
 * instead. The folder is set up before the first test and shared by all of them, and each write
 * replaces the previous file, so a test has to load its text before the next one is written.
 */
#include "qlumarinprojectfile.h"

#include <QtCore/qdir.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

class tst_QLumarinProjectFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsEveryKey();
    void malformed_data();
    void malformed();
    void pathMap_data();
    void pathMap();
    void resourceRootSpellings_data();
    void resourceRootSpellings();

private:
    QString write(const QByteArray &contents);
    // Shared by all the slots, which build their expected paths from its path(). The folder is
    // deleted together with the test object.
    QTemporaryDir m_project;
};

void tst_QLumarinProjectFile::initTestCase()
{
    QVERIFY(m_project.isValid());
    // A root or mapped folder that is not on disk makes a load fail, so these must exist before
    // any test runs. Creating src/qml also creates src, which resourceRootSpellings maps.
    for (const char *dir : { "qml", "shared", "imports", "src/qml" })
        QVERIFY(QDir(m_project.path()).mkpath(QLatin1String(dir)));
}

QString tst_QLumarinProjectFile::write(const QByteArray &contents)
{
    const QString path = m_project.filePath(QLumarinProjectFile::fileName());
    QFile file(path);
    // Truncate keeps the tail of a longer earlier file out of the new JSON. A failure ends the
    // whole run through qFatal, because QVERIFY fails with a plain return and this helper has to
    // return a path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_QLumarinProjectFile::readsEveryKey()
{
    // The root qml/../qml must come out as qml below the project, and the prefix qrc:/qml/ as
    // :/qml. Both switches are false here, the opposite of what an empty object gives.
    const QString path = write(R"({
        "main": "qml/main.qml",
        "roots": ["shared", "qml/../qml"],
        "maps": { "qrc:/qml/": "src/qml" },
        "importPaths": ["imports"],
        "ignore": ["*.swp", "generated/*"],
        "keepState": false,
        "overlay": false
    })");
    QLumarinProjectFile project;
    QVERIFY2(project.load(path), qPrintable(project.errorString()));
    const QString base = m_project.path();
    QCOMPARE(project.mainFile(), base + QLatin1String("/qml/main.qml"));
    QCOMPARE(project.roots(),
             QStringList({ base + QLatin1String("/shared"), base + QLatin1String("/qml") }));
    QCOMPARE(project.importPaths(), QStringList { base + QLatin1String("/imports") });
    QCOMPARE(project.ignorePatterns(),
             QStringList({ QStringLiteral("*.swp"), QStringLiteral("generated/*") }));
    QCOMPARE(project.maps().mappings().size(), 1);
    QCOMPARE(project.maps().mappings().first().appPrefix, QStringLiteral(":/qml"));
    QCOMPARE(project.maps().mappings().first().localDir, base + QLatin1String("/src/qml"));
    QVERIFY(!project.keepState());
    QVERIFY(!project.overlay());

    // The same object loads a second file: what the first load set must be gone, not merged, and
    // both switches are back at true, their value when the key is absent.
    QVERIFY(project.load(write("{}")));
    QVERIFY(project.mainFile().isEmpty() && project.roots().isEmpty()
            && project.maps().mappings().isEmpty());
    QVERIFY(project.keepState());
    QVERIFY(project.overlay());
}

void tst_QLumarinProjectFile::malformed_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message"); // after "<path>"

    QTest::newRow("missing comma") << QByteArray("{\n  \"main\": \"a.qml\"\n  \"roots\": []\n}")
                                   << ":3:4: unterminated object";
    // Column 20 is the space after the closing bracket, one past the character that shows the
    // comma was the last thing in the list.
    QTest::newRow("trailing comma")
        << QByteArray("{ \"roots\": [\"qml\",] }") << ":1:20: object is missing after a comma";
    // From this row on the JSON itself parses, so the message has no position, only the path in
    // front.
    QTest::newRow("not an object")
        << QByteArray("[\"qml\"]") << ": expected an object ({ ... }) at the top";
    QTest::newRow("misspelt key") << QByteArray("{ \"root\": [\"qml\"] }")
                                  << ": unknown key \"root\" (known keys: main, roots, maps, "
                                     "importPaths, ignore, keepState, overlay)";
    QTest::newRow("main not a string")
        << QByteArray("{ \"main\": 3 }") << ": \"main\" must be the name of the main QML file";
    QTest::newRow("roots not a list")
        << QByteArray("{ \"roots\": \"qml\" }") << ": \"roots\" must be a list of folder names";
    // The first root exists, yet the load fails as a whole: malformed() checks that roots() is
    // empty, so a good entry before the bad one must not remain.
    QTest::newRow("missing root") << QByteArray("{ \"roots\": [\"qml\", \"nowhere\"] }")
                                  << ": the root \"nowhere\" is not a folder";
    QTest::newRow("ignore not strings")
        << QByteArray("{ \"ignore\": [1] }") << ": \"ignore\" must be a list of file name patterns";
    // Numbers and strings are not converted: 0 does not count as false, nor does "no" in the next
    // row.
    QTest::newRow("overlay not a boolean")
        << QByteArray("{ \"overlay\": 0 }") << ": \"overlay\" must be true or false";
    QTest::newRow("keepState not a boolean")
        << QByteArray("{ \"keepState\": \"no\" }") << ": \"keepState\" must be true or false";
    QTest::newRow("maps as a list")
        << QByteArray("{ \"maps\": [\":/qml\", \"src/qml\"] }")
        << ": \"maps\" must be an object of app prefixes and folders, like { \":/qml\": "
           "\"src/qml\" }";
    // A prefix has to start at a root, either :/ or /, and qml alone has neither.
    QTest::newRow("relative app prefix")
        << QByteArray("{ \"maps\": { \"qml\": \"src/qml\" } }")
        << ": The app prefix \"qml\" must be a resource path (:/...) or an absolute path.";
    QTest::newRow("missing mapped folder")
        << QByteArray("{ \"maps\": { \":/qml\": \"src/nowhere\" } }")
        << ": The folder \"src/nowhere\" mapped to :/qml does not exist.";
}

void tst_QLumarinProjectFile::malformed()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    const QString path = write(contents);
    QLumarinProjectFile project;
    QVERIFY(!project.load(path));
    QCOMPARE(project.errorString(), path + message);
    QVERIFY(project.roots().isEmpty() && project.maps().mappings().isEmpty());
}

void tst_QLumarinProjectFile::pathMap_data()
{
    QTest::addColumn<QString>("appPath");
    QTest::addColumn<QString>("local"); // below the project; "-": not mapped
    QTest::addColumn<QStringList>("towards");

    // The rows are read against the three mappings that pathMap() adds: :/qml to src/qml,
    // :/qml/shared to shared, and /opt/app/qml to qml. The last column holds the next name on the
    // way from appPath down to a deeper prefix; from :/qml that is shared.
    QTest::newRow("prefix") << ":/qml"
                            << "src/qml" << QStringList { "shared" };
    QTest::newRow("file") << ":/qml/main.qml"
                          << "src/qml/main.qml" << QStringList();
    // Both :/qml and :/qml/shared match. The longer one decides, so the result is shared/a.js and
    // not src/qml/shared/a.js.
    QTest::newRow("nested prefix wins") << ":/qml/shared/a.js"
                                        << "shared/a.js" << QStringList();
    // Prefixes match by whole path components: as text :/qml is the start of :/qmlx, but it is not
    // a parent folder of it.
    QTest::newRow("same start, other name") << ":/qmlx/a.qml"
                                            << "-" << QStringList();
    // The raw text starts with :/qml/, so the dot-dots have to be resolved before matching, or the
    // result would lead out of src/qml.
    QTest::newRow("dot-dot out of the folder") << ":/qml/../../etc/passwd"
                                               << "-" << QStringList();
    QTest::newRow("dot-dot inside") << ":/qml/a/../main.qml"
                                    << "src/qml/main.qml" << QStringList();
    // Two prefixes below :/ go through qml, and the name is listed once.
    QTest::newRow("resource root") << ":/"
                                   << "-" << QStringList { "qml" };
    QTest::newRow("device path") << "/opt/app/qml/main.qml"
                                 << "qml/main.qml" << QStringList();
    QTest::newRow("above device path") << "/opt"
                                       << "-" << QStringList { "app" };
    // The resource prefixes belong to a separate tree, so / leads to opt and not to qml as well.
    QTest::newRow("file system root") << "/"
                                      << "-" << QStringList { "opt" };
}

void tst_QLumarinProjectFile::pathMap()
{
    QFETCH(QString, appPath);
    QFETCH(QString, local);
    QFETCH(QStringList, towards);

    const QString base = m_project.path();
    QLumarinPathMap map;
    QString problem;
    QVERIFY2(map.add(QStringLiteral(":/qml"), QStringLiteral("src/qml"), base, &problem),
             qPrintable(problem));
    // The slash at the end must make no difference to matching or to the path that toApp builds.
    QVERIFY(map.add(QStringLiteral(":/qml/shared/"), QStringLiteral("shared"), base));
    // An absolute folder does not depend on the base, which is empty here.
    QVERIFY(map.add(QStringLiteral("/opt/app/qml"), base + QLatin1String("/qml"), QString()));

    const QString expected
        = local == QLatin1String("-") ? QString() : base + QLatin1Char('/') + local;
    QCOMPARE(map.toLocal(appPath), expected);
    QCOMPARE(map.namesTowardPrefixes(appPath), towards);
    // The way back gives the cleaned spelling: :/qml/a/../main.qml goes to src/qml/main.qml and
    // returns as :/qml/main.qml. Unmapped rows have no local path to send back.
    if (!expected.isEmpty())
        QCOMPARE(map.toApp(expected), QDir::cleanPath(appPath));
}

void tst_QLumarinProjectFile::resourceRootSpellings_data()
{
    QTest::addColumn<QString>("prefix");
    // Each spelling must end up as :/, which keeps its slash, while :/qml/ loses the one at its
    // end.
    QTest::newRow(":/") << ":/";
    QTest::newRow("qrc:/") << "qrc:/";
    QTest::newRow("qrc:///") << "qrc:///";
    QTest::newRow(":") << ":";
}

void tst_QLumarinProjectFile::resourceRootSpellings()
{
    QFETCH(QString, prefix);

    // As users write it, in "maps" as on the command line: the app's whole resource tree.
    QLumarinProjectFile project;
    QVERIFY2(
        project.load(write(QStringLiteral(R"({ "maps": { "%1": "src" } })").arg(prefix).toUtf8())),
        qPrintable(project.errorString()));
    const QLumarinPathMap map = project.maps();
    QCOMPARE(map.mappings().size(), 1);
    QCOMPARE(map.mappings().first().appPrefix, QStringLiteral(":/"));
    // The prefix :/ already ends in a slash, so what follows it is qml/main.qml, and joining that
    // to src must neither lose nor double a separator in either direction.
    const QString local = m_project.path() + QStringLiteral("/src/qml/main.qml");
    QCOMPARE(map.toLocal(QStringLiteral(":/qml/main.qml")), local);
    QCOMPARE(map.toApp(local), QStringLiteral(":/qml/main.qml"));
}

QTEST_APPLESS_MAIN(tst_QLumarinProjectFile)
#include "tst_qlumarinprojectfile.moc"
