#ifndef QLUMARINSYNTAXCHECK_H
#define QLUMARINSYNTAXCHECK_H

#include <QtCore/qlist.h>
#include <QtCore/qstring.h>

QT_BEGIN_NAMESPACE

// Checks the syntax of QML and JavaScript files with Qt's own QML parser before the client
// reloads an app, so that a half-written save does not replace a working scene. Syntax only:
// imports, types and bindings are the app's business and come back from it as errors.
class QLumarinSyntaxCheck
{
public:
    struct Problem
    {
        QString file;
        int line = 0;
        int column = 0;
        QString message;

        // "file:line:column: message", the form editors and compilers use.
        QString toString() const;
        bool operator==(const Problem &other) const
        {
            return line == other.line && column == other.column && file == other.file
                && message == other.message;
        }
    };

    // Whether the file's name says it is QML or JavaScript (.qml, .js, .mjs).
    static bool isCheckable(const QString &fileName);

    // The parser's errors in the source, the first ones it finds (empty when it parses).
    // fileName picks the grammar and names the file in the problems.
    static QList<Problem> check(const QString &fileName, const QByteArray &source);
};

QT_END_NAMESPACE

#endif // QLUMARINSYNTAXCHECK_H
