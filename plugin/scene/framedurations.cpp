#include "framedurations.h"

QT_BEGIN_NAMESPACE

void FrameDurations::commit()
{
    // The fields are 16 bits wide on the wire: values saturate instead of wrapping.
    const qint64 p = pendingMs;
    if (p < qint64(shortestMs))
        shortestMs = quint16(p < 0 ? 0 : p);
    if (p > qint64(longestMs))
        longestMs = quint16(p > 65535 ? 65535 : p);
    const qint64 sum = qint64(sumMs) + p;
    sumMs = quint16(sum < 0 ? 0 : (sum > 65535 ? 65535 : sum));
    ++count;
    pendingMs = -1;
}

void FrameDurations::clearStatistics()
{
    shortestMs = 65535;
    longestMs = 0;
    sumMs = 0;
    count = 0;
}

void FrameDurations::reset()
{
    stopwatch.invalidate();
    pendingMs = -1;
    clearStatistics();
}

QT_END_NAMESPACE
