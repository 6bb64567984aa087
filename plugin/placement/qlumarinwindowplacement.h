#ifndef QLUMARINWINDOWPLACEMENT_H
#define QLUMARINWINDOWPLACEMENT_H

#include <QtCore/qbytearray.h>
#include <QtCore/qpoint.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qsettings.h>
#include <QtCore/qsize.h>
#include <QtCore/qstring.h>
#include <QtCore/qtimer.h>
#include <QtCore/qurl.h>
#include <QtCore/qvector.h>

QT_BEGIN_NAMESPACE

class QScreen;
class QWindow;

// Remembers where the user left the scene's window, per loaded URL and once globally, together
// with the screens that were connected, and puts the window back there on the same screen
// setup; a window whose place another app's window holds opens offset from it. Lives in the
// scene handler and is used from the GUI thread only.
class QLumarinWindowPlacement
{
public:
    struct ScreenSignature
    {
        QString label;
        QSize extent;

        bool operator==(const ScreenSignature &other) const
        {
            return extent == other.extent && label == other.label;
        }
        bool operator!=(const ScreenSignature &other) const { return !(*this == other); }
    };

    struct StoredPosition
    {
        QString screenLabel;
        QPoint nativeOrigin;

        void moveWindow(QWindow *window) const;
        bool operator==(const StoredPosition &other) const
        {
            return nativeOrigin == other.nativeOrigin && screenLabel == other.screenLabel;
        }
    };

    enum TrackingState : qint32 { NotTracking = 0, Tracking = 1 };

    QLumarinWindowPlacement();
    ~QLumarinWindowPlacement();

    void selectUrl(const QUrl &url);
    void placeWindow(QWindow *window);
    void rememberPosition(QWindow *window, bool keepTracking);

private:
    void writeSettings();
    QByteArray encodeRecord() const;
    void decodeRecord(const QByteArray &record);
    void takeScreenSnapshot();
    static QScreen *screenNamed(const QString &label);
    // Holds the position for this app's window while it is there, so that the window of
    // another app previewing the same scene opens beside it rather than on top; false when
    // another app holds it. Only one position is held at a time.
    bool hold(const StoredPosition &position);

    bool m_positionKnown = false;
    TrackingState m_tracking = NotTracking;
    QSettings m_settings;
    QString m_urlKey;
    QTimer m_saveTimer;
    StoredPosition m_position;
    QVector<ScreenSignature> m_screens;
    // Gives up the position held, if any.
    void releaseHold();
    // The position held: a file per position among the user's caches, locked with flock() so
    // that the kernel lets go when the app ends, however it ends, and so that nothing passes
    // Qt's file classes (and the app's file hook) while a scene runs. -1: none held.
    int m_holdDescriptor = -1;
    StoredPosition m_heldPosition;
};

QT_END_NAMESPACE

#endif // QLUMARINWINDOWPLACEMENT_H
