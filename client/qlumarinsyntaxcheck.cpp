/*
 * Picks one of three grammars by the ending of the file's name, runs Qt's QML parser over the
 * source and turns its errors into a short list of problems. Both public functions rely on
 * grammarOf(), so a file that isCheckable() turns down gets an empty list from check(). An empty
 * list therefore means that the source parsed or that it was not looked at.
 */
#include "qlumarinsyntaxcheck.h"

#include <private/qqmljsengine_p.h>
#include <private/qqmljslexer_p.h>
#include <private/qqmljsparser_p.h>

QT_BEGIN_NAMESPACE

namespace {

enum class Grammar { Qml, Script, Module, None };

// The comparison is case-sensitive: Main.qml is Qml, Main.QML is None.
Grammar grammarOf(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".qml")))
        return Grammar::Qml;
    if (fileName.endsWith(QLatin1String(".js")))
        return Grammar::Script;
    if (fileName.endsWith(QLatin1String(".mjs")))
        return Grammar::Module;
    return Grammar::None;
}

// The parser recovers from some errors and goes on; the first few are what a reader needs.
const int s_maximumProblems = 5;

} // namespace

QString QLumarinSyntaxCheck::Problem::toString() const
{
    return file + QLatin1Char(':') + QString::number(line) + QLatin1Char(':')
        + QString::number(column) + QLatin1String(": ") + message;
}

bool QLumarinSyntaxCheck::isCheckable(const QString &fileName)
{
    return grammarOf(fileName) != Grammar::None;
}

QList<QLumarinSyntaxCheck::Problem> QLumarinSyntaxCheck::check(const QString &fileName,
                                                               const QByteArray &source)
{
    const Grammar grammar = grammarOf(fileName);
    if (grammar == Grammar::None)
        return {};

    const QString code = QString::fromUtf8(source);
    QQmlJS::Engine engine;
    QQmlJS::Lexer lexer(&engine);
    // Lines count from 1, and QML mode is on for .qml files only, so that scripts are read as
    // plain JavaScript.
    lexer.setCode(code, 1, grammar == Grammar::Qml);
    QQmlJS::Parser parser(&engine);

    bool parsed = false;
    switch (grammar) {
    case Grammar::Qml:
        parsed = parser.parse();
        break;
    case Grammar::Script:
        parsed = parser.parseProgram();
        break;
    case Grammar::Module:
        parsed = parser.parseModule();
        break;
    case Grammar::None:
        break;
    }

    QList<Problem> problems;
    const auto messages = parser.diagnosticMessages();
    for (const QQmlJS::DiagnosticMessage &message : messages) {
        // Warnings do not make a file unparsable, so they are not problems.
        if (!message.isError())
            continue;
        problems.append({ fileName, int(message.loc.startLine), int(message.loc.startColumn),
                          message.message });
        if (problems.size() == s_maximumProblems)
            break;
    }
    // A failed parse must not look like a success: without any error message it is reported at
    // 1:1.
    if (!parsed && problems.isEmpty())
        problems.append({ fileName, 1, 1, QStringLiteral("Syntax error") });
    return problems;
}

QT_END_NAMESPACE
