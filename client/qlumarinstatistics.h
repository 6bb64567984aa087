// The frame statistics of the apps being previewed, as the status line shows them: for each
// app its last period and its frames per second over the last 30 periods. The preview records
// what the apps send and forgets an app that goes away; the terminal view reads it. Lives in
// the GUI thread.
#ifndef QLUMARINSTATISTICS_H
#define QLUMARINSTATISTICS_H

#include <QtCore/qmap.h>
#include <QtCore/qvector.h>
#include <qlumarinprotocol.h>

QT_BEGIN_NAMESPACE

class QLumarinStatistics
{
public:
    static constexpr int s_historyLength = 30;

    struct App
    {
        FpsInfo last {};
        QVector<int> history; // frames per second, oldest first, at most s_historyLength
    };

    void record(const QString &app, const FpsInfo &info);
    void forget(const QString &app) { m_apps.remove(app); }

    // By app name.
    const QMap<QString, App> &apps() const { return m_apps; }

private:
    QMap<QString, App> m_apps;
};

QT_END_NAMESPACE

#endif // QLUMARINSTATISTICS_H
