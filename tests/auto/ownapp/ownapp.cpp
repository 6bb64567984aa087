// An app as most are written: a QQmlApplicationEngine that loads its own scene (the file named
// on the command line, or one of its resources, ":/..."), and keeps it alive, hidden, while the
// preview shows the served one.
#include <QtCore/qurl.h>
#include <QtGui/qguiapplication.h>
#include <QtQml/qqmlapplicationengine.h>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
#endif
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1) {
        const QString scene = arguments.at(1);
        engine.load(scene.startsWith(QLatin1String(":/")) ? QUrl(QLatin1String("qrc") + scene)
                                                          : QUrl::fromLocalFile(scene));
    }
    return app.exec();
}
