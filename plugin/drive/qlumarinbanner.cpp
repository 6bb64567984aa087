#include "qlumarinbanner.h"

#include <QtGui/qfontmetrics.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qpainter.h>

QT_BEGIN_NAMESPACE

const QColor QLumarinBanner::s_background(176, 0, 32);

namespace {

constexpr int s_margin = 8;

} // namespace

QLumarinBanner::QLumarinBanner(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Above anything the scene stacks.
    setZ(1e9);
    setFillColor(s_background);
    if (parent) {
        connect(parent, &QQuickItem::widthChanged, this, &QLumarinBanner::layOut,
                Qt::DirectConnection);
    }
}

void QLumarinBanner::setText(const QString &place, const QString &message)
{
    m_place = place;
    m_message = message;
    layOut();
    update();
}

void QLumarinBanner::layOut()
{
    if (parentItem())
        setWidth(parentItem()->width());
    const QFontMetrics metrics(QGuiApplication::font());
    const int textWidth = qMax(1, int(width()) - 2 * s_margin);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap,
                                              m_place + QLatin1Char('\n') + m_message);
    setHeight(bounds.height() + 2 * s_margin);
}

void QLumarinBanner::paint(QPainter *painter)
{
    painter->setPen(Qt::white);
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    const QRectF area(s_margin, s_margin, width() - 2 * s_margin, height() - 2 * s_margin);
    QRectF used;
    painter->setFont(bold);
    painter->drawText(area, Qt::TextWordWrap, m_place, &used);
    painter->setFont(QGuiApplication::font());
    painter->drawText(area.adjusted(0, used.height(), 0, 0), Qt::TextWordWrap, m_message);
}

QT_END_NAMESPACE
