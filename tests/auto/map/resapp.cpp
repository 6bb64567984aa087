// An app with its QML compiled in, as apps ship: qrc:/qml/main.qml. It loads nothing itself;
// the scene comes through the debug service.
#include <QtGui/qguiapplication.h>
#include <QtQml/qqmlapplicationengine.h>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    return app.exec();
}
