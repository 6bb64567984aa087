// Keeping the scene's state across reloads: the scene handler in this process with a real
// QML engine and real Qt Quick Controls 2, on the offscreen platform, with scenes written to
// a temporary folder and edited between loads as a user's saves would.
#include "scene/qlumarinhandler.h"
#include "scene/qlumarinscenestate.h"
#include "scene/qlumarinsubscription.h"

#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlexpression.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickwindow.h>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>

// Drives the scene handler through the course of a user's session: write QML files, load them,
// change values by script, save again, load again, then compare the values read back. A Scene
// holds the engine, subscription, handler and folder for one data row; load() brings a scene up
// and eval() both plays the user and reads the result. The handler's stateKept signal gives the
// second measure, how many values were put back and how many were skipped. Trouble that changes no
// value shows up as a Qt warning: handler errors and script errors are turned into warnings,
// recordWarnings collects them in s_warnings, and many tests end by requiring that list to be
// empty.
QT_BEGIN_NAMESPACE

namespace {

// Warnings of the scene while a test runs: keeping the state must not cause any.
QStringList s_warnings;
// recordWarnings calls this without a null check. That holds because initTestCase fills it from
// qInstallMessageHandler, which hands back Qt's default handler when no other was installed.
QtMessageHandler s_previousHandler = nullptr;

// Warnings and anything more severe are collected; debug and info messages are not. Every message
// is still passed on, so the test log stays complete and fatal messages keep their usual effect.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        s_warnings.append(message);
    s_previousHandler(type, context, message);
}

// The fixture of a typical app: a StackView three pages deep, a ListView scrolled and at an index,
// a TabBar on its third tab, a TextField with text and a checked CheckBox.
const char s_main[] = R"(import QtQuick 2.15
import QtQuick.Controls 2.15
Item {
    id: root
    width: 400; height: 400
    TabBar {
        id: tabs
        width: 400
        TabButton { text: "one" }
        TabButton { text: "two" }
        TabButton { text: "three" }
    }
    StackView { id: stack; y: 40; width: 200; height: 300; initialItem: "Page1.qml" }
    ListView {
        id: rows
        x: 200; y: 40; width: 200; height: 200
        model: 100
        delegate: Text { text: "row " + index; height: 20 }
        highlight: Rectangle { color: "lightsteelblue" }
    }
    TextField { id: name; y: 340 }
    CheckBox { id: agree; x: 200; y: 340 }
    Loader { id: form; x: 200; y: 240; source: "Form.qml" }
    Loader { id: later; x: 200; y: 280; asynchronous: true; source: "Form.qml" }
    Popup { id: popup; TextField { id: inPopup } }
}
)";

// The TextField is the file's root object, so a script reads it as form.item.text without an
// alias. The placeholder is the only difference between Form.qml (1) and Form2.qml (2).
const char s_form[] = R"(import QtQuick 2.15
import QtQuick.Controls 2.15
TextField { placeholderText: "%1" }
)";

// Ids inside a page are unknown to scripts that run in main.qml, so the alias is what lets them
// write stack.currentItem.field. The title shows which page is on top and, after an edit, which
// save of the file made it.
const char s_page[] = R"(import QtQuick 2.15
import QtQuick.Controls 2.15
Page {
    property alias field: field
    title: "%1"
    TextField { id: field }
}
)";

// An empty title falls back to the number: pageText(2) is titled "page 2", while pageText(3,
// "edited") is titled "edited" and does not use n.
QString pageText(int n, const QString &title = QString())
{
    return QString::fromLatin1(s_page).arg(title.isEmpty() ? QStringLiteral("page %1").arg(n)
                                                           : title);
}

// One instance serves one data row, so no state, file or subscription flag carries over from row
// to row. Only s_warnings is shared, and init() empties it.
class Scene
{
public:
    Scene()
    {
        // The engine, the subscription and the flag are all in place before the first load.
        // Keeping has to be on when a scene is made, as its initial values are what later changes
        // are measured against.
        m_handler.attachEngine(&m_engine);
        m_handler.setSubscription(&m_subscription);
        m_subscription.setFlags(QLumarinProtocol::KeepState);
        // An error the handler reports becomes a Qt warning, which puts it in s_warnings, so a
        // test that compares the list with an empty one fails on it. The direct connection records
        // it at the moment it is emitted.
        QObject::connect(
            &m_handler, &QLumarinHandler::error, &m_handler,
            [](const QString &message) { qWarning("%s", qPrintable(message)); },
            Qt::DirectConnection);
    }
    // The body runs before any member is destroyed, so the handler lets go of the engine while
    // both still exist.
    ~Scene() { m_handler.detachEngine(&m_engine); }

    // QVERIFY returns from this function only. When a write fails the test is marked as failed,
    // but its caller goes on with the next line.
    void write(const QString &name, const QString &text)
    {
        QVERIFY(lumarinWriteFile(m_dir.filePath(name), text.toUtf8()));
    }
    // Rewrites every file of the fixture, so besides setting up a test it also serves as the save
    // that repairs whatever breakFile() damaged.
    void writeFixture()
    {
        write(QStringLiteral("main.qml"), QString::fromLatin1(s_main));
        for (int n = 1; n <= 3; ++n)
            write(QStringLiteral("Page%1.qml").arg(n), pageText(n));
        write(QStringLiteral("Form.qml"), QString::fromLatin1(s_form).arg(1));
        write(QStringLiteral("Form2.qml"), QString::fromLatin1(s_form).arg(2));
    }
    // A save that breaks a file: it no longer makes its object.
    void breakFile(const QString &name)
    {
        write(name, QStringLiteral("import QtQuick 2.15\nNoSuchType {}\n"));
    }
    QUrl url(const QString &name = QStringLiteral("main.qml")) const
    {
        return QUrl::fromLocalFile(m_dir.filePath(name));
    }
    // Loads (or reruns) and waits for the scene's first frame: a view lays itself out before
    // it.
    void load(bool rerun = false)
    {
        // Both branches bring up main.qml again. Loading the unchanged URL a second time stands
        // for a save, while reloadScene() is the rerun, for which no file has to change.
        if (rerun)
            m_handler.reloadScene();
        else
            m_handler.loadScene(url());
        // Looked up after each load, since the root object is a new one. A scene that fails to
        // load has no root and so no window, and the check fails here; a test that expects such a
        // failure must call m_handler.loadScene() itself.
        QQuickWindow *window = this->window();
        QVERIFY(window);
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        // Waiting runs the event loop, which lets the scene draw and the asynchronous Loader make
        // progress. The check after it also passes for scenes that have no `later`: typeof on an
        // unknown name gives 'undefined' instead of raising an error, and the rest of the
        // condition is then not evaluated.
        QVERIFY(swapped.wait(5000));
        // The fixture's asynchronous Loader.
        QTRY_VERIFY(eval(QStringLiteral("typeof later === 'undefined'"
                                        " || later.status !== Loader.Loading"))
                        .toBool());
    }
    // A root that is itself a window is returned as it is; for an item it is the window that shows
    // it. With no root, or a root of another kind, both casts give null and so does this.
    QQuickWindow *window() const
    {
        QObject *object = root();
        if (QQuickWindow *window = qobject_cast<QQuickWindow *>(object))
            return window;
        QQuickItem *item = qobject_cast<QQuickItem *>(object);
        return item ? item->window() : nullptr;
    }
    // Null after a load that failed. Ask for it again after each load instead of holding the
    // pointer, as a reload replaces the object.
    QObject *root() const { return m_handler.sceneRoot(); }
    // Runs JavaScript in the scene's root file, where its ids are known.
    QVariant eval(const QString &script) const
    {
        // Without a scene the result is an invalid QVariant, which reads as an empty string, 0 or
        // false.
        QObject *object = root();
        if (!object)
            return QVariant();
        // The root's context makes the ids of main.qml known, and the root as scope object makes
        // its own properties usable without a prefix: `children[2]` is the root's third child.
        QQmlExpression expression(qmlContext(object), object, script);
        // A script that raises an error stops there, and the statements before it keep their
        // effect. The error goes out as a warning, so it reaches s_warnings even when the caller
        // ignores the result.
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning() << expression.error().toString();
        return result;
    }

    // Members are destroyed in reverse order, so the handler goes before the subscription and the
    // engine it was given pointers to. Keep it declared after both.
    QQmlEngine m_engine;
    QLumarinSubscription m_subscription;
    QLumarinHandler m_handler;
    QTemporaryDir m_dir;
};

// The values most tests read back, joined.
const char s_readBack[] = "[stack.depth, stack.currentItem.title, stack.currentItem.field.text,"
                          " rows.currentIndex, rows.contentY, tabs.currentIndex, name.text,"
                          " agree.checked, form.source.toString().split('/').pop(),"
                          " form.item ? form.item.text : 'none',"
                          " later.item ? later.item.text : 'none', inPopup.text].join('|')";

const char s_userChanges[] = "stack.push('Page2.qml'); stack.push('Page3.qml');"
                             "stack.currentItem.field.text = 'on top';"
                             "rows.currentIndex = 40; rows.contentY = 500; tabs.currentIndex = 2;"
                             "name.text = 'typed'; agree.checked = true;"
                             "form.source = 'Form2.qml'; form.item.text = 'in form';"
                             "later.item.text = 'later'; inPopup.text = 'popped'";

// What s_readBack gives after s_userChanges, in the same order: depth 3, title "page 3", its field
// "on top", index 40, position 500, tab 2, and so on to the popup's text. A value added to one of
// these strings has to be added to the others, and to the counts the tests expect.
const char s_changed[] = "3|page 3|on top|40|500|2|typed|true|Form2.qml|in form|later|popped";
// The same twelve values for a scene nobody has touched. Empty places are empty text fields: the
// three bars at the end stand before the texts of `form`, `later` and the popup. A Loader without
// an item would show "none" instead.
const char s_untouched[] = "1|page 1||0|0|0||false|Form.qml|||";

} // namespace

// Qt Test finds the tests as private slots and runs them in the order declared here; a function
// ending in _data supplies the rows for the test of the same name. initTestCase() runs once before
// them all, init() before every single row.
class tst_QLumarinSceneState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void keepsWhatTheUserChanged_data();
    void keepsWhatTheUserChanged();
    void goneOrChangedIsSkipped_data();
    void goneOrChangedIsSkipped();
    void paths_data();
    void paths();
    void editedInitialValues_data();
    void editedInitialValues();
    void textSelection_data();
    void textSelection();
    void focus_data();
    void focus();
    void madeByJavaScript_data();
    void madeByJavaScript();
    void brokenThenFixed_data();
    void brokenThenFixed();
    void startsFresh_data();
    void startsFresh();
    void windowWithPopups();
    void viewWaitsForItsModel_data();
    void viewWaitsForItsModel();
};

void tst_QLumarinSceneState::initTestCase()
{
    // Installed for the whole run and not taken off again. The handler it replaces is the one
    // recordWarnings passes messages on to.
    s_previousHandler = qInstallMessageHandler(recordWarnings);
}

void tst_QLumarinSceneState::init()
{
    // Without this, warnings that one row causes on purpose, such as those for a broken file,
    // would fail the next row that expects none.
    s_warnings.clear();
}

void tst_QLumarinSceneState::keepsWhatTheUserChanged_data()
{
    QTest::addColumn<bool>("rerun");
    QTest::newRow("save of the page on top") << false;
    QTest::newRow("rerun") << true;
}

// The main case: after a save of the page on top, everything is as it was and the edit
// shows. Each page and the Loader's file are changed right after they are made, by the same
// script, as a handler of the scene would: those are the user's values, not the file's.
void tst_QLumarinSceneState::keepsWhatTheUserChanged()
{
    // Both rows expect the same values back. Only the save also edits Page3.qml, so its title must
    // turn from "page 3" into "edited" while the text typed on that page stays.
    QFETCH(bool, rerun);
    Scene scene;
    scene.writeFixture();
    // Created before the first load, so that a report wrongly sent for the first scene would be
    // counted too.
    QSignalSpy kept(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    QVERIFY(scene.root());
    QCOMPARE(scene.eval(QString::fromLatin1(s_readBack)).toString(),
             QString::fromLatin1(s_untouched));
    QCOMPARE(kept.count(), 0); // the first scene replaced none

    scene.eval(QString::fromLatin1(s_userChanges));
    // Makes sure the script really changed all the values. If a statement had failed, the later
    // comparison could not tell a lost value from one that was never set.
    QCOMPARE(scene.eval(QString::fromLatin1(s_readBack)).toString(),
             QString::fromLatin1(s_changed));

    QString expected = QString::fromLatin1(s_changed);
    if (!rerun) {
        // The title is a value the file gives and the user left alone, so the new one has to show
        // although the page is put back on the stack by the handler.
        scene.write(QStringLiteral("Page3.qml"), pageText(3, QStringLiteral("edited")));
        expected.replace(QLatin1String("page 3"), QLatin1String("edited"));
    }
    scene.load(rerun);
    QCOMPARE(scene.eval(QString::fromLatin1(s_readBack)).toString(), expected);
    // Pages come back at once, without a transition.
    QCOMPARE(scene.eval(QStringLiteral("stack.busy")).toBool(), false);
    QCOMPARE(kept.count(), 1);
    // The stack, the index, the position, the tab, the check, the Loader's file, five texts.
    QCOMPARE(kept.at(0).at(0).toUInt(), 11u);
    // stateKept carries the number of values put back first and the number given up second.
    // Nothing was removed from the files, so the second must be 0.
    QCOMPARE(kept.at(0).at(1).toUInt(), 0u);
    QCOMPARE(s_warnings, QStringList());
}

void tst_QLumarinSceneState::goneOrChangedIsSkipped_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<uint>("skipped");
    // Removing the list loses two values, its index and its position. The stack and the text
    // remain, so 4 - 2 = 2 are kept.
    QTest::newRow("list removed") << QStringLiteral("    ListView {") << QString()
                                  << QStringLiteral("2|typed|none") << 2u;
    // The id `rows` still exists but names another type, so neither value is carried over and the
    // grid stays at its own index 0.
    QTest::newRow("list now a grid")
        << QStringLiteral("    ListView {") << QStringLiteral("    GridView {")
        << QStringLiteral("2|typed|0") << 2u;
    // Only the typed text is lost here, leaving three kept. A CheckBox has a text property as
    // well, and its being empty shows that the old text was not put into it.
    QTest::newRow("field now a check box")
        << QStringLiteral("    TextField { id: name;") << QStringLiteral("    CheckBox { id: name;")
        << QStringLiteral("2||40") << 1u;
}

// A save that removes an object or changes its type: the rest is kept, nothing errors.
void tst_QLumarinSceneState::goneOrChangedIsSkipped()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, expected);
    QFETCH(uint, skipped);
    Scene scene;
    scene.writeFixture();
    QSignalSpy kept(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    // Four values change: the stack, the index, the position and the text. The counts checked at
    // the end are based on this number.
    scene.eval(QStringLiteral("stack.push('Page2.qml'); rows.currentIndex = 40;"
                              "rows.contentY = 500; name.text = 'typed'"));
    QString main = QString::fromLatin1(s_main);
    // The text to replace includes its leading spaces and must match s_main exactly. The check
    // after it catches a fixture that was reworded without adapting the rows; otherwise the save
    // would change nothing.
    const int at = main.indexOf(from);
    QVERIFY(at >= 0);
    // An empty `to` cuts out the whole object, from its first line up to the next line that starts
    // with an indented TextField, which is the field `name`. This relies on that field directly
    // following the list in s_main.
    if (to.isEmpty())
        main.remove(at, main.indexOf(QLatin1String("    TextField"), at) - at);
    else
        main.replace(at, from.size(), to);
    scene.write(QStringLiteral("main.qml"), main);
    scene.load();
    QCOMPARE(scene
                 .eval(QStringLiteral("[stack.depth, name.text, typeof rows === 'undefined'"
                                      " ? 'none' : rows.currentIndex].join('|')"))
                 .toString(),
             expected);
    QCOMPARE(kept.count(), 1);
    QCOMPARE(kept.at(0).at(0).toUInt(), 4u - skipped);
    QCOMPARE(kept.at(0).at(1).toUInt(), skipped);
    QCOMPARE(s_warnings, QStringList());
}

void tst_QLumarinSceneState::paths_data()
{
    QTest::addColumn<QString>("declarations");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("path");
    const QString root = QStringLiteral("QQuickItem#root");
    // Steps are joined by slashes, each naming a type, followed by #id where the object has an id.
    QTest::newRow("id") << QStringLiteral("Rectangle { id: box }") << QStringLiteral("box")
                        << root + QStringLiteral("/QQuickRectangle#box");
    // With both given, the objectName is used and the id does not appear.
    QTest::newRow("objectName before id")
        << QStringLiteral("Rectangle { id: box; objectName: 'named' }") << QStringLiteral("box")
        << root + QStringLiteral("/QQuickRectangle(named)");
    // The number counts siblings of the same type from zero. children[2] is the third child but
    // the second Rectangle, so it gets [1]; the Item between them does not count.
    QTest::newRow("second of alike siblings")
        << QStringLiteral("Rectangle {} Item {} Rectangle {}") << QStringLiteral("children[2]")
        << root + QStringLiteral("/QQuickRectangle[1]");
    // Declaring a property gives the object a type of its own in QML, but the path still names the
    // Qt class, so adding or removing a property in a save does not change the address.
    QTest::newRow("own properties keep Qt's type")
        << QStringLiteral("Item { property int extra: 1 }") << QStringLiteral("children[0]")
        << root + QStringLiteral("/QQuickItem");
    // The root of Badge.qml has the id `inner`, which is missing from the path: only an id given
    // where the component is used counts for that step.
    QTest::newRow("component of a file, ids inside it unused")
        << QStringLiteral("Badge {}") << QStringLiteral("children[0]")
        << root + QStringLiteral("/Badge");
    // Here the step into the component uses the id `label` from Badge.qml itself, since that is
    // the file which declares the Text.
    QTest::newRow("inside a component")
        << QStringLiteral("Badge { id: badge }") << QStringLiteral("badge.children[0]")
        << root + QStringLiteral("/Badge#badge/QQuickText#label");
    // The page appears under the name of its file, without an id, and its content item is a step
    // of its own between the page and the field.
    QTest::newRow("page of a StackView")
        << QStringLiteral("StackView { id: stack; initialItem: 'Page1.qml' }")
        << QStringLiteral("stack.currentItem.field")
        << root + QStringLiteral("/StackView#stack/Page1/QQuickContentItem(Page1)/TextField#field");
    // SwipeView shows its pages in a view of its own inside, yet the path goes straight from the
    // SwipeView to the page.
    QTest::newRow("page of a SwipeView")
        << QStringLiteral("SwipeView { id: swipe; Item {} Item { id: second } }")
        << QStringLiteral("second") << root + QStringLiteral("/SwipeView#swipe/QQuickItem#second");
    // An object the view makes from its delegate has no address, which the empty path stands for.
    QTest::newRow("delegates are the view's")
        << QStringLiteral("ListView { id: list; model: 2; delegate: Item {} }")
        << QStringLiteral("list.contentItem.children[0]") << QString();
}

// How a snapshot addresses objects: what a save may change without losing them.
void tst_QLumarinSceneState::paths()
{
    QFETCH(QString, declarations);
    QFETCH(QString, object);
    QFETCH(QString, path);
    Scene scene;
    scene.writeFixture();
    // Lies in the same folder as main.qml, which is what makes `Badge` usable as a type there
    // without an import.
    scene.write(QStringLiteral("Badge.qml"),
                QStringLiteral("import QtQuick 2.15\nItem { id: inner; Text { id: label } }\n"));
    scene.write(QStringLiteral("main.qml"),
                QStringLiteral("import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
                               "Item { id: root; width: 100; height: 100\n%1\n}\n")
                    .arg(declarations));
    scene.load();
    // The expression names an object instead of a value, so the result is turned back into a
    // QObject pointer. It would be null for a misspelt id, and the check below stops the row
    // before pathOf() is called.
    QObject *target = scene.eval(object).value<QObject *>();
    QVERIFY(target);
    QCOMPARE(QLumarinSceneState::pathOf(scene.root(), target), path);
}

void tst_QLumarinSceneState::editedInitialValues_data()
{
    // An object `it` made with %1, the value of `property` that the file gives it.
    QTest::addColumn<QString>("declaration");
    // The test reads this property back as a string, so the expected column holds text such as
    // "70" or "true" for numbers and booleans too.
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("before"); // what the file makes it with, before the save
    QTest::addColumn<QString>("user"); // what the user sets it to; empty: the user leaves it
    QTest::addColumn<QString>("after"); // and after the save
    QTest::addColumn<QString>("expected");
    QTest::addColumn<uint>("kept");
    QTest::addColumn<uint>("skipped");
    // Takes the columns in the order declared above. `user` is a piece of JavaScript, so text
    // needs its own quotes ('typed') while numbers and booleans stand bare; `before` and `after`
    // go into the declaration, where the quotes are already written.
    const auto row
        = [](const char *name, const char *declaration, const char *property, const char *before,
             const char *user, const char *after, const char *expected, uint kept, uint skipped) {
              QTest::newRow(name) << QString::fromLatin1(declaration)
                                  << QString::fromLatin1(property) << QString::fromLatin1(before)
                                  << QString::fromLatin1(user) << QString::fromLatin1(after)
                                  << QString::fromLatin1(expected) << kept << skipped;
          };
    const char *field = "TextField { id: it; text: '%1' }";
    row("typed, file unchanged", field, "text", "a", "'typed'", "a", "typed", 1, 0);
    // The user's value counts as skipped, as there was one and it gave way to the file's.
    row("typed, file changed the text", field, "text", "a", "'typed'", "b", "b", 0, 1);
    // Nothing was changed by the user, so nothing is kept and nothing is skipped; b is simply what
    // the new scene starts with.
    row("untouched, file changed the text", field, "text", "a", "", "b", "b", 0, 0);
    // Setting the value the file had already given leaves no difference to keep. This row must
    // behave like the untouched one, with both counts at 0.
    row("typed back, file changed the text", field, "text", "a", "'a'", "b", "b", 0, 0);
    const char *box = "ComboBox { id: it; model: 5; currentIndex: %1 }";
    row("chosen, file unchanged", box, "currentIndex", "1", "3", "1", "3", 1, 0);
    row("chosen, file changed the choice", box, "currentIndex", "1", "3", "2", "2", 0, 1);
    const char *slider = "Slider { id: it; to: 100; value: %1 }";
    row("slid, file unchanged", slider, "value", "10", "70", "10", "70", 1, 0);
    row("slid, file changed the value", slider, "value", "10", "70", "20", "20", 0, 1);
    // Every other kind of value, kept over a save that leaves it.
    row("ListView",
        "ListView { id: it; width: 50; height: 50; model: 20; delegate: Item {}\n"
        "currentIndex: %1 }",
        "currentIndex", "0", "7", "0", "7", 1, 0);
    row("GridView",
        "GridView { id: it; width: 50; height: 50; model: 20; delegate: Item {}\n"
        "currentIndex: %1 }",
        "currentIndex", "0", "7", "0", "7", 1, 0);
    row("PathView",
        "PathView { id: it; model: 5; delegate: Item {}\n"
        "path: Path { PathLine { x: 100; y: 0 } }\ncurrentIndex: %1 }",
        "currentIndex", "0", "3", "0", "3", 1, 0);
    row("SwipeView", "SwipeView { id: it; Item {} Item {} Item {} currentIndex: %1 }",
        "currentIndex", "0", "2", "0", "2", 1, 0);
    row("TabBar", "TabBar { id: it; TabButton {} TabButton {} TabButton {} currentIndex: %1 }",
        "currentIndex", "0", "2", "0", "2", 1, 0);
    row("StackLayout", "StackLayout { id: it; Item {} Item {} currentIndex: %1 }", "currentIndex",
        "0", "1", "0", "1", 1, 0);
    // The range is 500 - 50 = 450, so 120 is a position the view can really take after the reload.
    row("Flickable",
        "Flickable { id: it; width: 50; height: 50; contentWidth: 500; "
        "contentHeight: 500; contentX: %1 }",
        "contentX", "0", "120", "0", "120", 1, 0);
    row("TextEdit", "TextEdit { id: it; text: '%1' }", "text", "a", "'typed'", "a", "typed", 1, 0);
    row("Switch", "Switch { id: it; checked: %1 }", "checked", "false", "true", "false", "true", 1,
        0);
    row("RadioButton", "RadioButton { id: it; checked: %1 }", "checked", "false", "true", "false",
        "true", 1, 0);
    row("SpinBox", "SpinBox { id: it; value: %1 }", "value", "1", "5", "1", "5", 1, 0);
    row("Dial", "Dial { id: it; value: %1 }", "value", "0.1", "0.5", "0.1", "0.5", 1, 0);
    const char *editable = "ComboBox { id: it; editable: true; model: ['a', 'b']; editText: '%1' }";
    row("typed into a ComboBox", editable, "editText", "a", "'typed'", "a", "typed", 1, 0);
    // Choosing entry 1 also turns the edit text from "a" into "b", but that follows from the
    // index. The expected count of 1 shows that the text is not counted as a second change.
    row("ComboBox's choice, its text follows",
        "ComboBox { id: it; editable: true; model: ['a', 'b']; currentIndex: %1 }", "currentIndex",
        "0", "1", "0", "1", 1, 0);
    const char *cursor = "TextField { id: it; text: 'hello world'; cursorPosition: %1 }";
    row("cursor moved", cursor, "cursorPosition", "0", "5", "0", "5", 1, 0);
    row("cursor of a TextEdit", "TextEdit { id: it; text: 'hello world'; cursorPosition: %1 }",
        "cursorPosition", "0", "4", "0", "4", 1, 0);
}

void tst_QLumarinSceneState::textSelection_data()
{
    QTest::addColumn<QString>("type");
    // from may be greater than to. The pair 7 and 2 selects the same letters as 2 and 7 but leaves
    // the cursor at 2 instead of 7.
    QTest::addColumn<int>("from"); // where the user's selection starts, its anchor
    QTest::addColumn<int>("to"); // and ends, at the cursor
    QTest::newRow("TextField, forwards") << QStringLiteral("TextField") << 2 << 7;
    QTest::newRow("TextField, backwards") << QStringLiteral("TextField") << 7 << 2;
    QTest::newRow("TextInput") << QStringLiteral("TextInput") << 0 << 5;
    QTest::newRow("TextEdit, backwards") << QStringLiteral("TextEdit") << 9 << 3;
}

// A selection comes back with its cursor end where it was.
void tst_QLumarinSceneState::textSelection()
{
    QFETCH(QString, type);
    QFETCH(int, from);
    QFETCH(int, to);
    Scene scene;
    scene.write(QStringLiteral("main.qml"),
                QStringLiteral("import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
                               "Item { width: 200; height: 100\n"
                               "%1 { id: it; text: 'hello world' }\n}\n")
                    .arg(type));
    QSignalSpy reports(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    // select() takes the anchor first and the cursor end second, so the direction of the selection
    // lies in the order of the arguments.
    scene.eval(QStringLiteral("it.select(%1, %2)").arg(from).arg(to));
    const QString readBack
        = QStringLiteral("[it.selectionStart, it.selectionEnd, it.cursorPosition].join(',')");
    const QString selected = scene.eval(readBack).toString();
    // Selecting from 7 to 2 must read "2,7,2": start and end are always in ascending order, and
    // only the cursor position tells the direction. Checking it before the reload proves that
    // there is a selection to bring back.
    QCOMPARE(selected, QStringLiteral("%1,%2,%3").arg(qMin(from, to)).arg(qMax(from, to)).arg(to));
    scene.load();
    QCOMPARE(scene.eval(readBack).toString(), selected);
    QCOMPARE(reports.count(), 1);
    // The selection and its cursor count as one value together. The text itself is the file's and
    // adds nothing.
    QCOMPARE(reports.at(0).at(0).toUInt(), 1u);
    QCOMPARE(reports.at(0).at(1).toUInt(), 0u);
    QCOMPARE(s_warnings, QStringList());
}

// What each kind of value does over a save, and the rule for a save that changes the value an
// object is made with: the file's new value wins over the user's, and an untouched value always
// follows the file.
void tst_QLumarinSceneState::editedInitialValues()
{
    QFETCH(QString, declaration);
    QFETCH(QString, property);
    QFETCH(QString, before);
    QFETCH(QString, user);
    QFETCH(QString, after);
    QFETCH(QString, expected);
    QFETCH(uint, kept);
    QFETCH(uint, skipped);
    Scene scene;
    // The value is put into the declaration first and the result into the file around it. Called
    // once for the file as first loaded and once for the save.
    const auto write = [&scene, &declaration](const QString &value) {
        scene.write(QStringLiteral("main.qml"),
                    QStringLiteral("import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
                                   "import QtQuick.Layouts 1.15\n"
                                   "Item { width: 200; height: 100\n%1\n}\n")
                        .arg(declaration.arg(value)));
    };
    write(before);
    QSignalSpy reports(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    // Passing both arguments in a single arg() call fills the places in one pass, so a percent
    // sign in the user's value would not be taken for a place to fill.
    if (!user.isEmpty())
        scene.eval(QStringLiteral("it.%1 = %2").arg(property, user));
    write(after);
    scene.load();
    QCOMPARE(scene.eval(QStringLiteral("it.") + property).toString(), expected);
    // Only the second load replaces a scene, so there is exactly one report, even for rows in
    // which nothing was changed and both counts are 0.
    QCOMPARE(reports.count(), 1);
    QCOMPARE(reports.at(0).at(0).toUInt(), kept);
    QCOMPARE(reports.at(0).at(1).toUInt(), skipped);
    QCOMPARE(s_warnings, QStringList());
}

void tst_QLumarinSceneState::focus_data()
{
    QTest::addColumn<QString>("declarations"); // among them, `second` and `box`
    QTest::addColumn<QString>("user"); // what the user does; empty: nothing
    QTest::addColumn<QString>("focused"); // what has the focus after the reload
    QTest::addColumn<uint>("kept");
    // `first` has the focus from the file in every row. A reload that did nothing about the focus
    // would end there, so only the rows that move it prove that it is restored.
    const QString fields = QStringLiteral("TextField { id: first; focus: true }\n"
                                          "TextField { id: second; y: 50 }\n"
                                          "ComboBox { id: box; y: 100; editable: true }\n");
    QTest::newRow("moved by the user")
        << fields << QStringLiteral("second.forceActiveFocus()") << QStringLiteral("second") << 1u;
    QTest::newRow("where the file puts it") << fields << QString() << QStringLiteral("first") << 0u;
    // The focus is then on the text field inside the ComboBox, an item the control makes and the
    // file does not declare, so it has to be found again through the ComboBox.
    QTest::newRow("into an editable ComboBox")
        << fields << QStringLiteral("box.contentItem.forceActiveFocus()")
        << QStringLiteral("box.contentItem") << 1u;
}

// The item that had the focus has it again; the file's own focus costs nothing.
void tst_QLumarinSceneState::focus()
{
    QFETCH(QString, declarations);
    QFETCH(QString, user);
    QFETCH(QString, focused);
    QFETCH(uint, kept);
    Scene scene;
    scene.write(QStringLiteral("main.qml"),
                QStringLiteral("import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
                               "Item { width: 200; height: 200\n%1}\n")
                    .arg(declarations));
    QSignalSpy reports(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    if (!user.isEmpty())
        scene.eval(user);
    // Makes sure that the window gives out focus at all on this platform; without it there would
    // be nothing to restore.
    QVERIFY(scene.window()->activeFocusItem());
    scene.load();
    QVERIFY(scene.eval(focused + QStringLiteral(".activeFocus")).toBool());
    QCOMPARE(reports.count(), 1);
    QCOMPARE(reports.at(0).at(0).toUInt(), kept);
    QCOMPARE(reports.at(0).at(1).toUInt(), 0u);
    QCOMPARE(s_warnings, QStringList());
}

void tst_QLumarinSceneState::madeByJavaScript_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("expected"); // after each of two reloads
    QTest::addColumn<uint>("kept");
    // The container starts with two children, the Repeater itself and the one Item it makes, so a
    // created object is the third, children[2]. Taking the part after the last slash drops the
    // folder from a URL that was resolved to a full address.
    const QString made
        = QStringLiteral("[container.children.length, container.children[2].label,"
                         " String(container.children[2].example).split('/').pop()].join('|')");
    QTest::newRow("from an inline Component")
        << QStringLiteral("page.createObject(container, { label: 'open', example: 'a.qml' })")
        << made << QStringLiteral("3|open|a.qml") << 1u;
    // `example` is not passed here, so it keeps the default "made" from Made.qml, whereas the row
    // above passes both values.
    QTest::newRow("from a file") << QStringLiteral(
        "Qt.createComponent('Made.qml').createObject(container,"
        " { label: 'from file' })")
                                 << made << QStringLiteral("3|from file|made") << 1u;
    // The user's model of 3 gives four children. After the reload the file's model of 1 applies
    // again and there are two: neither the model nor the extra items are carried over.
    QTest::newRow("a Repeater's, not made again")
        << QStringLiteral("repeater.model = 3") << QStringLiteral("container.children.length")
        << QStringLiteral("2") << 0u;
}

// What JavaScript made with createObject under an item of the scene comes back, with the
// values its own properties had (as the launchers of Qt's examples open one); what Qt makes
// itself does not come twice.
void tst_QLumarinSceneState::madeByJavaScript()
{
    QFETCH(QString, user);
    QFETCH(QString, readBack);
    QFETCH(QString, expected);
    QFETCH(uint, kept);
    Scene scene;
    // Both this type and the inline one bind their width to parent.width. Making one of them again
    // without its parent would cause a warning, which the check of s_warnings at the end would
    // catch.
    scene.write(QStringLiteral("Made.qml"),
                QStringLiteral("import QtQuick 2.15\nRectangle { property string label\n"
                               "property string example: 'made'; width: parent.width }\n"));
    scene.write(QStringLiteral("main.qml"),
                QStringLiteral("import QtQuick 2.15\n"
                               "Item { width: 200; height: 200\n"
                               "    Item { id: container; anchors.fill: parent\n"
                               "        Repeater { id: repeater; model: 1; Item {} } }\n"
                               "    Component { id: page\n"
                               "        Rectangle { property string label; property url example\n"
                               "            width: parent.width; height: 50 } }\n"
                               "}\n"));
    QSignalSpy reports(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    scene.eval(user);
    // The second round starts from a scene whose object was made by the handler and not by the
    // user's script. It has to be kept just the same, and only once: a duplicate would raise the
    // length from 3 to 4.
    for (int reload = 0; reload < 2; ++reload) {
        scene.load();
        QCOMPARE(scene.eval(readBack).toString(), expected);
        QCOMPARE(reports.count(), reload + 1);
        // The whole object counts as one, however many of its properties are set again.
        QCOMPARE(reports.at(reload).at(0).toUInt(), kept);
        QCOMPARE(reports.at(reload).at(1).toUInt(), 0u);
    }
    QCOMPARE(s_warnings, QStringList());
}

void tst_QLumarinSceneState::brokenThenFixed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("whileBroken");
    QTest::addColumn<uint>("keptWhileBroken");
    // With Page3.qml broken the stack can only go up to page 2, whose field is empty as nothing
    // was typed there. Of the eleven values just the text of page 3 is missing, so ten are kept.
    QTest::newRow("page on top")
        << QStringLiteral("Page3.qml")
        << QStringLiteral("2|page 2||40|500|2|typed|true|Form2.qml|in form|later|popped") << 10u;
    // The Loader's source is put back although the file cannot be loaded. It has no item, which
    // reads as "none", and only the text typed in that item has to wait.
    QTest::newRow("file of a Loader")
        << QStringLiteral("Form2.qml")
        << QStringLiteral("3|page 3|on top|40|500|2|typed|true|Form2.qml|none|later|popped") << 10u;
    QTest::newRow("main file") << QStringLiteral("main.qml") << QString() << 0u;
}

// A save that breaks the page on screen, then the save that fixes it: the user is back on that
// page with what was typed there, not on the page below.
void tst_QLumarinSceneState::brokenThenFixed()
{
    QFETCH(QString, file);
    QFETCH(QString, whileBroken);
    QFETCH(uint, keptWhileBroken);
    Scene scene;
    scene.writeFixture();
    QSignalSpy kept(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    scene.eval(QString::fromLatin1(s_userChanges));

    scene.breakFile(file);
    if (whileBroken.isEmpty()) {
        // Called directly because load() requires a window, and a broken main file leaves no scene
        // at all. The handler still has to report, with 0 kept.
        scene.m_handler.loadScene(scene.url());
        QVERIFY(!scene.root());
    } else {
        scene.load();
        QCOMPARE(scene.eval(QString::fromLatin1(s_readBack)).toString(), whileBroken);
    }
    QCOMPARE(kept.count(), 1);
    QCOMPARE(kept.at(0).at(0).toUInt(), keptWhileBroken);
    QCOMPARE(kept.at(0).at(1).toUInt(), 0u); // what waits is not given up

    // The fix restores the original contents, so every value has its place again. What could not
    // be put back in the broken scene must have been held over from the scene before it: no script
    // sets it a second time.
    scene.writeFixture();
    scene.load();
    QCOMPARE(scene.eval(QString::fromLatin1(s_readBack)).toString(),
             QString::fromLatin1(s_changed));
    QCOMPARE(kept.count(), 2);
    // Counts all eleven values again, including the ten already put back once. This test does not
    // look at s_warnings, as the broken file causes warnings of its own.
    QCOMPARE(kept.at(1).at(0).toUInt(), 11u);
    QCOMPARE(kept.at(1).at(1).toUInt(), 0u);
}

void tst_QLumarinSceneState::startsFresh_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("reports");
    // The first number picks the branch of the switch in startsFresh(), the second says whether
    // the next reload sends a report. With keeping off there is none; in the other two rows there
    // is one that says 0 and 0.
    QTest::newRow("caches cleared") << 0 << 1;
    QTest::newRow("keeping switched off") << 1 << 0;
    QTest::newRow("off and on again, as a new connection") << 2 << 1;
}

// What restarts keeping: the next reload keeps nothing, and keeping works again after it.
void tst_QLumarinSceneState::startsFresh()
{
    QFETCH(int, how);
    QFETCH(int, reports);
    Scene scene;
    scene.writeFixture();
    QSignalSpy kept(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    scene.eval(QStringLiteral("name.text = 'typed'; stack.push('Page2.qml')"));
    // All three ways go through the subscription the handler was given, and all come after the
    // user's changes, so there is something to lose.
    switch (how) {
    case 0:
        scene.m_subscription.dropKeptState();
        break;
    case 1:
        scene.m_subscription.setFlags(0);
        break;
    default:
        // The flag ends up as it was before, but switching it off in between must already have
        // dropped what was known of the scene.
        scene.m_subscription.setFlags(0);
        scene.m_subscription.setFlags(QLumarinProtocol::KeepState);
        break;
    }
    scene.load();
    QCOMPARE(scene.eval(QStringLiteral("[stack.depth, name.text].join('|')")).toString(),
             QStringLiteral("1|"));
    QCOMPARE(kept.count(), reports);
    // The report is there but empty: the values are neither put back nor counted as skipped.
    if (reports)
        QCOMPARE(kept.at(0), (QVariantList { 0u, 0u }));

    // Matters for the row that switched keeping off; in the others the flag is already set.
    scene.m_subscription.setFlags(QLumarinProtocol::KeepState);
    scene.load(); // made while keeping: from here on its values are known
    scene.eval(QStringLiteral("name.text = 'again'"));
    scene.load();
    QCOMPARE(scene.eval(QStringLiteral("name.text")).toString(), QStringLiteral("again"));
    // Only the last report is looked at, because the number before it differs between the rows.
    // The one value is the text "again".
    QCOMPARE(kept.constLast(), (QVariantList { 1u, 0u }));
}

// A root that is a window, with a header, a drawer and a dialog: their items are reached
// through the window's content and the popups that declare them, closed or open.
void tst_QLumarinSceneState::windowWithPopups()
{
    Scene scene;
    scene.write(QStringLiteral("main.qml"), QStringLiteral(R"(import QtQuick 2.15
import QtQuick.Controls 2.15
ApplicationWindow {
    width: 300; height: 300
    header: TabBar { id: tabs; TabButton {} TabButton {} }
    Drawer { id: drawer; width: 100; height: 300
        ListView { id: menu; anchors.fill: parent; model: 10; delegate: ItemDelegate {} }
    }
    Dialog { id: dialog; TextField { id: answer } }
    TextField { id: name }
}
)"));
    QSignalSpy kept(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    QObject *root = scene.root();
    // The root is the window itself here, so Scene::window() returns it directly instead of asking
    // an item for it.
    QVERIFY(qobject_cast<QQuickWindow *>(root));
    QObject *answer = scene.eval(QStringLiteral("answer")).value<QObject *>();
    // The root has no id, so its type stands alone. The window's content item is a step of the
    // path, and the dialog follows it directly, although the field is shown inside the popup. The
    // dialog is never opened, so its items have to be found while it is closed.
    QCOMPARE(QLumarinSceneState::pathOf(root, answer),
             QStringLiteral("ApplicationWindow/QQuickContentItem(ApplicationWindow)/Dialog#dialog/"
                            "TextField#answer"));
    // Only the drawer is opened, so one popup is open and one closed when the scene is replaced.
    scene.eval(QStringLiteral("tabs.currentIndex = 1; menu.currentIndex = 4; drawer.open();"
                              "answer.text = 'yes'; name.text = 'typed'"));
    scene.load();
    QCOMPARE(scene
                 .eval(QStringLiteral("[tabs.currentIndex, menu.currentIndex, answer.text,"
                                      " name.text].join('|')"))
                 .toString(),
             QStringLiteral("1|4|yes|typed"));
    QCOMPARE(kept.count(), 1);
    // The four are the tab, the menu's index and the two texts. That the drawer was open adds
    // nothing to the count.
    QCOMPARE(kept.at(0), (QVariantList { 4u, 0u }));
    QCOMPARE(s_warnings, QStringList());
}

void tst_QLumarinSceneState::viewWaitsForItsModel_data()
{
    QTest::addColumn<bool>("fills");
    QTest::newRow("model fills in time") << true;
    QTest::newRow("model never fills") << false;
}

// A view whose model fills after the scene is made gets its index and position once it has
// the rows, or gives them up after a while; the scene report waits for the state report.
void tst_QLumarinSceneState::viewWaitsForItsModel()
{
    QFETCH(bool, fills);
    Scene scene;
    // Replaces the flags set by the constructor, so KeepState has to be named again. The second
    // flag asks for the sceneShown reports whose order is checked below.
    scene.m_subscription.setFlags(QLumarinProtocol::KeepState
                                  | QLumarinProtocol::SceneShownReports);
    const auto write = [&scene](const char *timer) {
        scene.write(QStringLiteral("main.qml"),
                    QStringLiteral("import QtQuick 2.15\nItem { width: 200; height: 200\n"
                                   "ListModel { id: items }\n"
                                   "ListView { id: rows; anchors.fill: parent; model: items\n"
                                   "  delegate: Text { text: index; height: 20 } }\n"
                                   "Timer { %1; onTriggered: { for (var i = 0; i < 100; ++i)"
                                   " items.append({}) } }\n}\n")
                        .arg(QLatin1String(timer)));
    };
    write("interval: 1; running: true");
    scene.load();
    // The rows must exist before the index is set. They give 100 * 20 = 2000 of content in a view
    // 200 high, so 40 and 500 are both within range.
    QTRY_COMPARE(scene.eval(QStringLiteral("rows.count")).toInt(), 100);
    scene.eval(QStringLiteral("rows.currentIndex = 40; rows.contentY = 500"));

    // In the new scene the rows come 100 ms late or not at all, so the list is still empty when
    // its state is first due to be restored.
    write(fills ? "interval: 100; running: true" : "running: false");
    QStringList order;
    // Connected only after the first scene was shown, so `order` holds signals of the second one
    // alone. Both connections are direct, so the entries stand in the order in which the signals
    // were sent.
    connect(
        &scene.m_handler, &QLumarinHandler::stateKept, &scene.m_handler,
        [&order](quint32 kept, quint32 skipped) {
            order.append(QStringLiteral("kept %1, skipped %2").arg(kept).arg(skipped));
        },
        Qt::DirectConnection);
    connect(
        &scene.m_handler, &QLumarinHandler::sceneShown, &scene.m_handler,
        [&order]() { order.append(QStringLiteral("shown")); }, Qt::DirectConnection);
    // Called without load(), as the two reports are what the test waits for.
    scene.m_handler.loadScene(scene.url());
    // Waits up to the default five seconds of QTRY_COMPARE, so the handler has to give up on an
    // empty model within that time for the second row to pass.
    QTRY_COMPARE(order.size(), 2);
    // The two values are the index and the position. They are kept or given up together, since
    // both depend on the rows being there.
    QCOMPARE(order.first(),
             fills ? QStringLiteral("kept 2, skipped 0") : QStringLiteral("kept 0, skipped 2"));
    QCOMPARE(order.last(), QStringLiteral("shown"));
    // Without rows the list has no current item, hence the index -1 and the position 0.
    QCOMPARE(scene.eval(QStringLiteral("[rows.currentIndex, rows.contentY].join('|')")).toString(),
             fills ? QStringLiteral("40|500") : QStringLiteral("-1|0"));
}

QT_END_NAMESPACE

QTEST_MAIN(tst_QLumarinSceneState)
#include "tst_qlumarinscenestate.moc"
