// Figures of the benchmarks, printed one per line so that scripts/bench.sh can gather the lines
// of every benchmark into one table:
//
//     figure<TAB>value<TAB>baseline name<TAB>baseline<TAB>ratio<TAB>target<TAB>verdict<TAB>detail
//
// Values are medians of repeated runs; the ratio is value / baseline, both measured in the
// same run of the benchmark.
#ifndef LUMARINBENCHTABLE_H
#define LUMARINBENCHTABLE_H

#include <QtCore/qlist.h>
#include <QtCore/qstring.h>

QT_BEGIN_NAMESPACE

namespace LumarinBench {

double median(QList<double> values);

// Prints one row. maxRatio > 0 states the target "value <= maxRatio x baseline"; maxValue > 0
// the target "value <= maxValue" (in the value's unit); neither: no target.
struct Row
{
    QString figure;
    double value = 0;
    QString unit;
    QString baselineName;
    double baseline = 0;
    double maxRatio = 0;
    double maxValue = 0;
    QString detail;
};
void print(const Row &row);

// A number with a sensible count of decimals for the table.
QString format(double value, const QString &unit);

} // namespace LumarinBench

QT_END_NAMESPACE

#endif // LUMARINBENCHTABLE_H
