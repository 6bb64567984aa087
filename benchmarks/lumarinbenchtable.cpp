/*
 * Turns one measurement into a single tab-separated line on standard output. A caller reduces its
 * rounds with median(), fills a Row and hands it to print(), which uses format() for the numbers
 * and works out ratio, target and verdict itself. Nothing is kept between calls.
 */
#include "lumarinbenchtable.h"

#include <QtCore/qtextstream.h>

#include <algorithm>
#include <cstdio>

QT_BEGIN_NAMESPACE

namespace LumarinBench {

// The list comes by value, so sorting it leaves the caller's order alone. An even count averages
// the two middle values: 4, 1, 3, 2 gives 2.5.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

QString format(double value, const QString &unit)
{
    const double magnitude = qAbs(value);
    // Keeps about three significant digits: 123.4 prints as 123, 12.34 as 12.3, 0.1234 as 0.123.
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    const QString number = QString::number(value, 'f', decimals);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

void print(const Row &row)
{
    QString ratio = QStringLiteral("-");
    if (row.baseline > 0)
        ratio = QString::number(row.value / row.baseline, 'f', 2) + QLatin1Char('x');
    QString target = QStringLiteral("-");
    QString verdict = QStringLiteral("-");
    // A ratio target wins over an absolute one, but needs a positive baseline. With 1.10 and a
    // baseline of 200, 219 is met and 221 missed.
    if (row.maxRatio > 0 && row.baseline > 0) {
        target = QStringLiteral("<= %1x").arg(row.maxRatio, 0, 'f', 2);
        verdict = row.value <= row.maxRatio * row.baseline ? QStringLiteral("met")
                                                           : QStringLiteral("MISSED");
    } else if (row.maxValue > 0) {
        target = QStringLiteral("<= %1").arg(format(row.maxValue, row.unit));
        verdict = row.value <= row.maxValue ? QStringLiteral("met") : QStringLiteral("MISSED");
    }
    const QStringList fields
        = { row.figure,
            format(row.value, row.unit),
            row.baselineName.isEmpty() ? QStringLiteral("-") : row.baselineName,
            row.baselineName.isEmpty() ? QStringLiteral("-") : format(row.baseline, row.unit),
            ratio,
            target,
            verdict,
            row.detail.isEmpty() ? QStringLiteral("-") : row.detail };
    QTextStream out(stdout);
    out << fields.join(QLatin1Char('\t')) << '\n';
    out.flush();
}

} // namespace LumarinBench

QT_END_NAMESPACE
