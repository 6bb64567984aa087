// The exit statuses of lumarin, one place for their values and for what `lumarin --help` says
// of each. Scripts and CI rely on them: the values never change.
#ifndef QLUMARINEXITSTATUS_H
#define QLUMARINEXITSTATUS_H

#include <QtCore/qglobal.h>

QT_BEGIN_NAMESPACE

namespace QLumarinExitStatus {

enum Status {
    Success = 0,
    AppReportedError = 1,
    UsageError = 2,
    MissingFile = 3,
    AppFailedToStart = 4,
    PortInUse = 5,
    ConnectionFailed = 6,
    ServiceMissing = 7,
    AppFailed = 8,
    TimedOut = 9
};

// The meaning of each status for the help text, in the order of the values.
constexpr const char *s_meanings[] = {
    "done: quit, the app ended normally, or --once saw rendered frames",
    "the app reported an error (--once), or it ended before rendering a frame",
    "bad command line, or a malformed lumarin.json",
    "no main file is named, or it or a --root folder does not exist or cannot be read",
    "the app could not be started, or it ended before accepting the debug connection",
    "the debug port is already in use",
    "the app did not accept the debug connection",
    "the app has no Lumarin service (the qmldbg_lumarin plugin was not found)",
    "the app crashed or ended with a non-zero status",
    "--timeout passed before --once had a result",
};
static_assert(sizeof(s_meanings) / sizeof(*s_meanings) == TimedOut + 1,
              "every status has its meaning");

} // namespace QLumarinExitStatus

QT_END_NAMESPACE

#endif // QLUMARINEXITSTATUS_H
