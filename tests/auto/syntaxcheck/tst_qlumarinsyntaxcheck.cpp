#include "qlumarinsyntaxcheck.h"

#include <QtTest/qtest.h>

class tst_QLumarinSyntaxCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void check_data();
    void check();
};

void tst_QLumarinSyntaxCheck::check_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("line"); // 0: parses
    QTest::addColumn<int>("column");

    const QByteArray header = "import QtQuick 2.12\nimport \"components\" as C\n";
    QTest::newRow("good qml") << "main.qml"
                              << header
            + "Item {\n    id: root\n    property var map: ({ a: 1 })\n"
              "    function label(n) { return `n=${n}` }\n"
              "    Text { text: qsTr(\"Hällo\") }\n}\n"
                              << 0 << 0;
    QTest::newRow("good script with directives")
        << "util.js"
        << QByteArray(".pragma library\n.import \"other.js\" as O\n"
                      "function twice(x) { return O.f(x) * 2; }\n")
        << 0 << 0;
    // export is legal only in a module, so parsing this as a plain script would fail the row.
    QTest::newRow("good module") << "util.mjs" << QByteArray("export function f() { return 1 }\n")
                                 << 0 << 0;
    // The open braces would be an error in QML or script; the row passes because the file name
    // rules out a check.
    QTest::newRow("not checked") << "logo.png" << QByteArray("\x89PNG{{{") << 0 << 0;

    QTest::newRow("missing brace")
        << "main.qml" << header + "Item {\n    Rectangle {\n        color: \"red\"\n}\n"
        << 7 << 1;
    QTest::newRow("extra brace") << "main.qml" << header + "Item {\n}\n}\n" << 5 << 1;
    QTest::newRow("property without name")
        << "main.qml" << header + "Item {\n    property int : 5\n}\n"
        << 4 << 18;
    // Column 23 is the 5, the first token that cannot follow the name.
    QTest::newRow("property without colon")
        << "main.qml" << header + "Item {\n    property int size 5\n}\n"
        << 4 << 23;
    QTest::newRow("broken handler")
        << "main.qml" << header + "Item {\n    Component.onCompleted: { var x = ; }\n}\n"
        << 4 << 38;
    // A QML document needs a root object, so the end of the text, 3:1, is the error.
    QTest::newRow("imports only") << "main.qml" << header << 3 << 1;
    QTest::newRow("broken script")
        << "util.js" << QByteArray("function f(a) {\n    return a +;\n}\n") << 2 << 15;
    // The place is the opening quote, not the line end where the string breaks off.
    QTest::newRow("unterminated string")
        << "util.js" << QByteArray("var s = \"open\nvar t = 1;\n") << 1 << 9;
}

void tst_QLumarinSyntaxCheck::check()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, source);
    QFETCH(int, line);
    QFETCH(int, column);

    const QList<QLumarinSyntaxCheck::Problem> problems
        = QLumarinSyntaxCheck::check(fileName, source);
    if (line == 0) {
        // value(0) gives a default Problem for an empty list, where first() would not be allowed.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.value(0).toString()));
        return;
    }
    // Has to come before first(), which needs a list that is not empty; a failed QVERIFY returns
    // from the function.
    QVERIFY(!problems.isEmpty());
    const QLumarinSyntaxCheck::Problem &first = problems.first();
    QVERIFY2(first.line == line && first.column == column, qPrintable(first.toString()));
    QVERIFY(!first.message.isEmpty());
    QVERIFY(first.toString().startsWith(fileName + QLatin1Char(':') + QString::number(line)
                                        + QLatin1Char(':') + QString::number(column)
                                        + QLatin1String(": ")));
}

QTEST_APPLESS_MAIN(tst_QLumarinSyntaxCheck)
#include "tst_qlumarinsyntaxcheck.moc"
