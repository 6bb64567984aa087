#ifndef QLUMARINFILEENGINEHANDLER_H
#define QLUMARINFILEENGINEHANDLER_H

#include "qtprivate/qlumarinqtprivatetypes.h"

#include <QtCore/qpointer.h>

QT_BEGIN_NAMESPACE

class QLumarinFileLoader;

// The file-engine hook, installed while a client is attached: Qt offers it every file name of
// the process, from any thread, ahead of its own engines. It decides which names may come from
// the client and hands those to a QLumarinFileEngine; everything else it declines at once.
class QLumarinFileEngineHandler : public QAbstractFileEngineHandler
{
public:
    explicit QLumarinFileEngineHandler(QLumarinFileLoader *loader);
    ~QLumarinFileEngineHandler() override;
    QAbstractFileEngine *create(const QString &fileName) const override;

private:
    QPointer<QLumarinFileLoader> m_fileLoader;
};

QT_END_NAMESPACE

#endif // QLUMARINFILEENGINEHANDLER_H
