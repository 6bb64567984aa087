/*
 * Each timer tick appends and flushes one line, so the file grows only while the creating thread's
 * event loop runs and if it opened.
 */
#include "qlumarintestlogwriter.h"

QT_BEGIN_NAMESPACE

QLumarinTestLogWriter::QLumarinTestLogWriter(const QString &path, int intervalMs) : m_file(path)
{
    if (!m_file.open(QIODevice::Append))
        return;
    m_timer.setInterval(intervalMs);
    QObject::connect(
        &m_timer, &QTimer::timeout, &m_timer,
        [this] {
            m_file.write("line\n");
            m_file.flush();
            ++m_writes;
        },
        Qt::DirectConnection);
    m_timer.start();
}

QT_END_NAMESPACE
