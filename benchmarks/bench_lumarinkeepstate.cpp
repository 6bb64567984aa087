// What keeping the scene's state costs a reload, in process with a real engine, a scene of
// 1000 declared objects (a tenth of them text inputs, a tenth Flickables, each of those changed
// as a user would, so that every reload restores 200 values):
//   - a reload that keeps the state (Load to the new scene's first frame), beside the same
//     reload without keeping it;
//   - the snapshot of the old scene, the record of the new one and the restore on it, the part
//     keeping adds, beside the same reload without keeping.
// One row a figure (lumarinbenchtable.h); values are medians of the runs.
#include "lumarinbenchtable.h"
#include "scene/qlumarinhandler.h"
#include "scene/qlumarinscenestate.h"
#include "scene/qlumarinsubscription.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmlcontext.h>
#include <QtQml/qqmlengine.h>
#include <QtQml/qqmlexpression.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickwindow.h>
#include <QtTest/qsignalspy.h>

#include <cstdio>
#include <memory>

QT_BEGIN_NAMESPACE

namespace {

const int s_groups = 100; // of ten objects each
const int s_runs = 21;

QString sceneSource()
{
    QString qml = QStringLiteral("import QtQuick 2.15\nItem {\n    width: 400; height: 400\n");
    for (int g = 0; g < s_groups; ++g) {
        qml += QStringLiteral("    Item {\n"
                              "        id: g%1\n"
                              "        Rectangle { width: 4; height: 4 }\n"
                              "        Rectangle { width: 4; height: 4; x: 4 }\n"
                              "        TextInput { id: t%1; text: \"input %1\" }\n"
                              "        Flickable {\n"
                              "            id: f%1; width: 10; height: 10; contentHeight: 100\n"
                              "            Rectangle { width: 10; height: 100 }\n"
                              "            Text { text: \"f\" }\n"
                              "        }\n"
                              "        Item { Item { Item {} } }\n"
                              "    }\n")
                   .arg(g);
    }
    return qml + QStringLiteral("}\n");
}

// What a user does to the scene between two saves.
QString userChanges()
{
    QString script;
    for (int g = 0; g < s_groups; ++g)
        script += QStringLiteral("t%1.text = 'typed'; f%1.contentY = 50;").arg(g);
    return script;
}

void evaluate(QObject *root, const QString &script)
{
    QQmlExpression expression(qmlContext(root), root, script);
    expression.evaluate();
    if (expression.hasError())
        std::fprintf(stderr, "%s\n", qPrintable(expression.error().toString()));
}

struct Reloads
{
    double without = 0;
    double keeping = 0;
};

// Median milliseconds from a Load to the new scene's first frame, without keeping the state and
// keeping it, the two taking turns run by run; the user's changes are made before each.
Reloads reloadMs(const QUrl &url, bool *ok)
{
    QQmlEngine engine;
    QLumarinSubscription subscription;
    QLumarinHandler handler;
    handler.attachEngine(&engine);
    handler.setSubscription(&subscription);
    // Each reload follows a save of the scene's file, and compiles only that, as for a client
    // that asks to reload only what changed.
    const QString file = url.toLocalFile();
    handler.setChangeSource([file] {
        return QLumarinReloadScope::Changes { { file }, {}, false };
    });
    quint32 kept = 0;
    QObject::connect(
        &handler, &QLumarinHandler::stateKept, &handler,
        [&kept](quint32 values, quint32) { kept = values; }, Qt::DirectConnection);
    const auto reload = [&]() {
        if (QObject *root = handler.sceneRoot())
            evaluate(root, userChanges());
        QElapsedTimer timer;
        timer.start();
        handler.loadScene(url);
        QQuickItem *item = qobject_cast<QQuickItem *>(handler.sceneRoot());
        QSignalSpy swapped(item ? item->window() : nullptr, &QQuickWindow::frameSwapped);
        if (!item || !item->window() || !swapped.wait(10000))
            *ok = false;
        return timer.nsecsElapsed() / 1e6;
    };
    QList<double> without;
    QList<double> keeping;
    for (int run = -2; run < s_runs && *ok; ++run) { // two to warm up
        const quint32 flags = QLumarinProtocol::SceneShownReports | QLumarinProtocol::ReloadChanges;
        subscription.setFlags(flags);
        const double plain = reload();
        // Switching keeping on starts afresh: the scene of this load is the one the user
        // changes, the next load keeps what they changed.
        subscription.setFlags(flags | QLumarinProtocol::KeepState);
        reload();
        kept = 0;
        const double kept200 = reload();
        if (kept != 2 * s_groups) {
            std::fprintf(stderr, "kept %u values, not %d\n", kept, 2 * s_groups);
            *ok = false;
        }
        if (run >= 0) {
            without.append(plain);
            keeping.append(kept200);
        }
    }
    handler.detachEngine(&engine);
    return { LumarinBench::median(without), LumarinBench::median(keeping) };
}

// Median milliseconds of the work keeping adds to a reload, without the reload.
double keepingMs(const QUrl &url, bool *ok)
{
    QQmlEngine engine;
    QQmlComponent component(&engine, url);
    std::unique_ptr<QObject> old(component.create());
    if (!old) {
        *ok = false;
        return 0;
    }
    QLumarinSceneState state;
    QList<double> times;
    quint32 kept = 0;
    QObject::connect(
        &state, &QLumarinSceneState::restored, &state,
        [&kept](quint32 values, quint32) { kept = values; }, Qt::DirectConnection);
    state.track(old.get());
    for (int run = -2; run < s_runs; ++run) {
        evaluate(old.get(), userChanges());
        std::unique_ptr<QObject> next(component.create());
        QElapsedTimer timer;
        timer.start();
        state.takeSnapshot(old.get());
        state.track(next.get());
        state.restore(next.get());
        const double ms = timer.nsecsElapsed() / 1e6;
        if (run >= 0)
            times.append(ms);
        old.swap(next);
    }
    if (kept != 2 * s_groups) {
        std::fprintf(stderr, "restored %u values, not %d\n", kept, 2 * s_groups);
        *ok = false;
    }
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
    QFile file(dir.filePath(QStringLiteral("main.qml")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the scene\n");
        return 1;
    }
    file.write(sceneSource().toUtf8());
    file.close();
    const QUrl url = QUrl::fromLocalFile(file.fileName());
    const int objects = s_groups * 10;

    bool ok = true;
    const Reloads reloads = reloadMs(url, &ok);
    const double without = reloads.without;
    const double with = reloads.keeping;
    const double keeping = keepingMs(url, &ok);
    const QString baseline = QStringLiteral("the same reload without keeping it");
    LumarinBench::print({ QStringLiteral("reload keeping the state, %1 objects").arg(objects), with,
                          QStringLiteral("ms"), baseline, without, 1.3, 0,
                          QStringLiteral("Load to first frame, 200 values restored") });
    LumarinBench::print({ QStringLiteral("snapshot + record + restore, %1 objects").arg(objects),
                          keeping, QStringLiteral("ms"), baseline, without, 0, 0,
                          QStringLiteral("what keeping adds to the reload") });
    return ok ? 0 : 1;
}
