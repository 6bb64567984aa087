/*
 * Walks a fixed list of entries with a cursor that counts the entries already handed out, so 0
 * means next() has not moved yet.
 */
#include "qlumarinfileengineiterator.h"

QT_BEGIN_NAMESPACE

QLumarinFileEngineIterator::QLumarinFileEngineIterator(QDir::Filters filters,
                                                       const QStringList &nameFilters,
                                                       const QStringList &entries)
    : QAbstractFileEngineIterator(filters, nameFilters), m_listing(entries)
{ }

QLumarinFileEngineIterator::~QLumarinFileEngineIterator() = default;

QString QLumarinFileEngineIterator::next()
{
    if (!hasNext())
        return QString();
    ++m_cursor;
    return currentFilePath();
}

bool QLumarinFileEngineIterator::hasNext() const
{
    return m_cursor < m_listing.size();
}

QString QLumarinFileEngineIterator::currentFileName() const
{
    // With two entries, the first next() sets the cursor to 1, which names entry 0.
    if (m_cursor == 0 || m_cursor > m_listing.size())
        return QString();
    return m_listing.at(m_cursor - 1);
}

QT_END_NAMESPACE
