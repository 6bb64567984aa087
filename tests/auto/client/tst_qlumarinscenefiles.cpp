// Which names are editors' scratch files and which files a scene can load, by example.
#include "qlumarinscenefiles.h"

#include <QtCore/qset.h>
#include <QtTest/qtest.h>

// Both tables work without a disk: names, bytes and a made-up folder go straight to the functions,
// so a new case is one more row.
class tst_QLumarinSceneFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void editorScratch_data();
    void editorScratch();
    void loadable_data();
    void loadable();
};

void tst_QLumarinSceneFiles::editorScratch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("scratch");
    QTest::newRow("vim's swap file") << ".Card.qml.swp" << true;
    QTest::newRow("vim's second swap file") << ".Card.qml.swo" << true;
    QTest::newRow("vim's probe") << "4913" << true;
    QTest::newRow("vim's next probe") << "5036" << true;
    // The probe names begin at 4913 and go up by 123, so 4913 + 123 = 5036 is one and 4914 is not:
    // being a number is not enough.
    QTest::newRow("a number that is no probe") << "4914" << false;
    QTest::newRow("a backup") << "Card.qml~" << true;
    QTest::newRow("Emacs' lock") << ".#Card.qml" << true;
    QTest::newRow("Emacs' auto-save file") << "#Card.qml#" << true;
    QTest::newRow("JetBrains' new version") << "Card.qml___jb_tmp___" << true;
    QTest::newRow("JetBrains' old version") << "Card.qml___jb_old___" << true;
    QTest::newRow("QSaveFile's temporary file") << "Card.qml.Xa3kQ9" << true;
    // The same ending as in the row before, but the folder in the test holds Card.qml and no
    // Other.qml, so this may be a file of the user's own.
    QTest::newRow("six letters after a name that is not there") << "Other.qml.Xa3kQ9" << false;
    QTest::newRow("GIO's temporary file") << ".goutputstream-7HQ2ZX" << true;
    QTest::newRow("sed's temporary file") << "sedkP4x2Q" << true;
    QTest::newRow("VS Code's temporary file") << "Card.qml.vsctmp" << true;
    QTest::newRow("Kate's swap file") << ".Card.qml.kate-swp" << true;
    QTest::newRow("Qt Creator's auto-save") << "Card.qml.autosave" << true;
    QTest::newRow("a component") << "Card.qml" << false;
    // A leading dot alone must not count, or hidden data files would never reach the scene.
    QTest::newRow("a hidden file") << ".config.json" << false;
    // Five letters follow "sed" here, while the temporary name above has six characters after it.
    QTest::newRow("a word beginning with sed") << "sediment" << false;
    QTest::newRow("a qmldir") << "qmldir" << false;
}

void tst_QLumarinSceneFiles::editorScratch()
{
    QFETCH(QString, name);
    QFETCH(bool, scratch);
    // The names that exist beside the one asked about. The check sees the folder through the
    // callback, which is how a random ending after Card.qml is told from one after Other.qml.
    const QSet<QString> folder { QStringLiteral("Card.qml"), QStringLiteral("main.qml") };
    QCOMPARE(QLumarinSceneFiles::isEditorScratch(
                 name, [&folder](const QString &sibling) { return folder.contains(sibling); }),
             scratch);
}

void tst_QLumarinSceneFiles::loadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("loadable");
    // The literal is split after \x7f because the E that follows would be read as another hex
    // digit. The length 10 is given since the bytes hold zeros, at the first of which a plain
    // conversion would stop.
    const QByteArray program = QByteArray("\x7f"
                                          "ELF\x02\x01\x01\0\0\0",
                                          10);
    QTest::newRow("QML") << "Card.qml" << QByteArray("Item {}\n") << true;
    QTest::newRow("JavaScript") << "logic.js" << QByteArray("var x;\n") << true;
    QTest::newRow("qmldir") << "qmldir" << QByteArray("module A\n") << true;
    // Holds zero bytes just as the program does, yet must pass: its suffix names an asset type.
    QTest::newRow("image") << "tile.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << true;
    QTest::newRow("compiled translation")
        << "qml_de.qm" << QByteArray("<\xb8\x64\x18\0", 5) << true;
    QTest::newRow("data") << "levels.json" << QByteArray("{}\n") << true;
    QTest::newRow("text without a suffix") << "LICENSE" << QByteArray("MIT\n") << true;
    QTest::newRow("C++ source") << "main.cpp" << QByteArray("int main();\n") << false;
    QTest::newRow("C header") << "card.h" << QByteArray("#pragma once\n") << false;
    QTest::newRow("qmake project") << "app.pro" << QByteArray("QT += quick\n") << false;
    // The contents are a bare line end, so the name has to rule this one out.
    QTest::newRow("qmake include") << "deploy.pri" << QByteArray("\n") << false;
    QTest::newRow("CMake project") << "CMakeLists.txt" << QByteArray("project(a)\n") << false;
    QTest::newRow("CMake module") << "Deploy.cmake" << QByteArray("\n") << false;
    QTest::newRow("Makefile") << "Makefile" << QByteArray("all:\n") << false;
    QTest::newRow("translation source") << "app_de.ts" << QByteArray("<TS/>\n") << false;
    QTest::newRow("resource collection") << "qml.qrc" << QByteArray("<RCC/>\n") << false;
    QTest::newRow("object file") << "main.o" << program << false;
    // What follows the last dot is 2, so looking at the last suffix for "so" would not recognize
    // it.
    QTest::newRow("shared library") << "libcard.so.1.2" << program << false;
    QTest::newRow("program") << "app" << program << false;
    QTest::newRow("binary of an unknown suffix") << "app.run" << program << false;
}

void tst_QLumarinSceneFiles::loadable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(bool, loadable);
    // A file counts as loadable when its name passes and its contents do not speak against it. A
    // row that expects false therefore does not tell which of the two checks refused.
    QCOMPARE(QLumarinSceneFiles::isLoadable(name)
                 && !QLumarinSceneFiles::isBinaryOfNoAssetType(name, contents),
             loadable);
}

QTEST_GUILESS_MAIN(tst_QLumarinSceneFiles)

#include "tst_qlumarinscenefiles.moc"
