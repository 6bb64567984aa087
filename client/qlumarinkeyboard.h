// Commands from standard input. On a terminal single keys act at once (no Enter needed); the
// terminal is put back as it was when this object goes away. Without a terminal every line is
// a command ("r", "R", "+", "-", "0", "l de_DE", "k", "s", "q"), and any other line is a
// script's command object, handed on whole. Lives in the GUI thread.
#ifndef QLUMARINKEYBOARD_H
#define QLUMARINKEYBOARD_H

#include <QtCore/qobject.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qsocketnotifier.h>

#include <termios.h>

QT_BEGIN_NAMESPACE

class QLumarinKeyboard : public QObject
{
    Q_OBJECT
public:
    enum Command {
        Rerun,
        Reload,
        ZoomIn,
        ZoomOut,
        ZoomReset,
        Language,
        ToggleKeepState,
        Screenshot,
        Quit
    };
    Q_ENUM(Command)

    explicit QLumarinKeyboard(QObject *parent = nullptr);
    ~QLumarinKeyboard() override;

    // Puts the terminal back to how it was (also called on the way out after a signal).
    void restoreTerminal();

Q_SIGNALS:
    void command(QLumarinKeyboard::Command command, const QString &argument);
    // While a locale is being typed on the terminal: the text so far (null when done).
    void prompting(const QString &answer);
    // A line that is not a key's: a JSON object, if it is a command.
    void objectLine(const QByteArray &line);

private:
    void readInput();
    void handleKey(char key);
    void handleLine(const QString &line);

    QScopedPointer<QSocketNotifier> m_notifier;
    termios m_saved {};
    bool m_terminal = false;
    bool m_raw = false;
    bool m_askingLocale = false;
    QByteArray m_line;
};

QT_END_NAMESPACE

#endif // QLUMARINKEYBOARD_H
