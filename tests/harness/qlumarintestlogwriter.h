// Appends a line to a file every few milliseconds and keeps it open, as a program writing its
// log does, until it is destroyed: a change that never settles. Lives in the thread that makes
// it.
#ifndef QLUMARINTESTLOGWRITER_H
#define QLUMARINTESTLOGWRITER_H

#include <QtCore/qfile.h>
#include <QtCore/qtimer.h>

QT_BEGIN_NAMESPACE

class QLumarinTestLogWriter
{
public:
    explicit QLumarinTestLogWriter(const QString &path, int intervalMs = 10);

    bool isOpen() const { return m_file.isOpen(); }
    // Lines written so far: with the interval, a lower bound of the time it has been writing.
    int writes() const { return m_writes; }

private:
    QFile m_file;
    QTimer m_timer;
    int m_writes = 0;
};

QT_END_NAMESPACE

#endif // QLUMARINTESTLOGWRITER_H
