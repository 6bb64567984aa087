/*
 * Draws the banner's text in a raster window 640 wide, leaving measuring and painting to
 * QLumarinBanner's static functions.
 */
#include "qlumarinbannerwindow.h"

#include "drive/qlumarinbanner.h"

#include <QtGui/qpainter.h>

QT_BEGIN_NAMESPACE

namespace {

constexpr int s_width = 640;

} // namespace

QLumarinBannerWindow::QLumarinBannerWindow()
{
    setFlags(flags() | Qt::WindowStaysOnTopHint);
    setTitle(QStringLiteral("Lumarin"));
}

void QLumarinBannerWindow::setText(const QString &place, const QString &message)
{
    m_place = place;
    m_message = message;
    // The height follows the text, so a new message can resize the window; update repaints it even
    // when the size stays the same.
    resize(s_width, QLumarinBanner::heightFor(s_width, place, message));
    update();
}

void QLumarinBannerWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), QLumarinBanner::s_background);
    QLumarinBanner::paintText(&painter, size(), m_place, m_message);
}

QT_END_NAMESPACE
