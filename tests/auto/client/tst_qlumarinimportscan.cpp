/*
 * Checks which folders the import lines of a QML file name, and which paths follow from them for a
 * served main file. The first test gives the scanner a file's URL and its contents as bytes, so
 * nothing has to exist on disk. The second writes a real main file, sets up a serving policy on it
 * and asks for the paths to send ahead.
 */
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
    void aheadPaths();
};

void tst_QLumarinImportScan::importedFolders_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("folders"); // local paths

    // Relative to the folder of main.qml: "parts" becomes /p/app/parts and "../common" becomes
    // /p/common.
    QTest::newRow("folders, with and without a qualifier")
        << QByteArray("import QtQuick 2.12\nimport \"parts\"\n  import \"../common\" as C\n"
                      "Item {}\n")
        << QStringList { QStringLiteral("/p/app/parts"), QStringLiteral("/p/common") };
    // "parts/" and "parts" name one folder, which is reported once and without the slash.
    QTest::newRow("scripts, modules and the same folder twice are left out")
        << QByteArray("import \"logic.js\" as Logic\nimport \"m.mjs\" as M\nimport QtQuick 2.12\n"
                      "import \"parts/\"\nimport \"parts\"\n")
        << QStringList { QStringLiteral("/p/app/parts") };
    QTest::newRow("remote and absolute")
        << QByteArray("import \"http://example.com/qml\"\nimport \"/opt/qml\"\n")
        << QStringList { QStringLiteral("/opt/qml") };
    // The word stands inside a string and behind comment signs; an import counts at the start of a
    // line, after spaces at most.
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

void tst_QLumarinImportScan::aheadPaths()
{
    QTemporaryDir dir;
    // Canonical, so that the paths expected below are spelled as the policy spells them.
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(
        lumarinWriteFile(root + QStringLiteral("/main.qml"),
                         "import QtQuick 2.12\nimport \"parts\"\nimport \"missing\"\nItem {}\n"));
    QLumarinOptions options;
    options.mainFile = root + QStringLiteral("/main.qml");
    QLumarinServingPolicy policy;
    QString error;
    QVERIFY2(policy.setUp(options, &error), qPrintable(error));
    // As the app names them; a folder that is not there too: its refusal saves the app asking.
    QCOMPARE(QLumarinImportScan::aheadPaths(policy),
             QStringList({ root + QStringLiteral("/parts"), root + QStringLiteral("/missing") }));
}

QTEST_APPLESS_MAIN(tst_QLumarinImportScan)

#include "tst_qlumarinimportscan.moc"
