/*
 * Paints a band with a place in bold and a message below it, as high as its text needs. A new text
 * or a change of the parent's width runs layOut, which takes over that width and then gets the
 * height from heightFor. heightFor and paintText share one margin and need no item, so another
 * window can measure and paint the same band.
 */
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
    // The width comes first: the height depends on where the lines wrap.
    if (parentItem())
        setWidth(parentItem()->width());
    setHeight(heightFor(int(width()), m_place, m_message));
}

int QLumarinBanner::heightFor(int width, const QString &place, const QString &message)
{
    const QFontMetrics metrics(QGuiApplication::font());
    // At least 1, even for a band narrower than its margins: 640 gives 624, 10 gives 1 instead of
    // -6.
    const int textWidth = qMax(1, width - 2 * s_margin);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap,
                                              place + QLatin1Char('\n') + message);
    return bounds.height() + 2 * s_margin;
}

void QLumarinBanner::paint(QPainter *painter)
{
    paintText(painter, size(), m_place, m_message);
}

void QLumarinBanner::paintText(QPainter *painter, const QSizeF &size, const QString &place,
                               const QString &message)
{
    painter->setPen(Qt::white);
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    const QRectF area(s_margin, s_margin, size.width() - 2 * s_margin,
                      size.height() - 2 * s_margin);
    QRectF used;
    painter->setFont(bold);
    painter->drawText(area, Qt::TextWordWrap, place, &used);
    painter->setFont(QGuiApplication::font());
    // Starts below the lines the place took, whose height drawText left in used.
    painter->drawText(area.adjusted(0, used.height(), 0, 0), Qt::TextWordWrap, message);
}

QT_END_NAMESPACE
