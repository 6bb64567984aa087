// The preview's three clocks while it starts: the app that `run` started must accept the debug
// connection within 20 s; `connect` hints after 3 s how to start an app it waits for; and
// `--timeout` ends the whole preview. Each says why when it fires; the coordinator ends the
// preview with the status given. Lives in the GUI thread.
#ifndef QLUMARINTIMEOUTS_H
#define QLUMARINTIMEOUTS_H

#include <QtCore/qobject.h>
#include <QtCore/qtimer.h>

QT_BEGIN_NAMESPACE

class QLumarinTimeouts : public QObject
{
    Q_OBJECT
public:
    explicit QLumarinTimeouts(QObject *parent = nullptr);

    // The intervals, for tests; the defaults are the ones above.
    void setIntervals(int connectMs, int hintMs);

    // The app that run started listens on `port`; it must accept the connection in time.
    void expectConnection(quint16 port);
    // connect waits for an app on `port`: a hint follows if none answers soon.
    void hintWhileWaiting(quint16 port);
    // The preview ends after `seconds` (none: 0).
    void limitOverall(int seconds);
    // The app at `app` is there but turned the connection away for the client it has: the
    // hint to start it would mislead, so it gives way to one that says so.
    void turnedAway(const QString &app, quint16 port);
    // An app accepted the connection: the first two clocks stop for good.
    void connected();
    bool everConnected() const { return m_everConnected; }

Q_SIGNALS:
    // The preview cannot go on.
    void expired(int status, const QString &message);
    void hint(const QString &text);

private:
    QTimer m_connect;
    QTimer m_hint;
    QTimer m_overall;
    quint16 m_port = 0;
    int m_overallSeconds = 0;
    bool m_everConnected = false;
};

QT_END_NAMESPACE

#endif // QLUMARINTIMEOUTS_H
