/*
 * Answers requests for screenshots, item trees and input on the running scene, and shows the
 * banner over it. The request methods put a Request in a queue guarded by m_lock; process takes
 * them out in order, one group per pass, and answers through signals. m_scheduled stays set from
 * the first request until a pass finds the queue empty, so there is one chain of passes at a time.
 * A screenshot may have to wait for a new frame, and the chain stands still until it is answered.
 * Banner requests skip the queue and are posted on their own.
 */
#include "qlumarinsceneprobe.h"

#include "drive/qlumarinbanner.h"
#include "scene/qlumarinhandler.h"
#include "scene/qlumarinscenestate.h"

#include <QtCore/qbuffer.h>
#include <QtCore/qcoreapplication.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qmetaobject.h>
#include <QtCore/qtimer.h>
#include <QtGui/qevent.h>
#include <QtGui/qimagewriter.h>
#include <QtGui/qpixmap.h>
#include <QtGui/qscreen.h>
#include <QtQuick/qquickitem.h>
#include <QtQuick/qquickwindow.h>
#include <qlumarinprotocol.h>

#include <memory>

QT_BEGIN_NAMESPACE

namespace {

const QString s_noWindow = QStringLiteral("the app shows no window");
const QString s_notGrabbed = QStringLiteral("the window could not be grabbed");
// How long a picture from the screen waits for the frame with the latest changes.
constexpr int s_frameWaitMs = 500;

// One walk: ids are read once per file's context.
class TreeWalk
{
public:
    TreeWalk(const QStringList &properties, const QLumarinBanner *banner)
        : m_properties(properties), m_banner(banner)
    { }

    QJsonObject window(QQuickWindow *window, qint32 depth)
    {
        QJsonObject node = common(window);
        node.insert(QStringLiteral("x"), 0);
        node.insert(QStringLiteral("y"), 0);
        node.insert(QStringLiteral("width"), window->width());
        node.insert(QStringLiteral("height"), window->height());
        node.insert(QStringLiteral("visible"), window->isVisible());
        // Depth counts the levels below this node: 0 leaves the children out, 1 gives children
        // without theirs, and a negative depth never reaches 0, so it gives the whole tree. The
        // content item gets no node of its own; its children appear as the window's.
        if (depth != 0)
            node.insert(QStringLiteral("children"), children(window->contentItem(), depth - 1));
        return node;
    }

    QJsonObject item(QQuickItem *item, qint32 depth)
    {
        QJsonObject node = common(item);
        // Scene coordinates, not the parent's: an item at x 10 in a parent at x 50 reports 60 when
        // nothing is scaled or rotated. The width and height below stay the item's own, without
        // any scaling.
        const QPointF topLeft = item->mapToScene(QPointF(0, 0));
        node.insert(QStringLiteral("x"), topLeft.x());
        node.insert(QStringLiteral("y"), topLeft.y());
        node.insert(QStringLiteral("width"), item->width());
        node.insert(QStringLiteral("height"), item->height());
        node.insert(QStringLiteral("visible"), item->isVisible());
        if (depth != 0)
            node.insert(QStringLiteral("children"), children(item, depth - 1));
        return node;
    }

private:
    QJsonObject common(QObject *object)
    {
        QJsonObject node { { QStringLiteral("type"), QLumarinSceneState::typeName(object) },
                           { QStringLiteral("objectName"), object->objectName() } };
        const QString id = QLumarinSceneState::idOf(m_ids, object);
        if (!id.isEmpty())
            node.insert(QStringLiteral("id"), id);
        if (!m_properties.isEmpty()) {
            QJsonObject values;
            const QMetaObject *meta = object->metaObject();
            for (const QString &name : m_properties) {
                // The same names are asked of each object, whatever its type; one that lacks a
                // property just has no entry for it.
                const int index = meta->indexOfProperty(name.toUtf8().constData());
                if (index < 0)
                    continue;
                const QVariant value = meta->property(index).read(object);
                QJsonValue json = QJsonValue::fromVariant(value);
                // A value that JSON cannot express would turn into null and look unset, so its
                // string form is given instead. A value that is null itself stays null.
                if (json.isNull() && !value.isNull())
                    json = value.toString();
                values.insert(name, json);
            }
            node.insert(QStringLiteral("properties"), values);
        }
        return node;
    }

    QJsonArray children(QQuickItem *parent, qint32 depth)
    {
        QJsonArray result;
        const QList<QQuickItem *> items = parent->childItems();
        for (QQuickItem *child : items) {
            // Leaves out the banner with its subtree, as it hangs under the window's content
            // beside the scene's items.
            if (child != m_banner)
                result.append(item(child, depth));
        }
        return result;
    }

    QStringList m_properties;
    const QLumarinBanner *m_banner;
    QLumarinSceneState::IdCache m_ids;
};

// Searches depth first, an item before its children and these in childItems order, so with
// duplicate names the first one met wins. The banner's subtree is skipped, so a name is never
// found there.
QQuickItem *findNamed(QQuickItem *item, const QString &objectName, const QLumarinBanner *banner)
{
    if (item == banner)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    const QList<QQuickItem *> items = item->childItems();
    for (QQuickItem *child : items) {
        if (QQuickItem *found = findNamed(child, objectName, banner))
            return found;
    }
    return nullptr;
}

// The key's name as Qt::Key spells it without "Key_": "Return", "Tab", "A", "F5".
int keyNamed(const QString &name)
{
    if (name.isEmpty())
        return -1;
    bool ok = false;
    // The match is exact, case included: "Return" finds Key_Return, while "return" finds nothing
    // and gives -1, which no key has as its value.
    const int key = QMetaEnum::fromType<Qt::Key>().keyToValue(
        (QLatin1String("Key_") + name).toLatin1().constData(), &ok);
    return ok ? key : -1;
}

// What a key types, for the keys that type something.
QString textOf(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    default:
        // In this range a Qt::Key equals its ASCII code, and letters have the code of the capital.
        // Key events here carry no Shift, so Key_A (0x41) types "a". Keys outside it, such as F5,
        // type nothing.
        if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
            return QString(QChar(key)).toLower();
        return QString();
    }
}

void sendKey(QQuickWindow *window, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent delivers at once and leaves the event with the caller, so both events can live on
    // the stack and the press is handled before the release is sent.
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &release);
}

QByteArray encode(const QImage &image, QString *error)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Faster than zlib's default, and the pictures of scenes are mostly flat colour anyway.
    writer.setQuality(80);
    if (!writer.write(image)) {
        *error = QStringLiteral("the picture could not be encoded: %1").arg(writer.errorString());
        return QByteArray();
    }
    return png;
}

} // namespace

QLumarinSceneProbe::QLumarinSceneProbe(const QLumarinHandler *handler, QObject *parent)
    : QObject(parent), m_handler(handler)
{ }

QLumarinSceneProbe::~QLumarinSceneProbe()
{
    // Either may be null, which delete accepts. The banner window is created without a parent, so
    // it has to be deleted here.
    delete m_banner.data();
    delete m_bannerWindow.data();
}

void QLumarinSceneProbe::requestScreenshot(quint32 id)
{
    // The fields a screenshot does not use are the same in each such request, so process finds
    // neighbouring screenshots equal and answers them with one picture.
    enqueue(Request { Request::Screenshot, id, 0, {}, 0, 0, 0, {} });
}

void QLumarinSceneProbe::requestTree(quint32 id, qint32 depth, const QStringList &properties)
{
    enqueue(Request { Request::Tree, id, depth, properties, 0, 0, 0, {} });
}

void QLumarinSceneProbe::requestInput(quint32 id, quint8 action, double x, double y,
                                      const QString &text)
{
    enqueue(Request { Request::Input, id, 0, {}, action, x, y, text });
}

void QLumarinSceneProbe::requestBanner(bool shown, const QString &place, const QString &message)
{
    // Runs showBanner in this object's thread, with copies of the texts. As it does not go through
    // m_queue, it can run between two queued requests, or while a screenshot waits for its frame.
    QMetaObject::invokeMethod(
        this, [this, shown, place, message] { showBanner(shown, place, message); },
        Qt::QueuedConnection);
}

void QLumarinSceneProbe::enqueue(const Request &request)
{
    QMutexLocker locker(&m_lock);
    m_queue.append(request);
    // Set means that a pass is posted or a screenshot is still to be answered, and either one gets
    // to this request later. Posting another pass would start a second chain, which could overtake
    // the waiting screenshot.
    if (!m_scheduled) {
        m_scheduled = true;
        scheduleProcess();
    }
}

void QLumarinSceneProbe::scheduleProcess()
{
    // Queued even within the same thread: enqueue calls this while holding m_lock, which process
    // takes as well. It also lets the event loop handle other events between two groups.
    QMetaObject::invokeMethod(this, &QLumarinSceneProbe::process, Qt::QueuedConnection);
}

void QLumarinSceneProbe::process()
{
    QVector<Request> group;
    {
        QMutexLocker locker(&m_lock);
        if (m_queue.isEmpty()) {
            // Cleared under the same lock as the check for an empty queue, so a request added
            // right after finds the flag unset and posts a new pass.
            m_scheduled = false;
            return;
        }
        // The requests at the head that one grab or walk answers.
        const Request &head = m_queue.first();
        // Merges neighbours only, so nothing moves past an input: Tree, Tree, Input, Tree with
        // equal arguments makes groups of 2, 1 and 1. Inputs are never merged, as each has an
        // effect of its own.
        int size = 1;
        while (size < m_queue.size() && head.kind != Request::Input
               && m_queue.at(size).kind == head.kind && m_queue.at(size).depth == head.depth
               && m_queue.at(size).properties == head.properties)
            ++size;
        // Copied out before the removal, since head refers into the queue. The lock is released
        // before the work, so other threads can add requests meanwhile.
        group = m_queue.mid(0, size);
        m_queue.remove(0, size);
    }
    const Request &head = group.first();
    switch (head.kind) {
    case Request::Screenshot: {
        QVector<quint32> ids;
        for (const Request &request : qAsConst(group))
            ids.append(request.id);
        answerScreenshots(ids); // goes on with the queue once answered
        return;
    }
    case Request::Tree: {
        QString error;
        const QByteArray json = walkTree(head.depth, head.properties, &error);
        for (const Request &request : qAsConst(group))
            Q_EMIT treeWalked(request.id, m_handler->sceneGeneration(), json, error);
        break;
    }
    case Request::Input:
        Q_EMIT inputDone(head.id, input(head.action, head.x, head.y, head.text));
        break;
    }
    // Tree and input are finished here, so the chain goes on. The screenshot case returned earlier
    // because its answer makes this call; doing it in both places would run two chains.
    scheduleProcess();
}

void QLumarinSceneProbe::answerScreenshots(const QVector<quint32> &ids)
{
    // Holds its own copy of the ids, as it may run after this method has returned. The generation
    // is read at the time of answering, and the last step restarts the queue, so it must run
    // exactly once.
    const auto answer = [this, ids](const Picture &picture) {
        const quint64 generation = m_handler->sceneGeneration();
        for (quint32 id : ids) {
            Q_EMIT screenshotTaken(id, generation, picture.size.width(), picture.size.height(),
                                   picture.png, picture.error);
        }
        scheduleProcess();
    };
    QQuickWindow *window = m_handler->activeWindow();
    Picture picture = takeScreenshot();
    // A picture, a missing window and a failed encoding are final answers. A grab that gave no
    // image is worth a second try, from the screen.
    if (!window || picture.error != s_notGrabbed) {
        answer(picture);
        return;
    }
    // What the platform's screen holds is the last frame: the changes made since (a click's)
    // are in the next one.
    auto done = std::make_shared<bool>(false);
    // Both the frame and the timeout call this, and deleteLater does not remove the waiter at
    // once, so the second call may still come; the shared flag makes it do nothing. A second
    // failure is answered as it is, without another round.
    auto finish = [this, done, answer] {
        if (*done)
            return;
        *done = true;
        answer(takeScreenshot(true));
    };
    QObject *waiter = new QObject(this);
    // frameSwapped can come from the render thread; the queued connection brings the call to the
    // waiter's thread. Deleting the waiter drops the connection and the timer's callback together.
    connect(
        window, &QQuickWindow::frameSwapped, waiter,
        [waiter, finish] {
            finish();
            waiter->deleteLater();
        },
        Qt::QueuedConnection);
    // Without this, a window that draws no frame, or is destroyed meanwhile, would leave the
    // request unanswered and the queue stopped.
    QTimer::singleShot(s_frameWaitMs, waiter, [waiter, finish] {
        finish();
        waiter->deleteLater();
    });
    // Asks for a frame, as an idle window might not swap one before the timeout.
    window->update();
}

QLumarinSceneProbe::Picture QLumarinSceneProbe::takeScreenshot(bool fromScreen) const
{
    Picture picture;
    QQuickWindow *window = m_handler->activeWindow();
    // The banner's own window counts only when no scene window is visible, and it must be exposed,
    // as its picture is read from the screen.
    if ((!window || !window->isVisible()) && m_bannerWindow && m_bannerWindow->isExposed()) {
        // All the app shows now.
        const QImage image
            = m_bannerWindow->screen()->grabWindow(m_bannerWindow->winId()).toImage();
        picture.size = image.size();
        picture.png = encode(image, &picture.error);
        return picture;
    }
    if (!window || !window->isVisible()) {
        picture.error = s_noWindow;
        return picture;
    }
    // The software renderer reads the picture back from the platform's backing store, which
    // not every platform (offscreen) hands over that way; its screen does.
    const QImage image = fromScreen && window->screen()
        ? window->screen()->grabWindow(window->winId()).toImage()
        : window->grabWindow();
    if (image.isNull()) {
        picture.error = s_notGrabbed;
        return picture;
    }
    // The image's own pixels: on a screen with a device pixel ratio of 2, a 100 x 80 window can
    // give 200 x 160, while clicks are given in window coordinates.
    picture.size = image.size();
    QBuffer buffer(&picture.png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Faster than zlib's default, and the pictures of scenes are mostly flat colour anyway.
    writer.setQuality(80);
    if (!writer.write(image)) {
        // A failed write may leave part of a file behind; clearing the bytes and the size leaves
        // just the error in the answer.
        picture.png.clear();
        picture.size = QSize();
        picture.error
            = QStringLiteral("the picture could not be encoded: %1").arg(writer.errorString());
    }
    return picture;
}

QByteArray QLumarinSceneProbe::walkTree(qint32 depth, const QStringList &properties,
                                        QString *error) const
{
    // Made anew for each walk, so its cached ids never outlive the scene they were read from.
    TreeWalk walk(properties, m_banner);
    QObject *root = m_handler->sceneRoot();
    QJsonObject node;
    if (QQuickWindow *window = qobject_cast<QQuickWindow *>(root)) {
        node = walk.window(window, depth);
    } else if (QQuickItem *item = qobject_cast<QQuickItem *>(root)) {
        node = walk.item(item, depth);
    } else {
        *error = QStringLiteral("the app shows no scene");
        return QByteArray();
    }
    return QJsonDocument(node).toJson(QJsonDocument::Compact);
}

QQuickItem *QLumarinSceneProbe::findItem(const QString &objectName) const
{
    QObject *root = m_handler->sceneRoot();
    QQuickItem *top = qobject_cast<QQuickItem *>(root);
    if (QQuickWindow *window = qobject_cast<QQuickWindow *>(root))
        top = window->contentItem();
    return top ? findNamed(top, objectName, m_banner) : nullptr;
}

// Returns a null string once the input was sent, otherwise the reason why nothing was. Handlers in
// the scene have run by the time it returns.
QString QLumarinSceneProbe::input(quint8 action, double x, double y, const QString &text)
{
    QQuickWindow *window = m_handler->activeWindow();
    if (!window || !window->isVisible())
        return s_noWindow;
    switch (action) {
    case QLumarinProtocol::ClickAt:
        return click(window, QPointF(x, y));
    case QLumarinProtocol::ClickObject: {
        QQuickItem *item = findItem(text);
        if (!item)
            return QStringLiteral("no object named \"%1\" in the scene").arg(text);
        // The item's centre in scene coordinates: 40 x 20 with its corner at 100, 50 is clicked at
        // 120, 60. The click goes through the window, so an item lying on top there can take it.
        return click(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    }
    case QLumarinProtocol::TypeText:
    case QLumarinProtocol::PressKey: {
        int key = 0;
        if (action == QLumarinProtocol::PressKey) {
            key = keyNamed(text);
            if (key < 0)
                return QStringLiteral("unknown key \"%1\"").arg(text);
        }
        // Keys go to the item with the focus, which only an active window has.
        if (!window->isActive())
            window->requestActivate();
        QQuickItem *focused = window->activeFocusItem();
        // The content item has the focus itself when nothing inside it does, and keys sent then
        // would reach no item of the scene.
        if (!focused || focused == window->contentItem())
            return QStringLiteral("no item has the keyboard focus");
        if (action == QLumarinProtocol::PressKey) {
            sendKey(window, key, textOf(key));
        } else {
            for (const QChar c : text) {
                // Qt's key codes use the capital, while the text keeps the case: "a" is sent as
                // Key_A with the text "a". A character beyond ASCII, such as "é", goes as
                // Key_unknown and counts by its text alone.
                const ushort code = c.toUpper().unicode();
                sendKey(window, code < 0x80 ? int(code) : int(Qt::Key_unknown), QString(c));
            }
        }
        return QString();
    }
    default:
        return QStringLiteral("unknown input %1").arg(int(action));
    }
}

QString QLumarinSceneProbe::click(QQuickWindow *window, const QPointF &point)
{
    if (!QRectF(QPointF(0, 0), QSizeF(window->size())).contains(point)) {
        return QStringLiteral("the point %1, %2 is outside the window (%3 x %4)")
            .arg(point.x())
            .arg(point.y())
            .arg(window->width())
            .arg(window->height());
    }
    const QPointF global = window->mapToGlobal(point.toPoint());
    // The last two button arguments differ on purpose: the first names the button that changed,
    // the second those held after the event, so the left button is in the press and no button in
    // the release.
    QMouseEvent press(QEvent::MouseButtonPress, point, point, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, point, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    return QString();
}

// Keeps at most one of the two banners: the item while the app has an active window, the separate
// window while it has none. Hiding deletes both, and showing again with the same window just
// changes the text.
void QLumarinSceneProbe::showBanner(bool shown, const QString &place, const QString &message)
{
    QQuickWindow *window = m_handler->activeWindow();
    // A new scene in another window, or parked away by one: the banner follows the window.
    if (!shown || !window || (m_banner && m_banner->parentItem() != window->contentItem()))
        delete m_banner.data();
    if (!shown || window)
        delete m_bannerWindow.data();
    if (!shown)
        return;
    if (window) {
        // Relies on m_banner reading as null after the deletion above, so that a banner under
        // another window's content is replaced by one in this window.
        if (!m_banner)
            m_banner = new QLumarinBanner(window->contentItem());
        m_banner->setText(place, message);
        return;
    }
    if (!m_bannerWindow)
        m_bannerWindow = new QLumarinBannerWindow;
    m_bannerWindow->setText(place, message);
    m_bannerWindow->show();
}

QT_END_NAMESPACE
