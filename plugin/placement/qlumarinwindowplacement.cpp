#include "qlumarinwindowplacement.h"

#include "qtprivate/qlumarinqtprivate.h"

#include <QtCore/qcryptographichash.h>
#include <QtCore/qdatastream.h>
#include <QtCore/qfile.h>
#include <QtCore/qiodevice.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qvariant.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qscreen.h>
#include <QtGui/qwindow.h>

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE

namespace {

// Records are exchanged with earlier releases: the stream version and the key spellings
// must not change.
constexpr int recordStreamVersion = 18;

QString globalKey()
{
    return QStringLiteral("global_lastpostion");
}

// A window whose place is held opens this many native pixels right of and below it, and
// below the next one, up to a few times; then on the place itself.
constexpr int s_holdOffset = 32;
constexpr int s_holdTries = 8;

QString holdFile(const QLumarinWindowPlacement::StoredPosition &position)
{
    const QByteArray key = position.screenLabel.toUtf8() + '\n'
        + QByteArray::number(position.nativeOrigin.x()) + ','
        + QByteArray::number(position.nativeOrigin.y());
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QLatin1String("/lumarin/windows/")
        + QLatin1String(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16))
        + QLatin1String(".lock");
}

} // namespace

QLumarinWindowPlacement::QLumarinWindowPlacement()
    : m_settings(QStringLiteral("Kestrova"), QStringLiteral("QtLumarin"))
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    QObject::connect(
        &m_saveTimer, &QTimer::timeout, &m_saveTimer,
        [this]() {
            if (!m_positionKnown)
                return;
            writeSettings();
            // Where the window was moved to is held now; the place it left is free.
            if (!hold(m_position))
                releaseHold();
        },
        Qt::DirectConnection);
}

QLumarinWindowPlacement::~QLumarinWindowPlacement()
{
    if (m_positionKnown)
        writeSettings();
    releaseHold();
}

void QLumarinWindowPlacement::releaseHold()
{
    if (m_holdDescriptor >= 0)
        ::close(m_holdDescriptor);
    m_holdDescriptor = -1;
}

void QLumarinWindowPlacement::selectUrl(const QUrl &url)
{
    m_urlKey = url.toString(QUrl::PreferLocalFile) + QLatin1String("_lastpostion");
    if (!m_settings.contains(m_urlKey))
        return;
    m_positionKnown = true;
    decodeRecord(m_settings.value(m_urlKey, QVariant()).toByteArray());
}

void QLumarinWindowPlacement::placeWindow(QWindow *window)
{
    m_tracking = Tracking;
    if (m_screens.isEmpty())
        takeScreenSnapshot();
    if (!m_positionKnown) {
        if (!m_settings.contains(globalKey()))
            return;
        decodeRecord(m_settings.value(globalKey(), QVariant()).toByteArray());
    }
    if (m_position.nativeOrigin.isNull())
        return;
    StoredPosition target = m_position;
    for (int i = 0; i < s_holdTries; ++i) {
        // A stored origin near the end of int's range (a damaged record) is tried as it is.
        const QPoint origin = m_position.nativeOrigin;
        const int step = std::max(origin.x(), origin.y()) > INT_MAX - s_holdTries * s_holdOffset
            ? 0
            : i * s_holdOffset;
        const StoredPosition candidate { m_position.screenLabel, origin + QPoint(step, step) };
        if (hold(candidate)) {
            target = candidate;
            break;
        }
    }
    target.moveWindow(window);
}

bool QLumarinWindowPlacement::hold(const StoredPosition &position)
{
    if (m_holdDescriptor >= 0 && m_heldPosition == position)
        return true;
    const QByteArray file = QFile::encodeName(holdFile(position));
    const QByteArray folder = file.left(file.lastIndexOf('/'));
    // The folder and its parents, each made if missing (an existing one fails harmlessly).
    for (int slash = folder.indexOf('/', 1); slash != -1; slash = folder.indexOf('/', slash + 1))
        ::mkdir(folder.left(slash).constData(), 0700);
    ::mkdir(folder.constData(), 0700);
    const int descriptor = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    // Held for as long as the app runs: only an app that is gone gives it up.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    releaseHold();
    m_holdDescriptor = descriptor;
    m_heldPosition = position;
    return true;
}

void QLumarinWindowPlacement::rememberPosition(QWindow *window, bool keepTracking)
{
    // A window without a screen has no native position to record.
    QScreen *screen = window ? window->screen() : nullptr;
    if (m_tracking == Tracking && screen) {
        m_positionKnown = true;
        const QPoint origin = QLumarinQtPrivate::toNativePosition(window->framePosition(), screen);
        m_position = { screen->name(), origin };
        m_saveTimer.start();
    }
    if (!keepTracking)
        m_tracking = NotTracking;
}

void QLumarinWindowPlacement::writeSettings()
{
    const QByteArray record = encodeRecord();
    if (!m_urlKey.isNull())
        m_settings.setValue(m_urlKey, record);
    m_settings.setValue(globalKey(), record);
}

QByteArray QLumarinWindowPlacement::encodeRecord() const
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(recordStreamVersion);
    // The casts fix the field widths that decodeRecord() reads back. With one screen labelled "A"
    // and the window on it, the record takes 8 + 14 + 14 = 36 bytes.
    stream << qint16(1) << qint16(0) << qint32(m_screens.size());
    for (const ScreenSignature &screen : m_screens)
        stream << screen.label << qint32(screen.extent.width()) << qint32(screen.extent.height());
    stream << m_position.screenLabel << qint32(m_position.nativeOrigin.x())
           << qint32(m_position.nativeOrigin.y());
    return record;
}

// m_position is assigned only at the end, so a refused record leaves it as it was.
void QLumarinWindowPlacement::decodeRecord(const QByteArray &record)
{
    if (m_screens.isEmpty())
        takeScreenSnapshot();

    QDataStream stream(record);
    stream.setVersion(recordStreamVersion);
    qint16 firstMarker = 0;
    qint16 secondMarker = 0;
    stream >> firstMarker >> secondMarker;

    // The count comes from outside: entries are read one by one and reading stops at the end
    // of the data, so a damaged count neither allocates nor loops beyond the record itself.
    qint32 count = 0;
    stream >> count;
    QVector<ScreenSignature> screens;
    for (qint32 i = 0; i < count; ++i) {
        if (stream.atEnd() || stream.status() != QDataStream::Ok) {
            // atEnd() leaves the status at Ok, so the early end is marked here to make the check
            // after the loop refuse the record.
            stream.setStatus(QDataStream::ReadPastEnd);
            break;
        }
        ScreenSignature screen;
        qint32 width = 0;
        qint32 height = 0;
        stream >> screen.label >> width >> height;
        screen.extent = QSize(width, height);
        screens.append(screen);
    }
    if (stream.status() != QDataStream::Ok)
        return;
    // The order counts too: the same two screens listed the other way round do not match.
    if (screens != m_screens)
        return;

    QString label;
    stream >> label;
    if (!screenNamed(label))
        return;
    qint32 x = 0;
    qint32 y = 0;
    stream >> x >> y;
    const QPoint origin(x, y);
    // A record cut short inside the origin would otherwise give a half-read position.
    if (origin.isNull() || stream.status() != QDataStream::Ok)
        return;
    m_position = { label, origin };
}

void QLumarinWindowPlacement::takeScreenSnapshot()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        m_screens.append({ screen->name(), screen->size() });
}

QScreen *QLumarinWindowPlacement::screenNamed(const QString &label)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == label)
            return screen;
    }
    return nullptr;
}

void QLumarinWindowPlacement::StoredPosition::moveWindow(QWindow *window) const
{
    QScreen *screen = screenNamed(screenLabel);
    if (!screen)
        return;
    window->setScreen(screen);
    window->setFramePosition(QLumarinQtPrivate::fromNativePosition(nativeOrigin, screen));
}

QT_END_NAMESPACE
