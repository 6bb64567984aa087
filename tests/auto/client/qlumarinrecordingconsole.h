// A console that writes down what it is told, one line an event ("info text", "output text",
// "warning text"), for tests of the parts that talk to the console.
#ifndef QLUMARINRECORDINGCONSOLE_H
#define QLUMARINRECORDINGCONSOLE_H

#include "qlumarinconsole.h"

#include <QtCore/qstringlist.h>

class QLumarinRecordingConsole : public QLumarinConsole
{
public:
    QStringList events;

    void info(const QString &text) override { events.append(QLatin1String("info ") + text); }
    void warning(const QString &text) override { events.append(QLatin1String("warning ") + text); }
    void fatal(const QString &text) override { events.append(QLatin1String("fatal ") + text); }
    void appOutput(const QString &line, bool standardError) override
    {
        events.append((standardError ? QLatin1String("stderr ") : QLatin1String("stdout ")) + line);
    }
    void appError(const QString &app, const QLumarinAppMessage &error) override
    {
        events.append(QLatin1String("error ") + app + QLatin1Char(' ') + error.toString());
    }
    void syntaxErrors(const QList<QLumarinSyntaxCheck::Problem> &) override { }
    void connected(const QString &) override { }
    void disconnected(const QString &, const QString &) override { }
    void disconnectedOnQuit(const QString &) override { }
    void served(const QString &path, Served, qint64, const QString &, bool) override
    {
        events.append(QLatin1String("served ") + path);
    }
    void reloading(const QStringList &, const QStringList &, ReloadCause) override
    {
        events.append(QStringLiteral("reloading"));
    }
    void reloaded(qint64) override { }
    void shown(const QString &, const Shown &) override { }
    void statistics(const QString &, const FpsInfo &) override { }
    void filesServed(int) override { }
    void severalApps(bool) override { }
    void prompt(const QString &, const QString &) override { }
    void commandAnswered(const QJsonObject &event) override
    {
        events.append(QLatin1String("answered ") + event.value(QLatin1String("event")).toString());
    }
    void commandFailed(const QString &command, const QString &message) override
    {
        events.append(QLatin1String("failed ") + command + QLatin1Char(' ') + message);
    }
};

#endif // QLUMARINRECORDINGCONSOLE_H
