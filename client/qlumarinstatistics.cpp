/*
 * Replaces an app's last statistics and appends its frame count to a history of bounded length.
 */
#include "qlumarinstatistics.h"

QT_BEGIN_NAMESPACE

void QLumarinStatistics::record(const QString &app, const FpsInfo &info)
{
    App &statistics = m_apps[app];
    statistics.last = info;
    statistics.history.append(info.renderCount);
    while (statistics.history.size() > s_historyLength)
        statistics.history.removeFirst();
}

QT_END_NAMESPACE
