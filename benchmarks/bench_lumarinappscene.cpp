// What an application's own scene, alive beside the served one, costs a reload: the handler
// looks at the files it shows (the time of each picture its image items show) at every load,
// so that a changed one is let go of. In process with a real engine: a served scene of 100
// items, reloaded beside an app scene of 1000 items of which 200 show pictures (20 files), and
// the same reload with no app scene. And what a replaced font costs: a served scene with a
// FontLoader, reloaded after its font file changed, against the same reload with no file changed
// (Qt's FontLoader keeps its font: the handler registers the file again). One row a figure
// (lumarinbenchtable.h); medians.
#include "lumarinbenchtable.h"
#include "lumarintestfiles.h"
#include "scene/qlumarinhandler.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qimage.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlengine.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickwindow.h>
#include <QtTest/qsignalspy.h>

#include <cstdio>
#include <memory>

QT_BEGIN_NAMESPACE

namespace {

const int s_runs = 21;

QString appSceneSource()
{
    QString qml = QStringLiteral("import QtQuick 2.12\nimport QtQuick.Window 2.12\n"
                                 "Window {\n    width: 400; height: 400\n");
    for (int g = 0; g < 200; ++g) {
        qml += QStringLiteral("    Item { Rectangle {} Rectangle {} Text { text: \"t\" }\n"
                              "        Image { source: \"picture%1.png\" } }\n")
                   .arg(g % 20);
    }
    return qml + QStringLiteral("}\n");
}

QString servedSceneSource()
{
    QString qml = QStringLiteral("import QtQuick 2.12\nItem {\n    width: 400; height: 400\n");
    for (int i = 0; i < 100; ++i)
        qml += QStringLiteral("    Rectangle { x: %1; width: 4; height: 4 }\n").arg(i);
    return qml + QStringLiteral("}\n");
}

QString fontSceneSource()
{
    return QStringLiteral("import QtQuick 2.12\nItem {\n    width: 400; height: 400\n"
                          "    FontLoader { id: loader; source: \"font.ttf\" }\n"
                          "    Text { text: \"Lumarin\"; font.family: loader.name }\n}\n");
}

// Median milliseconds from a Load to the served scene's first frame, with the app's scene
// alive (hidden, as the handler leaves it) or without one; with `changed`, that file is given a
// new time before each load.
double reloadMs(const QUrl &served, const QUrl &app, bool *ok, const QString &changed = QString())
{
    QQmlEngine engine;
    std::unique_ptr<QObject> appScene;
    if (!app.isEmpty()) {
        QQmlComponent component(&engine, app);
        appScene.reset(component.create());
        if (!appScene) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            *ok = false;
            return 0;
        }
    }
    QLumarinHandler handler;
    handler.attachEngine(&engine);
    QList<double> times;
    for (int run = -2; run < s_runs && *ok; ++run) {
        if (!changed.isEmpty()) {
            QFile file(changed);
            *ok = file.open(QIODevice::ReadWrite)
                && file.setFileTime(QDateTime::currentDateTime().addSecs(run),
                                    QFileDevice::FileModificationTime);
        }
        QElapsedTimer timer;
        timer.start();
        handler.loadScene(served);
        QQuickItem *item = qobject_cast<QQuickItem *>(handler.sceneRoot());
        QQuickWindow *window = item ? item->window() : nullptr;
        if (!window) {
            *ok = false;
            break;
        }
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        if (!swapped.wait(10000))
            *ok = false;
        if (run >= 0)
            times.append(timer.nsecsElapsed() / 1e6);
    }
    handler.detachEngine(&engine);
    return LumarinBench::median(times);
}

} // namespace

QT_END_NAMESPACE

int main(int argc, char **argv)
{
    QT_USE_NAMESPACE
    QGuiApplication app(argc, argv);
    // Window positions go to a test folder, not the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString font = dir.filePath(QStringLiteral("font.ttf"));
    bool ok = dir.isValid()
        && lumarinWriteFile(dir.filePath(QStringLiteral("app.qml")), appSceneSource().toUtf8())
        && lumarinWriteFile(dir.filePath(QStringLiteral("main.qml")), servedSceneSource().toUtf8())
        && lumarinWriteFile(dir.filePath(QStringLiteral("fonts.qml")), fontSceneSource().toUtf8())
        && QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), font);
    for (int p = 0; p < 20 && ok; ++p) {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ok = picture.save(dir.filePath(QStringLiteral("picture%1.png").arg(p)));
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the scenes (or copy DejaVu Sans, fonts-dejavu-core)\n");
        return 1;
    }
    const QUrl served = QUrl::fromLocalFile(dir.filePath(QStringLiteral("main.qml")));
    const double alone = reloadMs(served, QUrl(), &ok);
    const double beside
        = reloadMs(served, QUrl::fromLocalFile(dir.filePath(QStringLiteral("app.qml"))), &ok);
    LumarinBench::print({ QStringLiteral("reload beside an app scene of 1000 items"), beside,
                          QStringLiteral("ms"), QStringLiteral("the same reload with no app scene"),
                          alone, 0, 0,
                          QStringLiteral("200 of its items show pictures, looked at each load") });
    const QUrl fonts = QUrl::fromLocalFile(dir.filePath(QStringLiteral("fonts.qml")));
    const double unchanged = reloadMs(fonts, QUrl(), &ok);
    const double replaced = reloadMs(fonts, QUrl(), &ok, font);
    LumarinBench::print({ QStringLiteral("reload after its FontLoader's file changed"), replaced,
                          QStringLiteral("ms"), QStringLiteral("the same reload, no file changed"),
                          unchanged, 0, 0,
                          QStringLiteral("DejaVu Sans (740 KB) registered again each load") });
    return ok ? 0 : 1;
}
