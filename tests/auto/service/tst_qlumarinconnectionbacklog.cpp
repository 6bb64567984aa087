// Which ports the backlog looks for the client's socket on, from Qt's debugger argument.
#include "service/qlumarinconnectionbacklog.h"

#include <QtTest/qtest.h>

// Each data row runs debugPorts() once, comparing the first and last port parsed from its argument
// string.
class tst_QLumarinConnectionBacklog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void debugPorts_data();
    void debugPorts();
};

void tst_QLumarinConnectionBacklog::debugPorts_data()
{
    // QFETCH looks these columns up by name and type, so both must match the fetches in
    // debugPorts().
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("one port") << QStringLiteral("port:3768,host:127.0.0.1,block,services:Lumarin")
                              << 3768 << 3768;
    // A second number after the comma ends the range; in the row above, the word host follows
    // instead, so 3768 is both first and last.
    QTest::newRow("a range") << QStringLiteral("port:3768,3770,block") << 3768 << 3770;
    QTest::newRow("a range last") << QStringLiteral("block,port:3768,3770") << 3768 << 3770;
    QTest::newRow("port alone") << QStringLiteral("port:9") << 9 << 9;
    QTest::newRow("not first") << QStringLiteral("block,port:41000") << 41000 << 41000;
    QTest::newRow("a file instead") << QStringLiteral("file:/tmp/socket,block") << 0 << 0;
    // The text airport:5 contains port:5, so a plain substring search would give 5 here instead of
    // 0 and 0.
    QTest::newRow("a name ending in port")
        << QStringLiteral("services:Export,host:airport:5") << 0 << 0;
    QTest::newRow("none") << QString() << 0 << 0;
}

void tst_QLumarinConnectionBacklog::debugPorts()
{
    QFETCH(QString, arguments);
    QFETCH(int, first);
    QFETCH(int, last);
    const QPair<quint16, quint16> ports = QLumarinConnectionBacklog::debugPorts(arguments);
    // QCOMPARE needs both sides to be of one type, hence the widening from quint16 to int.
    QCOMPARE(int(ports.first), first);
    QCOMPARE(int(ports.second), last);
}

QTEST_GUILESS_MAIN(tst_QLumarinConnectionBacklog)
#include "tst_qlumarinconnectionbacklog.moc"
