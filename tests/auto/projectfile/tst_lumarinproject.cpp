// lumarin.json end to end: a real client started in a project folder with no arguments but
// `run`, its app, and edits of the files the project file brings in.
#include <lumarintestharness.h>

#include <QtCore/qdiriterator.h>
#include <QtCore/qfile.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

bool replaceIn(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray contents = file.readAll();
    if (!contents.contains(from))
        return false;
    contents.replace(from, to);
    return file.resize(0) && file.write(contents) == contents.size();
}

} // namespace

class tst_LumarinProject : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsWhatTheProjectSays();
    void commandLineOverrides();
};

void tst_LumarinProject::runsWhatTheProjectSays()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/project"), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--json") }, QStringList(),
                         dir.path()));
    QVERIFY(client.waitForOutput(QStringLiteral("project marker w=w0 u=u0"),
                                 LumarinTestTimeout::StartMs));

    // The module comes from the project's import path, served and watched like the roots.
    QVERIFY(replaceIn(dir.filePath(QStringLiteral("imports/Widgets/Widget.qml")), "w0", "w1"));
    QVERIFY(client.waitForOutput(QStringLiteral("project marker w=w1 u=u0"),
                                 LumarinTestTimeout::EventMs));

    // An ignored file that changes with a watched one is not part of the reload.
    QFile picture(dir.filePath(QStringLiteral("qml/picture.png")));
    QVERIFY(picture.open(QIODevice::Append) && picture.write("trailing bytes") > 0);
    picture.close();
    QVERIFY(replaceIn(dir.filePath(QStringLiteral("shared/util.js")), "u0", "u1"));
    QVERIFY(client.waitForOutput(QStringLiteral("project marker w=w1 u=u1"),
                                 LumarinTestTimeout::EventMs));
    int reloads = 0;
    for (const QJsonObject &event : client.events()) {
        if (event.value(QLatin1String("event")).toString() != QLatin1String("reload"))
            continue;
        ++reloads;
        for (const QJsonValue &file : event.value(QLatin1String("files")).toArray())
            QVERIFY2(!file.toString().endsWith(QLatin1String("/picture.png")),
                     QJsonDocument(event).toJson().constData());
    }
    QCOMPARE(reloads, 2);
}

void tst_LumarinProject::commandLineOverrides()
{
    QTemporaryDir dir;
    QVERIFY(lumarinCopyTree(QStringLiteral(LUMARIN_TEST_DATA "/project"), dir.path()));
    QLumarinTestClientProcess client;
    QVERIFY(client.start(
        { QStringLiteral("run"), QStringLiteral("--once"), QStringLiteral("qml/other.qml") },
        QStringList(), dir.path()));
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);
    // The main file from the command line, the import path still from the project.
    QVERIFY(client.standardOutput().contains(QLatin1String("project marker other w0")));
}

QTEST_GUILESS_MAIN(tst_LumarinProject)
#include "tst_lumarinproject.moc"
