// The app that `run` starts prints every message on its standard error, and its service sends
// the same messages over the connection: the filter keeps the copies on standard error from
// showing twice. While the service may send messages, standard-error lines are held back for a
// moment; a message from the service takes the held line that repeats it, and the lines held
// before that line are released (the app printed them before its service forwarded anything,
// or they are not messages at all). The lines of messages the service dropped are dropped with
// them. A held line that nothing claims is released once it has waited s_holdMs. Times are
// milliseconds on any steady clock. Pure logic; lives in the GUI thread.
#ifndef QLUMARINECHOFILTER_H
#define QLUMARINECHOFILTER_H

#include <QtCore/qstringlist.h>

#include <deque>
#include <limits>

QT_BEGIN_NAMESPACE

class QLumarinEchoFilter
{
public:
    static const int s_holdMs = 1000;

    // Whether the service may send the app's messages; while it may not, nothing is held and
    // what was held is released.
    QStringList setHolding(bool holding);
    bool isHolding() const { return m_holding; }

    // A line of the app's standard error: the lines to show now (it, or none while held).
    QStringList standardErrorLine(const QString &line, qint64 now);
    // A message from the service, as the app prints it, after the app's output up to now has
    // been read, and the number of messages the service dropped just before it (lines may be
    // empty: only a count). The held lines to show now, before the message.
    QStringList delivered(const QStringList &lines, quint32 dropped, qint64 now);
    // The held lines whose time is up.
    QStringList expire(qint64 now);
    // When expire() has something to release next; -1: nothing held.
    qint64 nextExpiry() const;

private:
    struct Held
    {
        QString line;
        qint64 time;
    };
    std::deque<Held> m_held;
    // Lines of delivered messages that standard error has not shown yet (an app whose own
    // handler prints them later, or differently), and when they stop being expected.
    std::deque<Held> m_expected;
    bool m_holding = false;
};

QT_END_NAMESPACE

#endif // QLUMARINECHOFILTER_H
