// lumarin-host: the smallest Qt Quick application that can show a Lumarin scene. It has one
// QML engine and no window of its own; the scene arrives through the debug service.
#include <QtCore/qcommandlineparser.h>
#include <QtCore/qcryptographichash.h>
#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qpointer.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qthread.h>
#include <QtGui/qguiapplication.h>
#include <QtNetwork/qhostaddress.h>
#include <QtQml/qqmlabstracturlinterceptor.h>
#include <QtQml/qqmlcomponent.h>
#include <QtQml/qqmldebug.h>
#include <QtQml/qqmlengine.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickwindow.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char s_portOption[] = "--port";
const char s_listenOption[] = "--listen";
// Whoever reaches the debug port can run code in the app: only this machine, unless asked.
const char s_defaultListenAddress[] = "127.0.0.1";

// Names the host after the project it shows, for Qt.labs.settings: each project's settings go
// to a file of their own (~/.config/Lumarin/lumarin-host-NAME-HASH.conf), as each app of its
// own would have, instead of every project previewed sharing one. The project is the folder of
// the first QML file the engine loads in the GUI thread: the scene's main file (its pages and
// types, loaded later or by the loader thread, leave the name as it is).
class QLumarinSettingsNamer : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (!m_named && type == QmlFile && QThread::currentThread() == qApp->thread()) {
            m_named = true;
            QCoreApplication::setApplicationName(applicationName(url));
        }
        return url;
    }

    // "lumarin-host-" with the folder's name, made of safe characters only and short, and a
    // hash of its whole path, so that two folders of one name stay apart.
    static QString applicationName(const QUrl &mainUrl)
    {
        const QUrl folder = mainUrl.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        QString name = folder.fileName().left(32);
        for (QChar &c : name) {
            if (!c.isLetterOrNumber() || c.unicode() > 127)
                c = QLatin1Char('_');
        }
        const QByteArray hash
            = QCryptographicHash::hash(folder.toString().toUtf8(), QCryptographicHash::Sha1)
                  .toHex()
                  .left(8);
        return QStringLiteral("lumarin-host-")
            + (name.isEmpty() ? QString() : name + QLatin1Char('-')) + QLatin1String(hash);
    }

private:
    bool m_named = false;
};

// Ends the application after the first frame of the first Qt Quick window that is shown.
class QLumarinFirstFrameQuit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_watched && (event->type() == QEvent::Show || event->type() == QEvent::Expose)) {
            if (QQuickWindow *window = qobject_cast<QQuickWindow *>(watched)) {
                m_watched = window;
                connect(window, &QQuickWindow::frameSwapped, qApp, &QCoreApplication::quit,
                        Qt::QueuedConnection);
                window->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Read again while the window is being destroyed (it hides itself then), when it is no
    // longer a QQuickWindow: a QObject pointer needs no cast to tell whether it is set.
    QPointer<QObject> m_watched;
};

// The value of an option given as "--name value" or "--name=value" before "--"; null when
// absent.
QByteArray optionValue(int argc, char **argv, const char *name)
{
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            break;
        if (std::strcmp(arg, name) == 0)
            return i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray("");
        if (std::strncmp(arg, name, length) == 0 && arg[length] == '=')
            return QByteArray(arg + length + 1);
    }
    return QByteArray();
}

// A numeric address; a comma would end the debugger argument's field.
bool isListenAddress(const QByteArray &address)
{
    return !address.contains(',') && !QHostAddress(QString::fromLatin1(address)).isNull();
}

// The debugger argument must be in argv before QGuiApplication reads it, so --port (and
// --listen) are turned into it here; the parser below still sees them and checks them.
QByteArray debuggerArgument(int argc, char **argv)
{
    const QByteArray value = optionValue(argc, argv, s_portOption);
    if (value.isNull())
        return QByteArray();
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port <= 0 || port >= 65536)
        return QByteArray();
    QByteArray address = optionValue(argc, argv, s_listenOption);
    if (address.isNull())
        address = s_defaultListenAddress;
    if (!isListenAddress(address))
        return QByteArray();
    return "-qmljsdebugger=port:" + QByteArray::number(port) + ",host:" + address
        + ",block,services:Lumarin";
}

bool hasDebuggerArgument(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-qmljsdebugger", 14) == 0)
            return true;
    }
    return false;
}

bool wantsTextOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : { "-h", "--help", "--help-all", "-v", "--version" }) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Shows a scene from the host's own disk, without a client: a window as it is, an item in a
// window of its own. Benchmarks compare this with the same scene served through the service.
bool showLocalScene(QQmlEngine *engine, const QString &file,
                    QScopedPointer<QQuickWindow> *ownWindow)
{
    QQmlComponent *component = new QQmlComponent(engine, QUrl::fromLocalFile(file), engine);
    QObject *object = component->create();
    if (!object) {
        fprintf(stderr, "lumarin-host: %s\n", qPrintable(component->errorString()));
        return false;
    }
    object->setParent(engine);
    if (QQuickWindow *window = qobject_cast<QQuickWindow *>(object)) {
        window->show();
        return true;
    }
    if (QQuickItem *item = qobject_cast<QQuickItem *>(object)) {
        ownWindow->reset(new QQuickWindow);
        item->setParentItem((*ownWindow)->contentItem());
        (*ownWindow)->resize(qRound(item->width()), qRound(item->height()));
        (*ownWindow)->show();
        return true;
    }
    fprintf(stderr, "lumarin-host: %s is neither a window nor an item\n", qPrintable(file));
    return false;
}

// Status when the debug port cannot be had: the same as the client's for a port in use.
const int s_portUnavailableStatus = 5;
QtMessageHandler s_previousHandler = nullptr;

// Qt's debug server only warns when it cannot listen, and with block the app would then wait
// for a client that can never come: end with a clear word instead. Runs on the debug server's
// thread while the GUI thread waits for the connection, so nothing is torn down.
void watchForPortFailure(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("Unable to listen to port"))) {
        const QString port = text.section(QLatin1String("port"), -1).remove(QLatin1Char('.'));
        fprintf(stderr,
                "lumarin-host: cannot listen for the client on port %s: it is already in use "
                "(or not allowed); choose another with --port\n",
                qPrintable(port.trimmed()));
        fflush(stderr);
        std::_Exit(s_portUnavailableStatus);
    }
    if (s_previousHandler)
        s_previousHandler(type, context, text);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

int main(int argc, char **argv)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0)
    QQmlDebuggingEnabler::enableDebugging(true);
#else
    QQmlDebuggingEnabler enabler;
#endif

    s_previousHandler = qInstallMessageHandler(&watchForPortFailure);
    QByteArray debugger = debuggerArgument(argc, argv);
    std::vector<char *> args(argv, argv + argc);
    if (!debugger.isEmpty())
        args.insert(args.begin() + 1, debugger.data());
    args.push_back(nullptr);
    int count = int(args.size()) - 1;

    // Help and version need no display: answer them without a GUI application.
    QScopedPointer<QCoreApplication> app(wantsTextOnly(argc, argv)
                                             ? new QCoreApplication(count, args.data())
                                             : new QGuiApplication(count, args.data()));
    // Qt.labs.settings needs an organisation and an application to name its file, as qmlscene
    // gives them; the application's name becomes the project's once its scene loads. The
    // service keeps its window positions under names of its own ("Kestrova", "QtLumarin"): a
    // scene's settings never mix with them.
    QCoreApplication::setOrganizationName(QStringLiteral("Lumarin"));
    QCoreApplication::setApplicationName(QStringLiteral("lumarin-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Hosts a Lumarin scene: starts with QML debugging on and shows whatever scene the "
        "Lumarin client loads through the debug service.\nQt's own options, such as "
        "-qmljsdebugger=port:N,block,services:Lumarin, are accepted too."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Wait for the Lumarin client on TCP port <port> (shorthand for "
                       "-qmljsdebugger=port:<port>,block,services:Lumarin)."),
        QStringLiteral("port"));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("With --port: listen on <address> instead of 127.0.0.1, for a client on "
                       "another machine (0.0.0.0: every interface). Whoever reaches the port can "
                       "run code in this app: use it on a network you trust, or reach the "
                       "loopback port through SSH instead."),
        QStringLiteral("address"));
    const QCommandLineOption importOption(
        { QStringLiteral("I"), QStringLiteral("import") },
        QStringLiteral("Add <path> to the QML import paths (repeatable)."), QStringLiteral("path"));
    const QCommandLineOption quitOption(
        QStringLiteral("quit-after-first-frame"),
        QStringLiteral("Exit right after the first frame of the shown scene."));
    parser.addOption(portOption);
    parser.addOption(listenOption);
    parser.addOption(importOption);
    parser.addOption(quitOption);
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("Show this QML file from the local disk instead of waiting for a scene."),
        QStringLiteral("[file]"));
    parser.process(*app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        fprintf(stderr, "lumarin-host: at most one file\n");
        return 1;
    }

    if (parser.isSet(listenOption) && !parser.isSet(portOption)) {
        fprintf(stderr, "lumarin-host: --listen needs --port\n");
        return 1;
    }
    if (parser.isSet(portOption) && debugger.isEmpty()) {
        const bool badAddress
            = parser.isSet(listenOption) && !isListenAddress(parser.value(listenOption).toLatin1());
        fprintf(stderr,
                badAddress ? "lumarin-host: not an IP address: '%s'\n"
                           : "lumarin-host: invalid port '%s'\n",
                qPrintable(parser.value(badAddress ? listenOption : portOption)));
        return 1;
    }

    if (debugger.isEmpty() && !hasDebuggerArgument(argc, argv) && files.isEmpty()) {
        fprintf(stderr,
                "lumarin-host: no client can connect without a debug port; pass --port N "
                "(see --help)\n");
    }

    // Run from the build tree, the service plugin is not in Qt's own plugin folder yet: it is
    // in plugins/ beside bin/. Installed, it is in Qt's folder, found as any plugin is.
    const QString buildPlugins
        = QCoreApplication::applicationDirPath() + QLatin1String("/../plugins");
    const QLatin1String plugin("/qmltooling/libqmldbg_lumarin.so");
    const QStringList paths = QCoreApplication::libraryPaths();
    // A plugin found already (one QT_PLUGIN_PATH names, an installed one) is the one to use.
    if (std::none_of(paths.cbegin(), paths.cend(),
                     [&](const QString &path) { return QFileInfo::exists(path + plugin); })
        && QFileInfo::exists(buildPlugins + plugin))
        QCoreApplication::addLibraryPath(QDir::cleanPath(buildPlugins));

    QLumarinFirstFrameQuit firstFrameQuit;
    if (parser.isSet(quitOption))
        app->installEventFilter(&firstFrameQuit);

    // With block, this waits for the client; the framework hands the engine to the service.
    QLumarinSettingsNamer settingsNamer;
    QQmlEngine engine;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    engine.addUrlInterceptor(&settingsNamer);
#else
    engine.setUrlInterceptor(&settingsNamer);
#endif
    for (const QString &path : parser.values(importOption))
        engine.addImportPath(path);
    QScopedPointer<QQuickWindow> localWindow;
    if (!files.isEmpty() && !showLocalScene(&engine, files.first(), &localWindow))
        return 1;

    return app->exec();
}
