#ifndef QLUMARINSCENEPROBE_H
#define QLUMARINSCENEPROBE_H

#include "drive/qlumarinbanner.h"
#include "drive/qlumarinbannerwindow.h"

#include <QtCore/qmutex.h>
#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qsize.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QLumarinHandler;
class QQuickItem;
class QQuickWindow;

// What a script sees of the scene and does to it: pictures of its window, its tree of items,
// clicks and keys, and the banner of a failed reload. The request functions may be called on
// any thread (the service calls them on the connector's) and queue the work to the GUI thread,
// where they are carried out in the order they came and the answers are emitted. Requests
// for a picture or a tree that pile up one after the other while the GUI thread is busy are
// answered together by one grab or walk, and a load queued behind a flood of requests runs
// after the first of them. Lives in the GUI thread.
class QLumarinSceneProbe : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinSceneProbe(const QLumarinHandler *handler, QObject *parent = nullptr);
    ~QLumarinSceneProbe() override;

    void requestScreenshot(quint32 id);
    // depth: how many levels below the root (below 0: all); properties: read from each item
    // that has them.
    void requestTree(quint32 id, qint32 depth, const QStringList &properties);
    void requestInput(quint32 id, quint8 action, double x, double y, const QString &text);
    void requestBanner(bool shown, const QString &place, const QString &message);

    // The same work at once, on the GUI thread.
    struct Picture
    {
        QByteArray png;
        QSize size;
        QString error; // empty when taken
    };
    // fromScreen: the last frame, as the platform's screen holds it; otherwise the window
    // renders one for the picture, which not every platform's software renderer can.
    Picture takeScreenshot(bool fromScreen = false) const;
    // The tree as compact JSON; empty with error set when there is no scene.
    QByteArray walkTree(qint32 depth, const QStringList &properties, QString *error) const;
    // Empty when done, otherwise why not.
    QString input(quint8 action, double x, double y, const QString &text);
    void showBanner(bool shown, const QString &place, const QString &message);
    QLumarinBanner *banner() const { return m_banner; }
    QLumarinBannerWindow *bannerWindow() const { return m_bannerWindow; }

Q_SIGNALS:
    void screenshotTaken(quint32 id, quint64 generation, qint32 width, qint32 height,
                         const QByteArray &png, const QString &error);
    void treeWalked(quint32 id, quint64 generation, const QByteArray &json, const QString &error);
    void inputDone(quint32 id, const QString &error);

private:
    struct Request
    {
        enum Kind { Screenshot, Tree, Input } kind;
        quint32 id;
        qint32 depth;
        QStringList properties;
        quint8 action;
        double x;
        double y;
        QString text;
    };
    void enqueue(const Request &request);
    // Carries out the next request (with those like it that follow it) and queues the next
    // call, so that loads queued meanwhile run in between.
    void process();
    void scheduleProcess();
    void answerScreenshots(const QVector<quint32> &ids);
    QQuickItem *findItem(const QString &objectName) const;
    QString click(QQuickWindow *window, const QPointF &point);

    const QLumarinHandler *m_handler;
    QPointer<QLumarinBanner> m_banner;
    QPointer<QLumarinBannerWindow> m_bannerWindow;
    QMutex m_lock; // guards the requests still waiting and m_scheduled
    QVector<Request> m_queue;
    bool m_scheduled = false; // a call of process() is queued, or waits for a frame
};

QT_END_NAMESPACE

#endif // QLUMARINSCENEPROBE_H
