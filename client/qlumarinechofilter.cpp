/*
 * Pairs two copies of the same output with two queues, whichever copy comes first. Standard-error
 * lines wait in m_held for their message; message lines with no held copy wait in m_expected for
 * standard error. Both are filled in time order, so expire() need only look at the front.
 */
#include "qlumarinechofilter.h"

QT_BEGIN_NAMESPACE

QStringList QLumarinEchoFilter::setHolding(bool holding)
{
    m_holding = holding;
    if (holding)
        return QStringList();
    m_expected.clear();
    // The maximum releases every held line; expire() adds the delay to a line's own time, so
    // nothing overflows.
    return expire(std::numeric_limits<qint64>::max());
}

QStringList QLumarinEchoFilter::standardErrorLine(const QString &line, qint64 now)
{
    // Expiring first keeps older lines ahead of this one and stops an outdated expectation from
    // swallowing it.
    QStringList shown = expire(now);
    for (auto it = m_expected.begin(); it != m_expected.end(); ++it) {
        if (it->line == line) {
            // One expectation absorbs one line, so a repeated line needs as many.
            m_expected.erase(it);
            return shown;
        }
    }
    if (m_holding)
        m_held.push_back({ line, now });
    else
        shown.append(line);
    return shown;
}

QStringList QLumarinEchoFilter::delivered(const QStringList &lines, quint32 dropped, qint64 now)
{
    QStringList shown;
    if (lines.isEmpty()) {
        // A count alone comes after the messages it counts: they are the oldest lines held.
        while (dropped > 0 && !m_held.empty()) {
            m_held.pop_front();
            --dropped;
        }
        return shown + expire(now);
    }
    std::size_t match = 0;
    while (match < m_held.size() && m_held[match].line != lines.first())
        ++match;
    if (match == m_held.size()) {
        for (const QString &line : lines)
            m_expected.push_back({ line, now + s_holdMs });
        return expire(now);
    }
    // Before the repeated line: what the app printed that was not sent, then the copies of
    // the messages dropped just before this one.
    const std::size_t kept = match - qMin<std::size_t>(match, dropped);
    for (std::size_t i = 0; i < kept; ++i)
        shown.append(m_held[i].line);
    m_held.erase(m_held.begin(), m_held.begin() + qint64(match) + 1);
    for (int i = 1; i < lines.size(); ++i) {
        if (!m_held.empty() && m_held.front().line == lines.at(i))
            m_held.pop_front();
        else
            m_expected.push_back({ lines.at(i), now + s_holdMs });
    }
    return shown + expire(now);
}

QStringList QLumarinEchoFilter::expire(qint64 now)
{
    QStringList shown;
    // Held times are arrivals, expected times are deadlines: a line held at 5000 goes at 6000.
    while (!m_held.empty() && m_held.front().time + s_holdMs <= now) {
        shown.append(m_held.front().line);
        m_held.pop_front();
    }
    while (!m_expected.empty() && m_expected.front().time <= now)
        m_expected.pop_front();
    return shown;
}

qint64 QLumarinEchoFilter::nextExpiry() const
{
    return m_held.empty() ? -1 : m_held.front().time + s_holdMs;
}

QT_END_NAMESPACE
