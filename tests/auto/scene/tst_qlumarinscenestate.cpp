// Keeping the scene's state across reloads: the scene handler in this process with a real
// QML engine and real Qt Quick Controls 2, on the offscreen platform, with scenes written to
// a temporary folder and edited between loads as a user's saves would.
#include "scene/qlumarinhandler.h"
#include "scene/qlumarinscenestate.h"
#include "service/qlumarinsubscription.h"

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

QT_BEGIN_NAMESPACE

namespace {

// The fixture of the issue: a StackView three pages deep, a ListView scrolled and at an index,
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
    }
    TextField { id: name; y: 340 }
    CheckBox { id: agree; x: 200; y: 340 }
}
)";

const char s_page[] = R"(import QtQuick 2.15
import QtQuick.Controls 2.15
Page {
    property alias field: field
    title: "%1"
    TextField { id: field }
}
)";

QString pageText(int n, const QString &title = QString())
{
    return QString::fromLatin1(s_page).arg(title.isEmpty() ? QStringLiteral("page %1").arg(n)
                                                           : title);
}

class Scene
{
public:
    Scene()
    {
        m_handler.attachEngine(&m_engine);
        m_handler.setSubscription(&m_subscription);
        m_subscription.setFlags(QLumarinProtocol::KeepState);
    }
    ~Scene() { m_handler.detachEngine(&m_engine); }

    void write(const QString &name, const QString &text)
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    void writeFixture()
    {
        write(QStringLiteral("main.qml"), QString::fromLatin1(s_main));
        for (int n = 1; n <= 3; ++n)
            write(QStringLiteral("Page%1.qml").arg(n), pageText(n));
    }
    QUrl url(const QString &name = QStringLiteral("main.qml")) const
    {
        return QUrl::fromLocalFile(m_dir.filePath(name));
    }
    // Loads and waits for the scene's first frame: a view lays itself out before it.
    void load()
    {
        m_handler.loadScene(url());
        QQuickWindow *window = this->window();
        QVERIFY(window);
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        QVERIFY(swapped.wait(5000));
    }
    QQuickWindow *window() const
    {
        QObject *object = root();
        QQuickItem *item = qobject_cast<QQuickItem *>(object);
        return item ? item->window() : nullptr;
    }
    QObject *root() const
    {
        const QWindowList windows = QGuiApplication::allWindows();
        for (QWindow *window : windows) {
            QQuickWindow *quick = qobject_cast<QQuickWindow *>(window);
            if (quick && quick->isVisible() && !quick->contentItem()->childItems().isEmpty())
                return quick->contentItem()->childItems().constLast();
        }
        return nullptr;
    }
    // Runs JavaScript in the scene's root file, where its ids are known.
    QVariant eval(const QString &script) const
    {
        QObject *object = root();
        if (!object)
            return QVariant();
        QQmlExpression expression(qmlContext(object), object, script);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning() << expression.error().toString();
        return result;
    }

    QQmlEngine m_engine;
    QLumarinSubscription m_subscription;
    QLumarinHandler m_handler;
    QTemporaryDir m_dir;
};

// The values a test reads back, one line each.
const char s_readBack[] = "[stack.depth, stack.currentItem.title, rows.currentIndex, rows.contentY,"
                          " tabs.currentIndex, name.text, agree.checked,"
                          " stack.currentItem.field.text].join('|')";

} // namespace

class tst_QLumarinSceneState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsWhatTheUserChanged();
    void removedObjectIsSkipped();
};

void tst_QLumarinSceneState::keepsWhatTheUserChanged()
{
    Scene scene;
    scene.writeFixture();
    QSignalSpy kept(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    QVERIFY(scene.root());
    QCOMPARE(kept.count(), 0); // the first scene replaced none

    scene.eval(QStringLiteral("stack.push('Page2.qml'); stack.push('Page3.qml');"
                              "stack.currentItem.field.text = 'on top';"
                              "rows.currentIndex = 40; rows.contentY = 500;"
                              "tabs.currentIndex = 2; name.text = 'typed'; agree.checked = true"));
    const QString before = scene.eval(QString::fromLatin1(s_readBack)).toString();
    QCOMPARE(before, QStringLiteral("3|page 3|40|500|2|typed|true|on top"));

    scene.write(QStringLiteral("Page3.qml"), pageText(3, QStringLiteral("edited")));
    scene.load();
    QCOMPARE(scene.eval(QString::fromLatin1(s_readBack)).toString(),
             QStringLiteral("3|edited|40|500|2|typed|true|on top"));
    QCOMPARE(kept.count(), 1);
    QCOMPARE(kept.at(0).at(0).toUInt(), 7u); // stack, index, scroll, tab, two texts, check
    QCOMPARE(kept.at(0).at(1).toUInt(), 0u);
}

void tst_QLumarinSceneState::removedObjectIsSkipped()
{
    Scene scene;
    scene.writeFixture();
    QSignalSpy kept(&scene.m_handler, &QLumarinHandler::stateKept);
    scene.load();
    scene.eval(QStringLiteral("stack.push('Page2.qml'); rows.currentIndex = 40;"
                              "rows.contentY = 500; name.text = 'typed'"));
    QString withoutList = QString::fromLatin1(s_main);
    const int from = withoutList.indexOf(QLatin1String("    ListView {"));
    const int to = withoutList.indexOf(QLatin1String("    TextField"));
    withoutList.remove(from, to - from);
    scene.write(QStringLiteral("main.qml"), withoutList);
    scene.load();
    QCOMPARE(scene.eval(QStringLiteral("[stack.depth, name.text].join('|')")).toString(),
             QStringLiteral("2|typed"));
    QCOMPARE(kept.count(), 1);
    QCOMPARE(kept.at(0).at(0).toUInt(), 2u);
    QCOMPARE(kept.at(0).at(1).toUInt(), 2u); // the list's index and position
}

QT_END_NAMESPACE

QTEST_MAIN(tst_QLumarinSceneState)
#include "tst_qlumarinscenestate.moc"
