// lumarin: live preview for Qt Quick. See `lumarin --help`.
#include "qlumarincommandline.h"
#include "qlumarinpreview.h"
#include "qlumarinprojectfile.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qdir.h>
#include <QtCore/qsocketnotifier.h>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

QT_USE_NAMESPACE

namespace {

// The signal handler writes to the first end and the notifier in main() reads the second; both
// stay -1 when no pair could be made.
int s_signalPipe[2] = { -1, -1 };

void forwardSignal(int)
{
    // A handler may call only async-signal-safe functions. write() is one, so the handler just
    // leaves a byte and the real work waits for the event loop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[0], &byte, 1);
}

// Ctrl+C and termination end the preview like q: the app is stopped and the terminal restored.
void routeQuitSignals()
{
    // Without the pair no handler is installed, and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumarin"));
    QCoreApplication::setApplicationVersion(QLatin1String(LUMARIN_VERSION));

    QLumarinCommandLine::Result command = QLumarinCommandLine::parse(application.arguments());
    // A negative status means parsing did not settle the outcome. complete() may still set one of
    // zero or more, which ends the program below.
    if (command.status < 0) {
        command.status
            = QLumarinProjectFile::complete(&command.options, QDir::currentPath(), &command.output);
    }
    if (command.status >= 0) {
        FILE *stream = command.status == 0 ? stdout : stderr;
        std::fputs(command.output.toLocal8Bit().constData(), stream);
        std::fputc('\n', stream);
        return command.status;
    }

    for (const QString &warning : qAsConst(command.warnings))
        std::fprintf(stderr, "lumarin: %s\n", warning.toLocal8Bit().constData());

    // A signal that arrives before exec() leaves its byte in the socket, where the notifier finds
    // it once the loop runs.
    routeQuitSignals();
    QLumarinPreview preview(command.options);
    // Queued, because exit() has no effect before exec(): a finish during start() is delivered
    // once the loop is running.
    QObject::connect(&preview, &QLumarinPreview::finished, &application, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QSocketNotifier quitSignals(s_signalPipe[1], QSocketNotifier::Read);
    quitSignals.setEnabled(s_signalPipe[1] >= 0);
    QObject::connect(&quitSignals, &QSocketNotifier::activated, &preview,
                     &QLumarinPreview::quitOnSignal, Qt::DirectConnection);
    preview.start();
    return application.exec();
}
