/*
 * Times a scene by means of a Report shared between the GUI thread and the thread that renders.
 * begin() arms it; finish() ends it at once, while finishAtFirstFrame() hooks the window and lets
 * a swapped frame end it. The hooks touch only the report's atomics and post the rest back, so
 * m_report itself changes in the GUI thread.
 */
#include "qlumarinfirstframewatch.h"

#include "scene/qlumarinsubscription.h"

#include <QtQuick/qquickwindow.h>

#include <atomic>

QT_BEGIN_NAMESPACE

struct QLumarinFirstFrameWatch::Report
{
    QUrl url;
    qint64 requestedAt = 0;
    qint8 cause = 0;
    // Set on the rendering thread once a synchronisation ran after the scene was put in: a
    // frame already synchronised before shows the old scene.
    std::atomic<bool> synchronized { false };
    // Whoever turns this true first claims the report; later swaps find it taken and return.
    std::atomic<bool> done { false };
};

QLumarinFirstFrameWatch::QLumarinFirstFrameWatch(QObject *parent) : QObject(parent) { }

QLumarinFirstFrameWatch::~QLumarinFirstFrameWatch()
{
    disconnectWindow();
}

void QLumarinFirstFrameWatch::begin(const QUrl &url, qint64 requestedAt, qint8 cause)
{
    cancel();
    m_report = std::make_shared<Report>();
    m_report->url = url;
    m_report->requestedAt = requestedAt;
    m_report->cause = cause;
}

void QLumarinFirstFrameWatch::finish(bool ok)
{
    if (!m_report)
        return;
    // Moved out first, so isActive() is already false when a slot of shown() runs.
    const std::shared_ptr<Report> report = std::move(m_report);
    disconnectWindow();
    if (!report->done.exchange(true))
        deliver(report, ok, QLumarinSubscription::now());
}

void QLumarinFirstFrameWatch::finishAtFirstFrame(QQuickWindow *window)
{
    if (!m_report)
        return;
    disconnectWindow();
    const std::shared_ptr<Report> report = m_report;
    m_synchronized = connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [report]() { report->synchronized.store(true, std::memory_order_release); },
        Qt::DirectConnection);
    m_swapped = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, report]() {
            // The order matters: a swap before the synchronisation must leave done unclaimed for
            // the frame that follows.
            if (!report->synchronized.load(std::memory_order_acquire)
                || report->done.exchange(true)) {
                return;
            }
            // Taken here, so that the wait in the GUI thread's event queue is not counted.
            const qint64 frameTime = QLumarinSubscription::now();
            QMetaObject::invokeMethod(
                this,
                [this, report, frameTime]() {
                    // A later scene replaced this one meanwhile: its own report follows.
                    if (m_report != report)
                        return;
                    m_report.reset();
                    disconnectWindow();
                    deliver(report, true, frameTime);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void QLumarinFirstFrameWatch::cancel()
{
    // A hook already running holds its own reference to the report; this keeps it from posting a
    // delivery.
    if (m_report)
        m_report->done.store(true);
    m_report.reset();
    disconnectWindow();
}

void QLumarinFirstFrameWatch::disconnectWindow()
{
    disconnect(m_synchronized);
    disconnect(m_swapped);
}

void QLumarinFirstFrameWatch::deliver(const std::shared_ptr<Report> &report, bool ok,
                                      qint64 frameTime)
{
    // A frame time before the request counts as 0, since a negative value would wrap in quint64. A
    // difference of 16700500 is reported as 16700.
    const qint64 elapsed = qMax<qint64>(0, frameTime - report->requestedAt);
    Q_EMIT shown(report->url, ok, quint64(elapsed / 1000), report->cause);
}

QT_END_NAMESPACE
