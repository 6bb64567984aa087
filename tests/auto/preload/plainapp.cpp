// A Qt Quick app as users write them, built without QT_QML_DEBUG: it cannot be debugged unless
// the preload library enables it. With --quit it ends once its engine exists.
#include <QtGui/qguiapplication.h>
#include <QtQml/qqmlapplicationengine.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // What the app's own child processes would inherit.
    std::fprintf(stderr, "plainapp: LD_PRELOAD=[%s]\n", qgetenv("LD_PRELOAD").constData());
    QQmlApplicationEngine engine;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6's engine connects Qt.quit() to the application only when it loads a file itself,
    // and this app never does: its scenes come from the client.
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
#endif
    std::fprintf(stderr, "plainapp: engine ready\n");
    if (app.arguments().contains(QLatin1String("--quit")))
        return 0;
    return app.exec();
}
