#include "lumarintestfiles.h"
#include "qlumarinimportscan.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

// The folders a QML file imports by path, as the client sends them ahead of the app's asking.
class tst_QLumarinImportScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void importedFolders_data();
    void importedFolders();
    void planAhead();
};

void tst_QLumarinImportScan::importedFolders_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("folders"); // local paths

    QTest::newRow("folders, with and without a qualifier")
        << QByteArray("import QtQuick 2.12\nimport \"parts\"\n  import \"../common\" as C\n"
                      "Item {}\n")
        << QStringList { QStringLiteral("/p/app/parts"), QStringLiteral("/p/common") };
    QTest::newRow("scripts, modules and the same folder twice are left out")
        << QByteArray("import \"logic.js\" as Logic\nimport \"m.mjs\" as M\nimport QtQuick 2.12\n"
                      "import \"parts/\"\nimport \"parts\"\n")
        << QStringList { QStringLiteral("/p/app/parts") };
    QTest::newRow("remote and absolute")
        << QByteArray("import \"http://example.com/qml\"\nimport \"/opt/qml\"\n")
        << QStringList { QStringLiteral("/opt/qml") };
    QTest::newRow("not an import line")
        << QByteArray("Item {\n    property string s: \"import \\\"x\\\"\"\n}\n// import \"y\"\n")
        << QStringList();
}

void tst_QLumarinImportScan::importedFolders()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, folders);
    QStringList found;
    for (const QUrl &url : QLumarinImportScan::importedFolders(
             QUrl::fromLocalFile(QStringLiteral("/p/app/main.qml")), contents))
        found.append(url.toLocalFile());
    QCOMPARE(found, folders);
}

void tst_QLumarinImportScan::planAhead()
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir(root).mkpath(QStringLiteral("parts")));
    const auto write = [&](const QString &name, const QByteArray &contents) {
        return lumarinWriteFile(root + QLatin1Char('/') + name, contents);
    };
    QVERIFY(write(QStringLiteral("main.qml"),
                  "import QtQuick 2.12\nimport \"parts\"\nimport \"missing\"\nItem {}\n"));
    QVERIFY(write(QStringLiteral("parts/Label.qml"), "import QtQuick 2.12\nText {}\n"));
    QVERIFY(write(QStringLiteral("parts/qmldir"), "Label 1.0 Label.qml\n"));
    QLumarinOptions options;
    options.mainFile = root + QStringLiteral("/main.qml");
    QLumarinServingPolicy policy;
    QString error;
    QVERIFY2(policy.setUp(options, &error), qPrintable(error));

    // Not the main file (the app asks for it with the Load); for each folder it imports, its
    // files and its listing, as the answer to a Request would have them; a folder that is
    // not there is refused, so the app does not ask for it either.
    QStringList sent;
    int plans = 0;
    QLumarinImportScan::planAhead(&policy, [&](const QLumarinServingPolicy::Plan &plan) {
        ++plans;
        for (const QLumarinServingPolicy::Send &send : plan.sends) {
            QVERIFY(send.pushed);
            sent.append(QString::number(send.answer.kind) + QLatin1Char(' ')
                        + send.appPath.mid(root.size()));
        }
    });
    QCOMPARE(plans, 2);
    QCOMPARE(sent,
             QStringList({ QStringLiteral("0 /parts/Label.qml"), QStringLiteral("0 /parts/qmldir"),
                           QStringLiteral("5 /parts"), QStringLiteral("3 /missing") }));
}

QTEST_APPLESS_MAIN(tst_QLumarinImportScan)

#include "tst_qlumarinimportscan.moc"
