// What `run` checks before it starts the app: the program, its Qt, and the port; and the app
// started again when another program took the port first.
#include "lumarintestfiles.h"
#include "qlumarinappprocess.h"
#include "qlumarinexitstatus.h"

#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qtemporarydir.h>
#include <QtNetwork/qtcpserver.h>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>

namespace {

// A Qt Quick program of the other Qt than this build's, as Debian installs it.
QString otherQtProgram()
{
    return QStringLiteral("/usr/lib/qt%1/bin/qmlscene").arg(QT_VERSION_MAJOR == 5 ? 6 : 5);
}

} // namespace

class tst_QLumarinAppProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkStartUp_data();
    void checkStartUp();
    void takenPort_data();
    void takenPort();
};

void tst_QLumarinAppProcess::checkStartUp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("portTaken"); // the port asked for is in use
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message"); // {port}: the port asked for

    QTest::newRow("a program without Qt, a free port") << "/bin/sh" << false << 0 << QString();
    QTest::newRow("a program found on the PATH") << "sh" << false << 0 << QString();
    QTest::newRow("this build's host") << LUMARIN_HOST << false << 0 << QString();
    QTest::newRow("a port in use")
        << "/bin/sh" << true << int(QLumarinExitStatus::PortInUse)
        << "port {port} is already in use; choose another with --port, or leave it out to use "
           "a free one";
    if (QFileInfo(otherQtProgram()).isFile()) {
        const int other = QT_VERSION_MAJOR == 5 ? 6 : 5;
        QTest::newRow("an app of the other Qt")
            << otherQtProgram() << false << int(QLumarinExitStatus::AppFailedToStart)
            << QStringLiteral("%1 is a Qt %2 app, and lumarin%3 previews Qt %4 apps: preview it "
                              "with lumarin%5")
                   .arg(otherQtProgram())
                   .arg(other)
                   .arg(QT_VERSION_MAJOR == 5 ? "" : "-qt6")
                   .arg(QT_VERSION_MAJOR)
                   .arg(other == 5 ? "" : "-qt6");
    }
}

void tst_QLumarinAppProcess::checkStartUp()
{
    QFETCH(QString, program);
    QFETCH(bool, portTaken);
    QFETCH(int, failure);
    QFETCH(QString, message);

    QTcpServer taken;
    quint16 port = 0;
    if (portTaken) {
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        port = taken.serverPort();
    }
    const QLumarinAppProcess::StartUp checked = QLumarinAppProcess::checkStartUp(program, port);
    QCOMPARE(checked.failure, failure);
    QCOMPARE(checked.message, message.replace(QStringLiteral("{port}"), QString::number(port)));
    if (failure == 0) {
        QCOMPARE(checked.program, program);
        // A free one, which a server can have now.
        QVERIFY(checked.port != 0);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, checked.port));
    }
}

void tst_QLumarinAppProcess::takenPort_data()
{
    QTest::addColumn<int>("tries");

    QTest::newRow("a port the client chose: another one") << 1;
    QTest::newRow("a port the user chose: the app ends") << 0;
}

void tst_QLumarinAppProcess::takenPort()
{
    QFETCH(int, tries);

    QTemporaryDir dir;
    const QString scene = dir.filePath(QStringLiteral("main.qml"));
    QFile file(scene);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick 2.0\nItem {}\n");
    file.close();
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    // The app inherits this process's environment.
    qputenv("LD_PRELOAD",
            lumarinPreloadWithSanitizers(qEnvironmentVariable("LD_PRELOAD")).toLocal8Bit());

    QLumarinAppProcess app;
    QStringList lines;
    connect(
        &app, &QLumarinAppProcess::outputLine, this,
        [&lines](const QString &line) { lines.append(line); }, Qt::DirectConnection);
    QSignalSpy replaced(&app, &QLumarinAppProcess::portReplaced);
    QSignalSpy ended(&app, &QLumarinAppProcess::ended);
    app.setFreshPortTries(tries);
    app.start(QStringLiteral(LUMARIN_HOST), { scene }, taken.serverPort());

    if (tries == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(ended.first().at(0).toInt(), 5);
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QLatin1String("cannot listen")));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(replaced.size(), 1, 20000);
    QCOMPARE(replaced.first().at(0).toUInt(), uint(taken.serverPort()));
    const quint16 fresh = quint16(replaced.first().at(1).toUInt());
    QVERIFY(fresh != taken.serverPort());
    // The app listens on the fresh port and waits there for the client; nothing says it ended,
    // and the line about the taken port was not passed on as the app's.
    const QString waiting = QStringLiteral("Waiting for connection on port %1").arg(fresh);
    QTRY_VERIFY_WITH_TIMEOUT(lines.join(QLatin1Char('\n')).contains(waiting), 20000);
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QLatin1String("cannot listen")));
    QCOMPARE(ended.size(), 0);
    app.stop();
}

QTEST_GUILESS_MAIN(tst_QLumarinAppProcess)
#include "tst_qlumarinappprocess.moc"
