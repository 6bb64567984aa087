/*
 * Writes small byte strings as screenshots into a temporary folder and checks what is on disk and
 * which error text comes back, where an empty text means success. The names for new pictures are
 * checked with a fixed time, so that they can be spelled out.
 */
#include "qlumarinscreenshotwriter.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

class tst_QLumarinScreenshotWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void write();
    void pathIn();
};

// The bytes land whole, over an older picture too; a folder that is not there is named.
void tst_QLumarinScreenshotWriter::write()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.png"));
    QCOMPARE(QLumarinScreenshotWriter::write(file, QByteArray("first")), QString());
    // Four bytes over five: a leftover of the longer first contents would show in the comparison
    // below.
    QCOMPARE(QLumarinScreenshotWriter::write(file, QByteArray("\x89PNG")), QString());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("\x89PNG"));
    // Nothing else may stay in the folder, such as a temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("a.png") });

    const QString missing = dir.filePath(QStringLiteral("no/such/b.png"));
    const QString error = QLumarinScreenshotWriter::write(missing, QByteArray("x"));
    QVERIFY2(error.startsWith(QStringLiteral("cannot write ") + missing), qPrintable(error));
    QCOMPARE(QLumarinScreenshotWriter::write(QString(), QByteArray("x")),
             QStringLiteral("no file named for the screenshot"));
}

// Two pictures in the same second get two names.
void tst_QLumarinScreenshotWriter::pathIn()
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2027, 1, 2), QTime(16, 15, 0));
    const QString first = QLumarinScreenshotWriter::pathIn(dir.path(), when);
    QCOMPARE(first, dir.filePath(QStringLiteral("lumarin-20270102-161500.png")));
    // The file must exist before the second call, which gets the ending -2 because the name is
    // taken.
    QVERIFY(QLumarinScreenshotWriter::write(first, QByteArray("x")).isEmpty());
    QCOMPARE(QLumarinScreenshotWriter::pathIn(dir.path(), when),
             dir.filePath(QStringLiteral("lumarin-20270102-161500-2.png")));
}

QTEST_GUILESS_MAIN(tst_QLumarinScreenshotWriter)

#include "tst_qlumarinscreenshotwriter.moc"
