// Live-editing the QML compiled into an app: --map :/qml=src/qml serves the app's resource
// folder from a local one. A real client process with a real app that has its QML in qrc.
#include <lumarintestharness.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

// The "served" event for the app path, if any.
QJsonObject served(const QLumarinTestClientProcess &client, const QString &path)
{
    for (const QJsonObject &event : client.events()) {
        if (event.value(QLatin1String("event")).toString() == QLatin1String("served")
            && event.value(QLatin1String("path")).toString() == path)
            return event;
    }
    return QJsonObject();
}

} // namespace

class tst_LumarinMap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void editsCompiledInQml();
    void spellingsOfAPrefix_data();
    void spellingsOfAPrefix();
    void spellingsOfAFile_data();
    void spellingsOfAFile();
    void unmappedResourcesAreNamed();
};

void tst_LumarinMap::editsCompiledInQml()
{
    QTemporaryDir dir;
    // The project is named through a link, as a symlinked home folder would.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("via"))));
    const QString qml = dir.filePath(QStringLiteral("via/src/qml"));
    QVERIFY(QDir().mkpath(qml));
    for (const char *name : { "main.qml", "Badge.qml" })
        QVERIFY(QFile::copy(QStringLiteral(LUMARIN_TEST_DATA "/src/qml/") + QLatin1String(name),
                            qml + QLatin1Char('/') + QLatin1String(name)));
    // A link out of the mapped folder is refused like one out of a root.
    QVERIFY(lumarinWriteFile(dir.filePath(QStringLiteral("secret.png")), "not for the app"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("secret.png")),
                        qml + QLatin1String("/escape.png")));

    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), QStringLiteral("--map"),
                           QStringLiteral(":/qml=") + qml, qml + QLatin1String("/main.qml"),
                           QStringLiteral("--"), QStringLiteral(LUMARIN_RESOURCE_APP) }));
    // The app shows the local QML under its own resource names, not what it has compiled in.
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker local v0 badge b0"),
                                 LumarinTestTimeout::StartMs));
    QVERIFY(!client.standardOutput().contains(QLatin1String("marker compiled")));
    QCOMPARE(
        served(client, QStringLiteral(":/qml/main.qml")).value(QLatin1String("kind")).toString(),
        QStringLiteral("file"));
    QCOMPARE(
        served(client, QStringLiteral(":/qml/escape.png")).value(QLatin1String("kind")).toString(),
        QStringLiteral("error"));

    // Saving the local file reloads the app with it; a component too.
    QFile main(qml + QLatin1String("/main.qml"));
    QVERIFY(main.open(QIODevice::ReadOnly));
    const QByteArray original = main.readAll();
    main.close();
    QVERIFY(
        lumarinWriteFile(main.fileName(), QByteArray(original).replace("local v0", "local v1")));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker local v1 badge b0"),
                                 LumarinTestTimeout::EventMs));
    QVERIFY(
        lumarinWriteFile(qml + QLatin1String("/Badge.qml"),
                         "import QtQuick 2.12\nText { property string label: \"badge b1\" }\n"));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker local v1 badge b1"),
                                 LumarinTestTimeout::EventMs));

    // The app's errors name the local file, not the resource.
    QVERIFY(lumarinWriteFile(main.fileName(),
                             QByteArray(original).replace("Badge { id: badge }", "Nope {}")));
    const QJsonObject error
        = client.waitForEvent(QStringLiteral("error"), [](const QJsonObject &event) {
              return event.value(QLatin1String("message")).toString()
                  == QLatin1String("Nope is not a type");
          });
    const QString canonicalMain = QFileInfo(main.fileName()).canonicalFilePath();
    QCOMPARE(error.value(QLatin1String("file")).toString(), canonicalMain);
    QCOMPARE(error.value(QLatin1String("line")).toInt(), 6);
}

void tst_LumarinMap::spellingsOfAPrefix_data()
{
    QTest::addColumn<QString>("map"); // {qml}: the local qml folder, {src}: the one above it

    QTest::addRow(":/qml") << ":/qml={qml}";
    QTest::addRow("qrc:/qml") << "qrc:/qml={qml}";
    QTest::addRow("qrc:///qml") << "qrc:///qml={qml}";
    QTest::addRow("the resource root as :/") << ":/={src}";
    QTest::addRow("the resource root as qrc:/") << "qrc:/={src}";
    QTest::addRow("the resource root as qrc:///") << "qrc:///={src}";
}

void tst_LumarinMap::spellingsOfAPrefix()
{
    QFETCH(QString, map);

    QTemporaryDir dir;
    const QString qml = dir.filePath(QStringLiteral("src/qml"));
    QVERIFY(QDir().mkpath(qml));
    QVERIFY(QFile::copy(QStringLiteral(LUMARIN_TEST_DATA "/src/qml/Badge.qml"),
                        qml + QStringLiteral("/Badge.qml")));
    QVERIFY(lumarinWriteFile(qml + QStringLiteral("/main.qml"),
                             lumarinReadFile(QStringLiteral(LUMARIN_TEST_DATA "/src/qml/main.qml"))
                                 .replace("    Image { source: \"escape.png\" }\n", "")));
    map.replace(QLatin1String("{qml}"), qml)
        .replace(QLatin1String("{src}"), dir.filePath(QStringLiteral("src")));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"), QStringLiteral("--map"),
                           map, qml + QLatin1String("/main.qml"), QStringLiteral("--"),
                           QStringLiteral(LUMARIN_RESOURCE_APP) }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QVERIFY2(client.standardOutput().contains(QLatin1String("qml: marker local v0 badge b0")),
             qPrintable(client.standardOutput() + client.standardError()));
    QCOMPARE(client.exitCode(), 0);
}

void tst_LumarinMap::spellingsOfAFile_data()
{
    QTest::addColumn<QString>("source"); // what the scene's Loader loads
    QTest::addColumn<QString>("page"); // where that file is, below src
    QTest::addColumn<QString>("map"); // {src}: the local folder served as the resource root

    QTest::addRow("qrc:/x") << "qrc:/qml/Page.qml"
                            << "qml/Page.qml"
                            << ":/qml={src}/qml";
    QTest::addRow("qrc:///x") << "qrc:///qml/Page.qml"
                              << "qml/Page.qml"
                              << ":/qml={src}/qml";
    QTest::addRow("qrc:dir/x") << "qrc:qml/Page.qml"
                               << "qml/Page.qml"
                               << ":/qml={src}/qml";
    QTest::addRow("qrc:dir/x under the root") << "qrc:qml/Page.qml"
                                              << "qml/Page.qml"
                                              << ":/={src}";
    QTest::addRow("qrc:x") << "qrc:Page.qml"
                           << "Page.qml"
                           << ":/={src}";
    QTest::addRow("qrc:x with the root as qrc:///") << "qrc:Page.qml"
                                                    << "Page.qml"
                                                    << "qrc:///={src}";
}

void tst_LumarinMap::spellingsOfAFile()
{
    // However the scene spells a resource, the file is served from the mapped folder, and its
    // saves reload the app.
    QFETCH(QString, source);
    QFETCH(QString, page);
    QFETCH(QString, map);

    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/qml")));
    QVERIFY(lumarinWriteFile(src + QStringLiteral("/qml/main.qml"),
                             "import QtQuick 2.12\nItem {\n    Loader { source: \""
                                 + source.toUtf8() + "\" }\n}\n"));
    const QString pageFile = src + QLatin1Char('/') + page;
    const QByteArray pageQml
        = "import QtQuick 2.12\nItem { Component.onCompleted: console.log(\"page p0\") }\n";
    QVERIFY(lumarinWriteFile(pageFile, pageQml));
    map.replace(QLatin1String("{src}"), src);
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--map"), map,
                           src + QLatin1String("/qml/main.qml"), QStringLiteral("--"),
                           QStringLiteral(LUMARIN_RESOURCE_APP) }));
    QVERIFY2(client.waitForOutput(QStringLiteral("qml: page p0"), LumarinTestTimeout::StartMs),
             qPrintable(client.standardOutput() + client.standardError()));
    QVERIFY(lumarinWriteFile(pageFile, QByteArray(pageQml).replace("p0", "p1")));
    QVERIFY2(client.waitForOutput(QStringLiteral("qml: page p1"), LumarinTestTimeout::EventMs),
             qPrintable(client.standardOutput() + client.standardError()));
    QVERIFY2(!client.standardOutput().contains(QLatin1String("--map")),
             qPrintable(client.standardOutput()));
}

void tst_LumarinMap::unmappedResourcesAreNamed()
{
    // The scene loads resources that no --map covers: the client says once what to map.
    QTemporaryDir dir;
    const QString qml = dir.filePath(QStringLiteral("qml"));
    QVERIFY(QDir().mkpath(qml));
    QVERIFY(lumarinWriteFile(qml + QStringLiteral("/main.qml"),
                             "import QtQuick 2.12\nItem {\n"
                             "    Loader { source: \"qrc:/pages/Page.qml\" }\n"
                             "    Loader { source: \"qrc:/pages/Other.qml\" }\n}\n"));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"), QStringLiteral("--map"),
                           QStringLiteral(":/qml=") + qml, qml + QLatin1String("/main.qml"),
                           QStringLiteral("--"), QStringLiteral(LUMARIN_RESOURCE_APP) }));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    // Qt 5's engine asks for the first Loader's source first, Qt 6's for the second's.
    const QRegularExpression hint(
        QStringLiteral("lumarin: the app loads qrc:/pages/(Page|Other)\\.qml: add --map "
                       ":/pages=DIR to edit them\n"));
    QVERIFY2(client.standardOutput().count(hint) == 1, qPrintable(client.standardOutput()));
    QCOMPARE(client.standardOutput().count(QLatin1String("--map :/pages")), 1);
}

QTEST_GUILESS_MAIN(tst_LumarinMap)
#include "tst_lumarinmap.moc"
