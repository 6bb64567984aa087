#ifndef QLUMARINBANNERWINDOW_H
#define QLUMARINBANNERWINDOW_H

#include <QtGui/qrasterwindow.h>

QT_BEGIN_NAMESPACE

// The banner of a failed reload when the failure took the scene's window with it: a plain
// window of its own (not a QQuickWindow, so that the next scene never takes it for its own),
// where the app's window was. Lives in the GUI thread.
class QLumarinBannerWindow : public QRasterWindow
{
    Q_OBJECT
public:
    QLumarinBannerWindow();

    void setText(const QString &place, const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_place;
    QString m_message;
};

QT_END_NAMESPACE

#endif // QLUMARINBANNERWINDOW_H
