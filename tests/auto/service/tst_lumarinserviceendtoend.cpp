/*
 * Starts a host program for each data row, connects a debug client to it, sends a single command
 * byte that the service does not support and checks that the error packet coming back names that
 * byte.
 */
#include "lumarintestharness.h"

#include <QtTest/qtest.h>

// The built plugin inside a real host process, over a real debug connection.
class tst_LumarinServiceEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void invalidKindIsAnswered_data();
    void invalidKindIsAnswered();
};

void tst_LumarinServiceEndToEnd::invalidKindIsAnswered_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("portOption");
    QTest::newRow("lumarin-host") << QLumarinTestHost::defaultProgram() << QStringList() << false;
    QTest::newRow("lumarin-host --port")
        << QLumarinTestHost::defaultProgram() << QStringList() << true;
    // Users run their own applications; qmlscene stands for them.
    QTest::newRow("qmlscene") << QStringLiteral(QT_QMLSCENE)
                              << QStringList { QStringLiteral(LUMARIN_TEST_DATA "/data/empty.qml") }
                              << false;
}

void tst_LumarinServiceEndToEnd::invalidKindIsAnswered()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, portOption);

    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = program;
    options.arguments = arguments;
    options.portOption = portOption;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    // One byte is the whole packet, kind 10 with no fields, so the answer can depend on the kind
    // alone.
    client.sendRaw(QByteArray(1, char(10)));
    QLumarinTestClient::Packet packet;
    QVERIFY(client.waitForPacket(QLumarinProtocol::Error, &packet));
    QCOMPARE(packet.text, QStringLiteral("Invalid command: 10"));
    // Kind byte, four-byte length, then two bytes per UTF-16 unit: the 19 characters make 1 + 4 +
    // 38 = 43 bytes, so nothing may trail the text.
    QCOMPARE(packet.raw.size(), 1 + 4 + packet.text.size() * 2);
}

QTEST_GUILESS_MAIN(tst_LumarinServiceEndToEnd)

#include "tst_lumarinserviceendtoend.moc"
