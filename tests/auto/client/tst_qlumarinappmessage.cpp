// Which of the app's lines are errors, and where they point: the lines as Qt 5.15's engine
// prints them (readable URLs: spaces and non-ASCII as they are, a percent sign as "%25").
#include "qlumarinappmessage.h"
#include "qlumarinpathmap.h"

#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

// Drives the classification of QML engine messages with table rows and compares the printed form
// of each result. Single lines go through classify(), which decides whether a line is an error and
// splits off its place; whole reports go through errorsIn(), which also joins a "Type X
// unavailable" line to the cause that follows it. The results are then read back through
// toString() and message(), so the expected strings fix both the parsing and the formatting. The
// last test rewrites the places of such a report through a path map. The tests share no state, so
// they can run in any order.
class tst_QLumarinAppMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void classify_data();
    void classify();
    void context();
    void errorsIn_data();
    void errorsIn();
    void localize();
};

void tst_QLumarinAppMessage::classify_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("shown"); // file:line:column: text, or the line itself

    QTest::addRow("property")
        << R"(file:///p/main.qml:74:55: Cannot assign to non-existent property "colr")" << true
        << R"(/p/main.qml:74:55: Cannot assign to non-existent property "colr")";
    QTest::addRow("ReferenceError") << "file:///p/main.qml:6: ReferenceError: foo is not defined"
                                    << true << "/p/main.qml:6: ReferenceError: foo is not defined";
    QTest::addRow("TypeError") << "file:///p/main.qml:8: TypeError: Value is undefined" << true
                               << "/p/main.qml:8: TypeError: Value is undefined";
    QTest::addRow("unknown type in a Loader") << "file:///p/Bad.qml:3:5: Nope is not a type" << true
                                              << "/p/Bad.qml:3:5: Nope is not a type";
    QTest::addRow("binding loop")
        << R"(file:///p/s.qml:7:5: QML Rectangle: Binding loop detected for property "height")"
        << true << R"(/p/s.qml:7:5: QML Rectangle: Binding loop detected for property "height")";
    QTest::addRow("space") << "file:///p/sp ace/main.qml:6: ReferenceError: x is not defined"
                           << true << "/p/sp ace/main.qml:6: ReferenceError: x is not defined";
    QTest::addRow("space before a number")
        << "file:///p/take 2/main.qml:3:1: oops" << true << "/p/take 2/main.qml:3:1: oops";
    // The UTF-8 bytes are spelled out, so the row does not depend on the encoding of the source
    // file. This line also separates the number from the text by a space alone: "2 oops" has to
    // come out as "2: oops".
    QTest::addRow("non-ASCII") << QString::fromUtf8(
        "file:///p/\xc3\xbc/Gr\xc3\xbc\xc3\x9f.qml:2 oops")
                               << true
                               << QString::fromUtf8("/p/\xc3\xbc/Gr\xc3\xbc\xc3\x9f.qml:2: oops");
    // Percent escapes are decoded exactly once: "%25" becomes "%" and "%2520" becomes "%20". A
    // second round would turn "a%20b" into "a b" and name another file.
    QTest::addRow("percent sign") << "file:///p/100%25/a%2520b.qml:4:2: oops" << true
                                  << "/p/100%/a%20b.qml:4:2: oops";
    QTest::addRow("colon in a name") << "file:///p/a:b.qml:4: oops" << true << "/p/a:b.qml:4: oops";
    QTest::addRow("resource") << "qrc:/qml/main.qml:5:3: oops" << true
                              << ":/qml/main.qml:5:3: oops";
    // Both spellings of a resource URL lead to the same ":/" path, here with three slashes and a
    // space after the line number.
    QTest::addRow("resource, three slashes")
        << "qrc:///qml/main.qml:5 oops" << true << ":/qml/main.qml:5: oops";
    // A bare path counts as an error because a line number follows it; the row "path without a
    // line" has none and stays ordinary output.
    QTest::addRow("plain path") << "/p/main.qml:5:3: oops" << true << "/p/main.qml:5:3: oops";
    // With a file URL the number is not required: the line is an error even though no position can
    // be shown.
    QTest::addRow("no line") << "file:///p/x y.qml: No such file or directory" << true
                             << "/p/x y.qml: No such file or directory";
    // A line of -1 means that there is no position, so it is left out of the shown text and not
    // printed as a number.
    QTest::addRow("line unknown") << "file:///p/x.qml:-1 No such file or directory" << true
                                  << "/p/x.qml: No such file or directory";
    // The "5:3" at the end looks like a position but has no file before it, so the line stays as
    // it is.
    QTest::addRow("console.log") << "qml: marker 5:3" << false << "qml: marker 5:3";
    QTest::addRow("Qt's own remark")
        << "QML debugging is enabled. Only use this in a safe environment." << false
        << "QML debugging is enabled. Only use this in a safe environment.";
    QTest::addRow("unknown file") << "<Unknown File>:3: oops" << false << "<Unknown File>:3: oops";
    QTest::addRow("path without a line") << "/usr/lib/libx.so: no version information" << false
                                         << "/usr/lib/libx.so: no version information";
    QTest::addRow("other scheme") << "http://example.org/a.qml:3: oops" << false
                                  << "http://example.org/a.qml:3: oops";
}

void tst_QLumarinAppMessage::classify()
{
    QFETCH(QString, line);
    QFETCH(bool, error);
    QFETCH(QString, shown);

    const QLumarinAppMessage message = QLumarinAppMessage::classify(line);
    QCOMPARE(message.isError, error);
    QCOMPARE(message.toString(), shown);
    // A single line has no uses; those arise when errorsIn() joins several lines.
    QVERIFY(message.uses.isEmpty());
}

void tst_QLumarinAppMessage::context()
{
    // A message channel that says where a line came from places it, without making it an error.
    QLumarinAppMessage message = QLumarinAppMessage::classify(
        QStringLiteral("hello"), QUrl(QStringLiteral("file:///p/sp%20ace/main.qml")), 4, 2);
    // The URL, line and column passed beside the text fill in the place, but only the text decides
    // about isError.
    QVERIFY(!message.isError);
    // The place holds a decoded local path, not the URL: "%20" has become a space.
    QCOMPARE(message.place.file, QStringLiteral("/p/sp ace/main.qml"));
    QCOMPARE(message.place.line, 4);
    QCOMPARE(message.place.column, 2);
    QCOMPARE(message.place.text, QStringLiteral("hello"));

    // The text's own place wins.
    message = QLumarinAppMessage::classify(QStringLiteral("file:///p/a.qml:9: TypeError: x"),
                                           QUrl(QStringLiteral("file:///p/main.qml")), 4, 2);
    QVERIFY(message.isError);
    QCOMPARE(message.toString(), QStringLiteral("/p/a.qml:9: TypeError: x"));
}

void tst_QLumarinAppMessage::errorsIn_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("errors"); // each error's toString()
    QTest::addColumn<QString>("firstMessage");

    // The newline at the end of the report must not produce a second, empty error.
    QTest::addRow("one") << "file:///p/main.qml:5 Foo is not a type\n"
                         << QStringList { "/p/main.qml:5: Foo is not a type" }
                         << "Foo is not a type";
    QTest::addRow("two of one file")
        << "file:///p/main.qml:5 Foo is not a type\nfile:///p/main.qml:9 Bar is not a type\n"
        << QStringList { "/p/main.qml:5: Foo is not a type", "/p/main.qml:9: Bar is not a type" }
        << "Foo is not a type";
    // The report names the use first and the cause second; the result turns them round. message()
    // leaves out the place of the cause but keeps that of the use, since a caller who shows the
    // first place separately still needs the second.
    QTest::addRow("cause first, use in the message")
        << "file:///p/main.qml:47 Type Swatch unavailable\n"
           "file:///p/parts/Swatch.qml:17 Cannot assign to non-existent property \"colr\"\n"
        << QStringList { "/p/parts/Swatch.qml:17: Cannot assign to non-existent property "
                         "\"colr\"\n/p/main.qml:47: Type Swatch unavailable" }
        << "Cannot assign to non-existent property \"colr\"\n/p/main.qml:47: Type Swatch "
           "unavailable";
    // Two "unavailable" lines in a row are both collected until the cause arrives. The cause in
    // B.qml leads, followed by the uses in the order of the report: main.qml, then A.qml.
    QTest::addRow("two levels")
        << "file:///p/main.qml:4 Type A unavailable\nfile:///p/A.qml:3 Type B unavailable\n"
           "file:///p/B.qml:2 oops\n"
        << QStringList { "/p/B.qml:2: oops\n/p/main.qml:4: Type A unavailable\n/p/A.qml:3: Type "
                         "B unavailable" }
        << "oops\n/p/main.qml:4: Type A unavailable\n/p/A.qml:3: Type B unavailable";
    // When the report ends before a cause arrives, the collected use becomes an error of its own
    // and is not lost.
    QTest::addRow("use without its cause")
        << "file:///p/main.qml:4 Type A unavailable"
        << QStringList { "/p/main.qml:4: Type A unavailable" } << "Type A unavailable";
    // Text without a place is an error here, although classify() treats placeless text as ordinary
    // output.
    QTest::addRow("the service's own")
        << "No QML engines found." << QStringList { "No QML engines found." }
        << "No QML engines found.";
    // An empty report still yields one error with a placeholder text, so the list is not empty and
    // first() can be called on it.
    QTest::addRow("empty") << "" << QStringList { "(no message)" } << "(no message)";
}

void tst_QLumarinAppMessage::errorsIn()
{
    QFETCH(QString, report);
    QFETCH(QStringList, errors);
    QFETCH(QString, firstMessage);

    const QVector<QLumarinAppMessage> found = QLumarinAppMessage::errorsIn(report);
    QStringList shown;
    for (const QLumarinAppMessage &error : found) {
        QVERIFY(error.isError);
        shown.append(error.toString());
    }
    QCOMPARE(shown, errors);
    // The comparison above has to come first: it leaves the test when the list differs, and each
    // row expects at least one error, so first() finds an element.
    QCOMPARE(found.first().message(), firstMessage);
}

void tst_QLumarinAppMessage::localize()
{
    QTemporaryDir dir;
    QLumarinPathMap map;
    QVERIFY(map.add(QStringLiteral(":/qml"), dir.path(), dir.path()));
    // The temporary folder may be reached through a symbolic link, so the expected paths are built
    // from its canonical form.
    const QString local = QFileInfo(dir.path()).canonicalFilePath();
    // The folder stays empty: the places are translated by name, without the files having to
    // exist. Both spellings of the resource URL fall under the mapped prefix, while the third line
    // lies outside it.
    QVector<QLumarinAppMessage> errors = QLumarinAppMessage::errorsIn(
        QStringLiteral("qrc:/qml/main.qml:4 Type A unavailable\nqrc:///qml/A.qml:3 oops\n"
                       "file:///elsewhere/b.qml:1 other"));
    for (QLumarinAppMessage &error : errors)
        error.localize(map);
    // Three lines make two errors, since the first is the use belonging to the second. The check
    // also guards the two at() calls below.
    QCOMPARE(errors.size(), 2);
    // The cause and its use are both translated; leaving out the uses would keep ":/qml/main.qml"
    // in the second line.
    QCOMPARE(errors.at(0).toString(),
             local + QStringLiteral("/A.qml:3: oops\n") + local
                 + QStringLiteral("/main.qml:4: Type A unavailable"));
    // A path that no mapping covers passes through unchanged.
    QCOMPARE(errors.at(1).toString(), QStringLiteral("/elsewhere/b.qml:1: other"));
}

QTEST_GUILESS_MAIN(tst_QLumarinAppMessage)
#include "tst_qlumarinappmessage.moc"
