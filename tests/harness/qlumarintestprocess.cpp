/*
 * Has the forked child call dieWithParent before the program is executed, through a modifier from
 * Qt 6 on and an override before.
 */
#include "qlumarintestprocess.h"

#include "qlumarinappprocess.h"

QT_BEGIN_NAMESPACE

QLumarinTestProcess::QLumarinTestProcess(QObject *parent) : QProcess(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(&QLumarinAppProcess::dieWithParent);
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void QLumarinTestProcess::setupChildProcess()
{
    QLumarinAppProcess::dieWithParent();
}
#endif

QT_END_NAMESPACE
