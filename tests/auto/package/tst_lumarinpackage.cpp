/*
 * Builds the Debian package with CPack, unpacks it with dpkg-deb without installing it, then
 * checks its list of files and runs its programs from the unpacked tree. initTestCase() does the
 * building and fills m_root and m_contents, which the tests after it only read. One test compares
 * the list; the other two start the packaged host and the packaged client with Qt's plugin path
 * pointed into the same tree.
 */
#include "lumarintestharness.h"

#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qprocess.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

// The .deb that `cpack` makes of this build, unpacked into a folder that stands for a fresh
// machine's root.
class tst_LumarinPackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installsInPlace();
    void packagedHostLoadsPackagedPlugin();
    void packagedClientRunsPackagedExample();

private:
    // Runs a tool to its end, blocking for up to two minutes; true only for a normal exit with
    // code 0.
    bool run(const QString &program, const QStringList &arguments);
    QTemporaryDir m_work;
    QString m_root;
    // Paths as they would be on the installed machine: absolute, with m_root cut off the front.
    QStringList m_contents;
};

bool tst_LumarinPackage::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    // waitForFinished() is also false when the program could not be started. The exit status comes
    // before the code because a crashed process has no meaningful exit code.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:\n"
                             << QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

void tst_LumarinPackage::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(run(QStringLiteral(LUMARIN_CPACK),
                { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                  QStringLiteral(LUMARIN_CPACK_CONFIG), QStringLiteral("-B"), m_work.path() }));
    // m_work was empty before cpack ran, so exactly one package is expected; the count also guards
    // debs.first() below.
    const QStringList debs
        = QDir(m_work.path()).entryList({ QStringLiteral("*.deb") }, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_root = m_work.filePath(QStringLiteral("root"));
    QVERIFY(run(QStringLiteral("dpkg-deb"),
                { QStringLiteral("-x"), m_work.filePath(debs.first()), m_root }));
    QDirIterator it(m_root, QDir::Files, QDirIterator::Subdirectories);
    // With m_root "/tmp/x/root", the file "/tmp/x/root/usr/bin/lumarin" is kept as
    // "/usr/bin/lumarin".
    while (it.hasNext())
        m_contents.append(it.next().mid(m_root.size()));
}

void tst_LumarinPackage::installsInPlace()
{
    const QStringList expected {
        QStringLiteral(LUMARIN_PACKAGED_PLUGIN_DIR "/libqmldbg_lumarin.so"),
        QStringLiteral("/usr/bin/lumarin" LUMARIN_QT_SUFFIX),
        QStringLiteral("/usr/bin/lumarin-host" LUMARIN_QT_SUFFIX),
        QStringLiteral("/usr/share/lumarin" LUMARIN_QT_SUFFIX "/examples/gallery/main.qml"),
        QStringLiteral("/usr/lib/lumarin" LUMARIN_QT_SUFFIX "/liblumarinpreload.so"),
    };
    for (const QString &file : expected)
        QVERIFY2(m_contents.contains(file),
                 qPrintable(file + QLatin1String(" missing from:\n")
                            + m_contents.join(QLatin1Char('\n'))));
    // Nothing of the build's tests or static libraries.
    for (const QString &file : qAsConst(m_contents))
        QVERIFY2(!file.contains(QLatin1String("tst_")) && !file.endsWith(QLatin1String(".a")),
                 qPrintable(file));
}

// The packaged plugin, found only in the package's qmltooling folder, serves the packaged host.
void tst_LumarinPackage::packagedHostLoadsPackagedPlugin()
{
    QLumarinTestHost host;
    QLumarinTestHost::Options options;
    options.program = m_root + QLatin1String("/usr/bin/lumarin-host" LUMARIN_QT_SUFFIX);
    // Qt looks for plugins in subfolders named after their type, so the path has to name the
    // parent of the plugin's folder.
    options.environment = QStringList { QLatin1String("QT_PLUGIN_PATH=") + m_root
                                        + QLatin1String(LUMARIN_PACKAGED_PLUGIN_DIR "/..") };
    QLumarinTestClient client;
    QVERIFY(lumarinStartConnected(host, client, options));
    // A single byte of value 10 is no valid command. The error that names it can come only from a
    // plugin that was loaded and reads the connection.
    client.sendRaw(QByteArray(1, char(10)));
    QLumarinTestClient::Packet packet;
    QVERIFY(client.waitForPacket(QLumarinProtocol::Error, &packet));
    QCOMPARE(packet.text, QStringLiteral("Invalid command: 10"));
}

// The README's example as a user runs it from the installed package.
void tst_LumarinPackage::packagedClientRunsPackagedExample()
{
    QLumarinTestClientProcess client;
    client.setProgram(m_root + QLatin1String("/usr/bin/lumarin" LUMARIN_QT_SUFFIX));
    QVERIFY(client.start({ QStringLiteral("run"), QStringLiteral("--once"),
                           m_root
                               + QLatin1String("/usr/share/lumarin" LUMARIN_QT_SUFFIX
                                               "/examples/gallery/main.qml") },
                         { QLatin1String("QT_PLUGIN_PATH=") + m_root
                           + QLatin1String(LUMARIN_PACKAGED_PLUGIN_DIR "/..") }));
    // With --once the client ends by itself, so no "q" is sent; the wait covers the start of the
    // app too.
    QVERIFY(client.waitForFinished(LumarinTestTimeout::StartMs));
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(client.standardOutput().contains(QLatin1String("rendered")));
}

// The test process opens no window itself, so it needs no QGuiApplication.
QTEST_GUILESS_MAIN(tst_LumarinPackage)

#include "tst_lumarinpackage.moc"
