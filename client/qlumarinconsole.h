// Everything the client shows: the app's output marked as the app's, the app's errors made
// prominent, connection and reload events, and a status line of frame statistics with a
// sparkline of the last 30 seconds. On a terminal the status line stays at the bottom and
// colours are used (unless NO_COLOR is set); with --json every event is one JSON object on a
// line of its own instead. Lives in the GUI thread.
#ifndef QLUMARINCONSOLE_H
#define QLUMARINCONSOLE_H

#include "qlumarinsyntaxcheck.h"

#include <service/qlumarinprotocol.h>

#include <QtCore/qdatetime.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qmap.h>
#include <QtCore/qstringlist.h>
#include <QtCore/qvector.h>

#include <cstdio>

QT_BEGIN_NAMESPACE

class QLumarinConsole
{
public:
    enum class Served { File, Directory, Refused };

    QLumarinConsole(bool json, bool verbose);
    ~QLumarinConsole();

    bool isJson() const { return m_json; }
    bool isTerminal() const { return m_terminal; }

    void info(const QString &text);
    void warning(const QString &text);
    // A failure of the client itself, on standard error.
    void fatal(const QString &text);
    void appOutput(const QString &line, bool standardError);
    // The app's name is shown when several apps are previewed at once (and always in JSON).
    void setSeveralApps(bool several) { m_severalApps = several; }
    void appError(const QString &app, const QString &message);
    // A saved file that does not parse; the app keeps its scene.
    void syntaxErrors(const QList<QLumarinSyntaxCheck::Problem> &problems);
    void connected(const QString &name);
    void disconnected(const QString &name, const QString &reason);
    void served(const QString &path, Served kind, qint64 size, const QString &reason, bool pushed);
    void reloading(const QStringList &files);
    void reloaded(qint64 milliseconds);
    void statistics(const QString &app, const FpsInfo &info);
    void setFilesServed(int count);
    // A question on the status line while the user types the answer (terminal only).
    void setPrompt(const QString &prompt, const QString &answer);
    void clearPrompt();

    // The status line's text, without colours; empty before the first statistics.
    QString statusText() const;
    static QString sparkline(const QVector<int> &values, bool unicode);

private:
    void emitJson(QJsonObject object);
    void printLine(const QString &text, FILE *stream = stdout);
    void redrawStatus();
    QString paint(const QString &text, const char *colour) const;

    bool m_json;
    bool m_verbose;
    bool m_terminal;
    bool m_colour;
    bool m_unicode;
    bool m_statusShown = false;
    bool m_prompting = false;
    QString m_prompt;
    struct AppStatistics
    {
        FpsInfo last {};
        QVector<int> history; // frames per second, the last 30 periods
    };
    QMap<QString, AppStatistics> m_statistics; // by app
    bool m_severalApps = false;
    int m_periodsSincePrint = 0;
    bool m_printNextFrames = true;
    int m_filesServed = 0;
    QDateTime m_lastReload;
    qint64 m_lastReloadMs = -1;
};

QT_END_NAMESPACE

#endif // QLUMARINCONSOLE_H
