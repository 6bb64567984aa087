// A Qt Quick app as users write them, built without QT_QML_DEBUG: it cannot be debugged unless
// the preload library enables it.
#include <QtGui/qguiapplication.h>
#include <QtQml/qqmlapplicationengine.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    std::fprintf(stderr, "plainapp: engine ready\n");
    return app.exec();
}
