#include "qlumarinkeyboard.h"

#include <unistd.h>

QT_BEGIN_NAMESPACE

QLumarinKeyboard::QLumarinKeyboard(QObject *parent) : QObject(parent)
{
    m_terminal = isatty(STDIN_FILENO) == 1;
    // Started in the background (`lumarin run ... &`), touching the terminal would stop us.
    if (m_terminal && tcgetpgrp(STDIN_FILENO) != getpgrp())
        return;
    if (m_terminal && tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        termios raw = m_saved;
        // Keys arrive one by one and are not echoed; Ctrl+C still raises SIGINT.
        raw.c_lflag &= ~(ICANON | ECHO);
        // With these two, read() returns as soon as one byte is there, without a timer.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // Set only if the change took effect; otherwise input is handled by lines and
        // restoreTerminal() has nothing to undo.
        m_raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    m_notifier.reset(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read));
    connect(m_notifier.data(), &QSocketNotifier::activated, this, &QLumarinKeyboard::readInput,
            Qt::DirectConnection);
}

QLumarinKeyboard::~QLumarinKeyboard()
{
    restoreTerminal();
}

void QLumarinKeyboard::restoreTerminal()
{
    // Clearing m_raw makes a second call harmless, as when the destructor follows an earlier
    // restore.
    if (m_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
        m_raw = false;
    }
}

void QLumarinKeyboard::readInput()
{
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // End of input (or /dev/null): stop listening; the preview goes on.
        m_notifier->setEnabled(false);
        // A last line without a newline still counts as a command; a half-typed locale in raw mode
        // is dropped.
        if (!m_line.isEmpty() && !m_raw)
            handleLine(QString::fromLocal8Bit(m_line));
        m_line.clear();
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        const char c = buffer[i];
        // Tested for each byte, as an 'l' changes what the rest of the same buffer means: "lde"
        // read at once asks for the locale and starts the answer with "de".
        if (m_raw && !m_askingLocale) {
            handleKey(c);
        } else if (c == '\n' || c == '\r') {
            const QString line = QString::fromLocal8Bit(m_line).trimmed();
            m_line.clear();
            if (m_askingLocale) {
                m_askingLocale = false;
                Q_EMIT prompting(QString());
                Q_EMIT command(Language, line);
            } else {
                handleLine(line);
            }
        } else if (m_askingLocale && (c == 0x7f || c == '\b')) {
            m_line.chop(1);
            Q_EMIT prompting(QString::fromLocal8Bit(m_line));
        } else if (m_askingLocale && c == 0x1b) {
            m_askingLocale = false;
            m_line.clear();
            Q_EMIT prompting(QString());
        } else {
            m_line.append(c);
            if (m_askingLocale)
                Q_EMIT prompting(QString::fromLocal8Bit(m_line));
        }
    }
}

void QLumarinKeyboard::handleKey(char key)
{
    switch (key) {
    case 'r':
        Q_EMIT command(Rerun, QString());
        break;
    case 'R':
        Q_EMIT command(Reload, QString());
        break;
    case '+':
    case '=':
        Q_EMIT command(ZoomIn, QString());
        break;
    case '-':
        Q_EMIT command(ZoomOut, QString());
        break;
    case '0':
        Q_EMIT command(ZoomReset, QString());
        break;
    case 'l':
        m_askingLocale = true;
        m_line.clear();
        Q_EMIT prompting(QStringLiteral(""));
        break;
    case 'k':
        Q_EMIT command(ToggleKeepState, QString());
        break;
    case 's':
        Q_EMIT command(Screenshot, QString());
        break;
    case 'q':
    case 4: // Ctrl+D
        Q_EMIT command(Quit, QString());
        break;
    default:
        break;
    }
}

void QLumarinKeyboard::handleLine(const QString &line)
{
    const QString word = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString rest = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
    if (word == QLatin1String("l"))
        Q_EMIT command(Language, rest);
    else if (word.size() == 1 && !line.startsWith(QLatin1Char('{')))
        handleKey(word.at(0).toLatin1());
    else if (!line.isEmpty())
        Q_EMIT objectLine(line.toUtf8()); // a script's command, or what it meant to be one
}

QT_END_NAMESPACE
