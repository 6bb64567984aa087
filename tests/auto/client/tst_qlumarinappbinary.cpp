// Which Qt an app's program is built against, read from its ELF file before `run` starts it:
// real programs of this build, and files that are not whole programs, which must give "don't
// know" (0) rather than a guess or a crash.
#include "qlumarinappbinary.h"

#include <QtCore/qdatastream.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

class tst_QLumarinAppBinary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qtMajorVersion_data();
    void qtMajorVersion();
    void serviceMissing_data();
    void serviceMissing();
};

void tst_QLumarinAppBinary::qtMajorVersion_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: the file at "path" as it is
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expected");

    QFile host(QStringLiteral(LUMARIN_HOST));
    QVERIFY(host.open(QIODevice::ReadOnly));
    const QByteArray program = host.readAll();

    QTest::newRow("this build's host")
        << QByteArray() << QStringLiteral(LUMARIN_HOST) << QT_VERSION_MAJOR;
    QTest::newRow("this build's client")
        << QByteArray() << QStringLiteral(LUMARIN_CLIENT) << QT_VERSION_MAJOR;
    QTest::newRow("a program without Qt") << QByteArray() << QStringLiteral("/bin/sh") << 0;
    QTest::newRow("a launch script")
        << QByteArray("#!/bin/sh\nexec ./myapp \"$@\"\n") << QString() << 0;
    QTest::newRow("a folder") << QByteArray() << QStringLiteral("/") << 0;
    QTest::newRow("missing") << QByteArray() << QStringLiteral("/nonexistent/app") << 0;
    // Cut where the section headers, the dynamic section or the names are out of reach.
    for (int size : { 4, 64, 4096, int(program.size() / 2) })
        QTest::addRow("the host cut to %d bytes", size) << program.left(size) << QString() << 0;
    QByteArray noHeaders = program;
    noHeaders.replace(40, 8, QByteArray(8, '\xff')); // e_shoff far beyond the end
    QTest::newRow("section headers beyond the end") << noHeaders << QString() << 0;
}

void tst_QLumarinAppBinary::qtMajorVersion()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, path);
    QFETCH(int, expected);

    QTemporaryDir dir;
    if (!contents.isEmpty()) {
        path = dir.filePath(QStringLiteral("app"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    }
    QCOMPARE(QLumarinAppBinary::qtMajorVersion(path), expected);
}

void tst_QLumarinAppBinary::serviceMissing_data()
{
    QTest::addColumn<int>("stream"); // the connection's data stream version
    QTest::addColumn<bool>("otherQt"); // the message says the app is a Qt 5 app

    QTest::newRow("not known") << 0 << false;
    QTest::newRow("this build's own") << int(QDataStream::Qt_DefaultCompiledVersion) << false;
    // Only a Qt 6 build can meet an older Qt's stream; the Qt 5 build offers Qt 5's own.
    QTest::newRow("Qt 5's") << int(QDataStream::Qt_5_15) << (QT_VERSION_MAJOR > 5);
}

void tst_QLumarinAppBinary::serviceMissing()
{
    QFETCH(int, stream);
    QFETCH(bool, otherQt);

    const QString message
        = QLumarinAppBinary::serviceMissing(QStringLiteral("127.0.0.1:4000"), stream);
    QVERIFY2(message.startsWith(QLatin1String("the app at 127.0.0.1:4000 ")), qPrintable(message));
    QCOMPARE(message.contains(QLatin1String("is a Qt 5 app")), otherQt);
    QCOMPARE(message.contains(QLatin1String("no Lumarin service")), !otherQt);
}

QTEST_GUILESS_MAIN(tst_QLumarinAppBinary)

#include "tst_qlumarinappbinary.moc"
