// What the user's commands do to the apps: rerun (r), clear the caches and reload (R), zoom
// (+, -, 0), the language (l, with a warning when none of the translation files the app would
// look for is beside the main file) and keeping the scene's state across reloads (k). Holds
// the zoom and the keep-state switch, which every new connection is given too. Lives in the
// GUI thread.
#ifndef QLUMARINKEYCOMMANDS_H
#define QLUMARINKEYCOMMANDS_H

#include "qlumarinkeyboard.h"

#include <QtCore/qobject.h>

QT_BEGIN_NAMESPACE

class QLumarinConsole;
class QLumarinServingPolicy;
class QLumarinSession;

class QLumarinKeyCommands : public QObject
{
    Q_OBJECT
public:
    QLumarinKeyCommands(QLumarinConsole *console, const QLumarinServingPolicy *policy,
                        bool keepState, QObject *parent = nullptr);

    // Carries out the command for the apps that are connected among these.
    void carryOut(QLumarinKeyboard::Command command, const QString &argument,
                  const QList<QLumarinSession *> &apps);
    // The question for l while its answer is typed (null: the question is done).
    void showPrompt(const QString &answer);

    // What the Subscribe asks for: always the app's output and scene reports; keeping the
    // scene's state while that is on.
    quint32 subscription() const;
    double zoom() const { return m_zoom; }

    // The translation files the app would look for a locale, as QTranslator does: each of the
    // locale's languages, then shorter and shorter at each "_" (qml_de_AT.qm, then qml_de.qm).
    static QStringList translationFiles(const QString &localeName);

Q_SIGNALS:
    // The apps are told to reload now (r or R).
    void reloading();
    void quitRequested();

private:
    void warnOfMissingTranslation(const QString &localeName);

    QLumarinConsole *m_console;
    const QLumarinServingPolicy *m_policy;
    double m_zoom = 1.0;
    bool m_keepState;
};

QT_END_NAMESPACE

#endif // QLUMARINKEYCOMMANDS_H
