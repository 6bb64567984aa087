// The console for editors and scripts (--json): every event is one JSON object on a line of
// its own, with the keys in alphabetical order, an "event" naming it and a "time" (UTC, ISO
// 8601 with milliseconds). This file is the vocabulary: connected, served, error, fps, reload,
// reloaded, disconnected, output, warning and fatal; fatal also goes to standard error as text.
// What only the status line shows is left out. Lives in the GUI thread.
#ifndef QLUMARINJSONCONSOLE_H
#define QLUMARINJSONCONSOLE_H

#include "qlumarinappsyntaxerrors.h"
#include "qlumarinconsole.h"

#include <cstdio>

QT_BEGIN_NAMESPACE

class QJsonObject;

class QLumarinJsonConsole : public QLumarinConsole
{
public:
    explicit QLumarinJsonConsole(FILE *out = stdout, FILE *err = stderr);

    void info(const QString &) override { }
    void warning(const QString &text) override;
    void fatal(const QString &text) override;
    void appOutput(const QString &line, bool standardError) override;
    void appError(const QString &app, const QLumarinAppMessage &error) override;
    void syntaxErrors(const QList<QLumarinSyntaxCheck::Problem> &problems) override;
    void connected(const QString &app) override;
    void disconnected(const QString &app, const QString &reason) override;
    void disconnectedOnQuit(const QString &app) override;
    void served(const QString &path, Served kind, qint64 size, const QString &reason,
                bool pushed) override;
    void reloading(const QStringList &changed, const QStringList &deleted,
                   ReloadCause cause) override;
    void reloaded(qint64) override { }
    void shown(const QString &app, const Shown &shown) override;
    void statistics(const QString &app, const FpsInfo &info) override;
    void filesServed(int) override { }
    // Every event that concerns an app names it.
    void severalApps(bool) override { }
    void prompt(const QString &, const QString &) override { }
    void commandAnswered(const QJsonObject &event) override { write(event); }
    void commandFailed(const QString &command, const QString &message) override;

private:
    void write(QJsonObject event);
    void writeProblems(const QList<QLumarinSyntaxCheck::Problem> &problems);

    FILE *m_out;
    FILE *m_err;
    QLumarinAppSyntaxErrors m_appSyntaxErrors;
};

QT_END_NAMESPACE

#endif // QLUMARINJSONCONSOLE_H
