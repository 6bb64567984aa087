// A host for the scene tests: like a user's application it enables QML debugging and has one
// QML engine, and it carries a scene in its resources. It reports what happens to its windows
// on stdout so tests can follow them:
//   scene window N shown at X,Y    the N-th Qt Quick window is exposed for the first time
//   scene window N moved to X,Y    a move of that window
//   extra window hidden            the plain window of --extra-window was hidden or closed
// Options: --extra-window shows a plain (non-Qt Quick) window at start; --move-first-window X,Y
// moves the first Qt Quick window there once it is shown, as a user dragging it would.
#include <QtCore/qhash.h>
#include <QtCore/qpointer.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qwindow.h>
#include <QtQml/qqmldebug.h>
#include <QtQml/qqmlengine.h>
#include <QtQuick/qquickwindow.h>

#include <cstdio>

namespace {

void report(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

class SceneWindowReporter : public QObject
{
public:
    QPoint moveFirstWindowTo;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Expose && type != QEvent::Move)
            return QObject::eventFilter(watched, event);
        QQuickWindow *window = qobject_cast<QQuickWindow *>(watched);
        if (!window)
            return QObject::eventFilter(watched, event);
        int number = window->property("_lumarin_test_number").toInt();
        if (type == QEvent::Expose && !number && window->isExposed()) {
            number = ++m_windows;
            window->setProperty("_lumarin_test_number", number);
            const QPoint at = window->framePosition();
            report(QStringLiteral("scene window %1 shown at %2,%3")
                       .arg(number)
                       .arg(at.x())
                       .arg(at.y()));
            if (number == 1 && !moveFirstWindowTo.isNull())
                window->setFramePosition(moveFirstWindowTo);
        } else if (type == QEvent::Move && number) {
            const QPoint at = window->framePosition();
            report(QStringLiteral("scene window %1 moved to %2,%3")
                       .arg(number)
                       .arg(at.x())
                       .arg(at.y()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_windows = 0;
};

} // namespace

int main(int argc, char **argv)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0)
    QQmlDebuggingEnabler::enableDebugging(true);
#else
    QQmlDebuggingEnabler enabler;
#endif
    QGuiApplication app(argc, argv);

    SceneWindowReporter reporter;
    QScopedPointer<QWindow> extraWindow;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--extra-window")) {
            extraWindow.reset(new QWindow);
            extraWindow->resize(50, 50);
            QObject::connect(
                extraWindow.data(), &QWindow::visibleChanged, &app,
                [](bool visible) {
                    if (!visible)
                        report(QStringLiteral("extra window hidden"));
                },
                Qt::DirectConnection);
            extraWindow->show();
        } else if (arguments.at(i) == QLatin1String("--move-first-window")
                   && i + 1 < arguments.size()) {
            const QStringList xy = arguments.at(++i).split(QLatin1Char(','));
            reporter.moveFirstWindowTo = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        }
    }
    app.installEventFilter(&reporter);

    QQmlEngine engine;
    return app.exec();
}
