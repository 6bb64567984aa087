// A save that does not parse is reported with its place and keeps the app's scene running;
// the next good save reloads. A real client process with its app, editing a copy of a scene.
#include <lumarintestharness.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qset.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

class tst_LumarinSyntaxReload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void brokenSaveKeepsScene_data();
    void brokenSaveKeepsScene();
    void brokenAtStart_data() { brokenSaveKeepsScene_data(); }
    void brokenAtStart();
    void newFileThatParsesLater();
};

void tst_LumarinSyntaxReload::brokenSaveKeepsScene_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("from"); // replaced in the file by broken, then by fixed
    QTest::addColumn<QByteArray>("broken");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("fixed");
    QTest::addColumn<QString>("marker");

    QTest::newRow("missing brace")
        << "main.qml" << QByteArray("    width: 120\n") << QByteArray("    Item {\n") << 12 << 1
        << QByteArray("    width: 121 // m1\n") << "main=m0 js=j0";
    QTest::newRow("bad property") << "main.qml" << QByteArray("    height: 80\n")
                                  << QByteArray("    property int : 80\n") << 6 << 18
                                  << QByteArray("    height: 81\n") << "main=m0 js=j0";
    QTest::newRow("broken script")
        << "util.js" << QByteArray("return \"j0\";") << QByteArray("return \"j0\" +;") << 4 << 18
        << QByteArray("return \"j1\";") << "main=m0 js=j1";
}

void tst_LumarinSyntaxReload::brokenSaveKeepsScene()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, broken);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QByteArray, fixed);
    QFETCH(QString, marker);

    QTemporaryDir dir;
    for (const char *name : { "main.qml", "util.js" })
        QVERIFY(QFile::copy(QStringLiteral(LUMARIN_TEST_DATA "/scene/") + QLatin1String(name),
                            dir.filePath(QLatin1String(name))));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"),
                           dir.filePath(QStringLiteral("main.qml")) }));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker main=m0 js=j0"),
                                 LumarinTestTimeout::StartMs));

    const QString path = dir.filePath(file);
    const QByteArray original = lumarinReadFile(path);
    QVERIFY(original.contains(from));
    QVERIFY(lumarinWriteFile(path, QByteArray(original).replace(from, broken)));

    // Reported with its place, not reloaded, and the old scene still renders.
    const QJsonObject error
        = client.waitForEvent(QStringLiteral("error"), [](const QJsonObject &event) {
              return event.value(QLatin1String("source")).toString() == QLatin1String("syntax");
          });
    QCOMPARE(error.value(QLatin1String("file")).toString(), path);
    QCOMPARE(error.value(QLatin1String("line")).toInt(), line);
    QCOMPARE(error.value(QLatin1String("column")).toInt(), column);
    QVERIFY(!error.value(QLatin1String("message")).toString().isEmpty());
    const QJsonObject next = client.waitForEvent(QString(), [](const QJsonObject &event) {
        const QString name = event.value(QLatin1String("event")).toString();
        return name == QLatin1String("reload") || name == QLatin1String("error")
            || (name == QLatin1String("fps") && event.value(QLatin1String("fps")).toInt() > 0);
    });
    QVERIFY2(next.value(QLatin1String("event")).toString() == QLatin1String("fps"),
             QJsonDocument(next).toJson().constData());

    // The next good save reloads.
    QVERIFY(lumarinWriteFile(path, QByteArray(original).replace(from, fixed)));
    QVERIFY(!client.waitForEvent(QStringLiteral("reload")).isEmpty());
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker ") + marker,
                                 LumarinTestTimeout::EventMs,
                                 file == QLatin1String("main.qml") ? 2 : 1));
}

// A file that does not parse when the app starts is reported as a broken save is: from the
// parser's first problem, with its column, once.
void tst_LumarinSyntaxReload::brokenAtStart()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, broken);
    QFETCH(int, line);
    QFETCH(int, column);

    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/scene"), dir.path()));
    const QString path = dir.filePath(file);
    QVERIFY(lumarinWriteFile(path, lumarinReadFile(path).replace(from, broken)));
    const QString main = dir.filePath(QStringLiteral("main.qml"));

    QLumarinTestClientProcess json;
    QVERIFY(json.start(
        { QStringLiteral("run"), QStringLiteral("--json"), QStringLiteral("--once"), main }));
    QVERIFY(json.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(json.exitCode(), 1);
    QList<QJsonObject> problems;
    for (const QJsonObject &event : json.events()) {
        if (event.value(QLatin1String("event")).toString() != QLatin1String("error")
            || event.value(QLatin1String("file")).toString() != path)
            continue;
        QVERIFY2(event.value(QLatin1String("source")).toString() == QLatin1String("syntax"),
                 QJsonDocument(event).toJson().constData());
        problems.append(event);
    }
    QVERIFY2(!problems.isEmpty(), qPrintable(json.standardOutput()));
    QCOMPARE(problems.first().value(QLatin1String("line")).toInt(), line);
    QCOMPARE(problems.first().value(QLatin1String("column")).toInt(), column);
    // The engine may report the file more than once; each problem comes once.
    QSet<QString> places;
    for (const QJsonObject &problem : qAsConst(problems))
        places.insert(QString::number(problem.value(QLatin1String("line")).toInt())
                      + QLatin1Char(':')
                      + QString::number(problem.value(QLatin1String("column")).toInt()));
    QCOMPARE(places.size(), problems.size());

    QLumarinTestClientProcess terminal;
    QVERIFY(terminal.start({ QStringLiteral("run"), QStringLiteral("--once"), main }));
    QVERIFY(terminal.waitForFinished(LumarinTestTimeout::StartMs));
    const QString output = terminal.standardOutput();
    QVERIFY2(
        output.contains(QStringLiteral("SYNTAX ERROR %1:%2:%3: ").arg(path).arg(line).arg(column)),
        qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("\nERROR ") + path), qPrintable(output));
}

// Editors often create a file empty and fill it on the next save: the app gets it then.
void tst_LumarinSyntaxReload::newFileThatParsesLater()
{
    QTemporaryDir dir;
    for (const char *name : { "main.qml", "util.js" })
        QVERIFY(QFile::copy(QStringLiteral(LUMARIN_TEST_DATA "/scene/") + QLatin1String(name),
                            dir.filePath(QLatin1String(name))));
    const QString main = dir.filePath(QStringLiteral("main.qml"));
    QVERIFY(lumarinWriteFile(
        main,
        lumarinReadFile(main).replace("    width: 120\n",
                                      "    width: 120\n    Loader { source: \"Extra.qml\" }\n")));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json"), main }));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: marker main=m0 js=j0"),
                                 LumarinTestTimeout::StartMs));

    const QString extra = dir.filePath(QStringLiteral("Extra.qml"));
    QVERIFY(lumarinWriteFile(extra, QByteArray()));
    // The folder's new listing reloads; the empty file itself is not pushed (the app, told by
    // the listing that it exists now, may ask for it and gets what is on disk).
    QVERIFY(!client.waitForEvent(QStringLiteral("reload")).isEmpty());
    QVERIFY(lumarinWriteFile(
        extra,
        "import QtQuick 2.12\nItem { Component.onCompleted: console.log(\"extra ready\") }\n"));
    QVERIFY(client.waitForOutput(QStringLiteral("qml: extra ready"), LumarinTestTimeout::EventMs));
}

QTEST_GUILESS_MAIN(tst_LumarinSyntaxReload)
#include "tst_lumarinsyntaxreload.moc"
