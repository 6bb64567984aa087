#ifndef QLUMARINTESTPROCESS_H
#define QLUMARINTESTPROCESS_H

#include <QtCore/qprocess.h>

QT_BEGIN_NAMESPACE

// A process that ends when the test that started it dies, as the apps of `lumarin run` end
// with the client (QLumarinAppProcess::dieWithParent), so a crashed or timed-out test leaves no
// host or X server behind.
class QLumarinTestProcess : public QProcess
{
    Q_OBJECT
public:
    explicit QLumarinTestProcess(QObject *parent = nullptr);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif
};

QT_END_NAMESPACE

#endif // QLUMARINTESTPROCESS_H
