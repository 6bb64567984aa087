// The console for people: the app's output marked as the app's, its errors made prominent,
// connection and reload events, and a status line of frame statistics with a sparkline of
// the last 30 seconds, read from the statistics model. On a terminal the status line stays at
// the bottom and colours are used (unless NO_COLOR is set or TERM is dumb); into a pipe or a
// log the status is printed as a line now and then instead. Lives in the GUI thread.
#ifndef QLUMARINTERMINALCONSOLE_H
#define QLUMARINTERMINALCONSOLE_H

#include "qlumarinappsyntaxerrors.h"
#include "qlumarinconsole.h"

#include <QtCore/qdatetime.h>
#include <QtCore/qvector.h>

#include <cstdio>

QT_BEGIN_NAMESPACE

class QLumarinStatistics;

class QLumarinTerminalConsole : public QLumarinConsole
{
public:
    // verbose also lists every file served or refused.
    QLumarinTerminalConsole(bool verbose, const QLumarinStatistics *statistics);
    ~QLumarinTerminalConsole() override;

    void info(const QString &text) override;
    void warning(const QString &text) override;
    void fatal(const QString &text) override;
    void appOutput(const QString &line, bool standardError) override;
    void appError(const QString &app, const QLumarinAppMessage &error) override;
    void syntaxErrors(const QList<QLumarinSyntaxCheck::Problem> &problems) override;
    void connected(const QString &app) override;
    void disconnected(const QString &app, const QString &reason) override;
    void disconnectedOnQuit(const QString &) override { }
    void served(const QString &path, Served kind, qint64 size, const QString &reason,
                bool pushed) override;
    void reloading(const QStringList &changed, const QStringList &deleted,
                   ReloadCause cause) override;
    void reloaded(qint64 milliseconds) override;
    void shown(const QString &app, const Shown &shown) override;
    void statistics(const QString &app, const FpsInfo &info) override;
    void filesServed(int count) override;
    void severalApps(bool several) override { m_severalApps = several; }
    void prompt(const QString &question, const QString &answer) override;
    void commandAnswered(const QJsonObject &event) override;
    void commandFailed(const QString &command, const QString &message) override;

    // The status line's text, without colours; empty before the first statistics.
    QString statusText() const;
    static QString sparkline(const QVector<int> &values, bool unicode);

private:
    void printLine(const QString &text, FILE *stream = stdout);
    void printProblems(const QList<QLumarinSyntaxCheck::Problem> &problems);
    void redrawStatus();
    QString paint(const QString &text, const char *colour) const;

    const QLumarinStatistics *m_statistics;
    QLumarinAppSyntaxErrors m_appSyntaxErrors;
    bool m_verbose;
    bool m_terminal;
    bool m_colour;
    bool m_unicode;
    bool m_statusShown = false;
    QString m_prompt; // the question and the answer so far; null when not asking
    bool m_severalApps = false;
    int m_periodsSincePrint = 0;
    bool m_printNextFrames = true;
    int m_filesServed = 0;
    QDateTime m_lastReload; // or of the first load, while no reload has come after it
    bool m_firstLoad = false;
    qint64 m_lastReloadMs = -1;
    bool m_lastReloadFailed = false;
    quint32 m_lastKept = 0; // what the last reload kept of the scene's state
    quint32 m_lastSkipped = 0;
};

QT_END_NAMESPACE

#endif // QLUMARINTERMINALCONSOLE_H
