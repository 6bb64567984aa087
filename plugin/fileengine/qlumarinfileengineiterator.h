#ifndef QLUMARINFILEENGINEITERATOR_H
#define QLUMARINFILEENGINEITERATOR_H

#include "qtprivate/qlumarinqtprivatetypes.h"

#include <QtCore/qstringlist.h>

QT_BEGIN_NAMESPACE

// Lists a client directory from its own copy of the entries, in the client's order. Filtering is
// left to Qt's directory iterator.
class QLumarinFileEngineIterator : public QAbstractFileEngineIterator
{
public:
    QLumarinFileEngineIterator(QDir::Filters filters, const QStringList &nameFilters,
                               const QStringList &entries);
    ~QLumarinFileEngineIterator() override;

    QString next() override;
    bool hasNext() const override;
    QString currentFileName() const override;

private:
    QStringList m_listing;
    int m_cursor = 0;
};

QT_END_NAMESPACE

#endif // QLUMARINFILEENGINEITERATOR_H
