#include "qlumarintestprocess.h"

#include <csignal>
#include <sys/prctl.h>

QT_BEGIN_NAMESPACE

QLumarinTestProcess::QLumarinTestProcess(QObject *parent) : QProcess(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(&QLumarinTestProcess::dieWithParent);
#endif
}

void QLumarinTestProcess::dieWithParent()
{
    // Runs in the child between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void QLumarinTestProcess::setupChildProcess()
{
    dieWithParent();
}
#endif

QT_END_NAMESPACE
