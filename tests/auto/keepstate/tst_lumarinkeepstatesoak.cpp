// Reload after reload with the state kept, the app's memory stays where it was. A real host
// with the plugin and a real debug client reload a scene of the shape of Qt's Controls gallery
// (and Qt's gallery itself, where Debian's examples are installed) as a busy day of saves would.
// LUMARIN_SOAK_RELOADS sets how many (200 by default), for the longer runs the notes quote.
#include <lumarintestharness.h>

#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qlibraryinfo.h>
#include <QtCore/qregularexpression.h>
#include <QtTest/qtest.h>

namespace {

// The host's resident memory in KiB, or -1.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)"))
                                              .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

int reloadCount()
{
    const int count = qEnvironmentVariableIntValue("LUMARIN_SOAK_RELOADS");
    return count > 0 ? count : 200;
}

} // namespace

class tst_LumarinKeepStateSoak : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void memoryStaysAcrossReloads_data();
    void memoryStaysAcrossReloads();
};

void tst_LumarinKeepStateSoak::memoryStaysAcrossReloads_data()
{
    QTest::addColumn<QString>("program"); // empty: lumarin-host
    QTest::addColumn<QString>("folder"); // served
    QTest::addColumn<QString>("main"); // below it

    QTest::newRow("gallery-like scene")
        << QString() << QStringLiteral(LUMARIN_TEST_DATA "/gallery") << QStringLiteral("main.qml");
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const QString gallery = QLibraryInfo::location(QLibraryInfo::ExamplesPath)
        + QStringLiteral("/quickcontrols2/gallery");
    if (QFileInfo::exists(gallery + QStringLiteral("/gallery"))) {
        QTest::newRow("Qt's gallery")
            << gallery + QStringLiteral("/gallery") << gallery << QStringLiteral("gallery.qml");
    }
#endif
}

void tst_LumarinKeepStateSoak::memoryStaysAcrossReloads()
{
#if defined(__SANITIZE_ADDRESS__)
    // There LeakSanitizer reports what is never freed; the quarantine hides growth.
    QSKIP("AddressSanitizer's quarantine holds freed memory: resident size says nothing here");
#endif
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, main);

    const int reloads = reloadCount();
    const int settled = reloads / 10; // what the memory is measured against
    QLumarinTestHost::Options options;
    if (!program.isEmpty()) {
        // Qt's examples are built without QML debugging.
        options.program = program;
        options.environment << QStringLiteral("LD_PRELOAD=" LUMARIN_PRELOAD);
    }
    QLumarinTestHost host;
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    client.serve(QLumarinTestClient::virtualRoot(), folder);
    client.sendRaw(QLumarinProtocol::encode<QLumarinProtocol::Subscribe>(
        client.dataStreamVersion(),
        quint32(QLumarinProtocol::KeepState | QLumarinProtocol::SceneShownReports)));
    const QUrl url
        = QUrl::fromLocalFile(QLumarinTestClient::virtualRoot() + QLatin1Char('/') + main);
    qint64 base = -1;
    qint64 tenth = -1; // what the notes compare with
    qint64 now = -1;
    for (int i = 1; i <= reloads; ++i) {
        client.sendLoad(url);
        QVERIFY2(client.waitForPacket(QLumarinProtocol::SceneShown, nullptr,
                                      LumarinTestTimeout::StartMs),
                 qPrintable(QStringLiteral("reload %1").arg(i)));
        now = residentKiB(host.processId());
        if (i == settled)
            base = now;
        if (i == 10)
            tenth = now;
    }
    QVERIFY(base > 0 && now > 0);
    qInfo("resident after load 10: %lld KiB, after load %d: %lld KiB, after load %d: %lld KiB "
          "(%+lld KiB since the 10th)",
          tenth, settled, base, reloads, now, now - tenth);
    // A leak of 20 KiB a reload would be 3.5 MiB by the 200th.
    QVERIFY2(now - base < 2048, qPrintable(QStringLiteral("grew by %1 KiB").arg(now - base)));
}

QTEST_GUILESS_MAIN(tst_LumarinKeepStateSoak)
#include "tst_lumarinkeepstatesoak.moc"
