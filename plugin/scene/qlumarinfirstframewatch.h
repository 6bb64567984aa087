#ifndef QLUMARINFIRSTFRAMEWATCH_H
#define QLUMARINFIRSTFRAMEWATCH_H

#include <QtCore/qobject.h>
#include <QtCore/qurl.h>

#include <memory>

QT_BEGIN_NAMESPACE

class QQuickWindow;

// Measures how long one scene took to reach the screen: from the arrival of the packet that
// asked for it to the first frame swapped that shows it, or to the moment it failed. One
// report at a time: a new one replaces a report still waiting for its frame, so only the scene
// that is shown last is reported. Lives in the GUI thread; the frame hooks run on the thread
// that renders the window.
class QLumarinFirstFrameWatch : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinFirstFrameWatch(QObject *parent = nullptr);
    ~QLumarinFirstFrameWatch() override;

    // A scene for url, asked for by a packet of kind `cause` that arrived at requestedAt
    // (QLumarinSubscription::now()).
    void begin(const QUrl &url, qint64 requestedAt, qint8 cause);
    // The scene failed, or is shown without a window to wait for: reports now.
    void finish(bool ok);
    // The scene is in the window: reports at the first frame synchronised after this call.
    void finishAtFirstFrame(QQuickWindow *window);
    // Drops the report, if any.
    void cancel();
    bool isActive() const { return m_report != nullptr; }

Q_SIGNALS:
    void shown(const QUrl &url, bool ok, quint64 microseconds, qint8 cause);

private:
    struct Report;
    void deliver(const std::shared_ptr<Report> &report, bool ok, qint64 frameTime);
    void disconnectWindow();

    std::shared_ptr<Report> m_report;
    QMetaObject::Connection m_synchronized;
    QMetaObject::Connection m_swapped;
};

QT_END_NAMESPACE

#endif // QLUMARINFIRSTFRAMEWATCH_H
