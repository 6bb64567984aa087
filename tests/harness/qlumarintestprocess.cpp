#include "qlumarintestprocess.h"

#include <csignal>
#include <sys/prctl.h>

QT_BEGIN_NAMESPACE

void QLumarinTestProcess::setupChildProcess()
{
    // Runs in the child between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

QT_END_NAMESPACE
