#ifndef QLUMARINBANNER_H
#define QLUMARINBANNER_H

#include <QtQuick/qquickpainteditem.h>

QT_BEGIN_NAMESPACE

// The band across the top of the app's window that says why the last reload failed: where,
// and what. It is a child of the window's content but not of the scene, so the scene's tree,
// its kept state and its pictures never see it once it is gone. Lives in the GUI thread.
class QLumarinBanner : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit QLumarinBanner(QQuickItem *parent = nullptr);

    void setText(const QString &place, const QString &message);
    void paint(QPainter *painter) override;

    static const QColor s_background;
    // The height the text needs at a width, and the text painted into a band of that size:
    // for the window that shows the banner when the app has no window of its own left.
    static int heightFor(int width, const QString &place, const QString &message);
    static void paintText(QPainter *painter, const QSizeF &size, const QString &place,
                          const QString &message);

private:
    void layOut();

    QString m_place;
    QString m_message;
};

QT_END_NAMESPACE

#endif // QLUMARINBANNER_H
