// Faults of the client's serving in-process, where they need exact timing or numbers that an
// end-to-end run cannot set up: a link swapped while it is served, and more files to watch
// than the system's change notification grants.
#include "qlumarinfileserver.h"
#include "qlumarinwatcher.h"

#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace { } // namespace

class tst_QLumarinServingFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkSwappedWhileServed_data();
    void linkSwappedWhileServed();
    void moreFilesThanTheWatchLimit();
};

void tst_QLumarinServingFaults::linkSwappedWhileServed_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

// A link inside the root flips between a target inside and one outside, as fast as the
// system renames, while the server answers for it: whatever moment the flip comes, no answer
// holds anything of the outside target.
void tst_QLumarinServingFaults::linkSwappedWhileServed()
{
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString root = base + QStringLiteral("/root");
    const QString inside
        = root + (folder ? QStringLiteral("/inside") : QStringLiteral("/inside.txt"));
    const QString outside
        = base + (folder ? QStringLiteral("/outside") : QStringLiteral("/outside.txt"));
    if (folder) {
        QVERIFY(lumarinWriteFile(inside + QStringLiteral("/good"), "good"));
        QVERIFY(lumarinWriteFile(outside + QStringLiteral("/secret"), "secret"));
    } else {
        QVERIFY(lumarinWriteFile(inside, "good"));
        QVERIFY(lumarinWriteFile(outside, "secret"));
    }
    const QString link = root + QStringLiteral("/link");
    QVERIFY(QFile::link(inside, link));
    QVERIFY(QFile::link(inside, root + QStringLiteral("/to-inside")));
    QVERIFY(QFile::link(outside, root + QStringLiteral("/to-outside")));
    QLumarinFileServer server;
    QVERIFY(server.addRoot(root));

    // Two prepared links renamed over the served one in turn: each rename is atomic.
    std::atomic<bool> stop { false };
    std::thread swapper([&] {
        const QByteArray target = QFile::encodeName(link);
        const QByteArray toInside = QFile::encodeName(root + QStringLiteral("/to-inside"));
        const QByteArray toOutside = QFile::encodeName(root + QStringLiteral("/to-outside"));
        const QByteArray spare = QFile::encodeName(root + QStringLiteral("/spare"));
        bool out = false;
        while (!stop.load()) {
            // Keep both prepared links: copy one by linking its target anew, then rename.
            const QByteArray &from = out ? toInside : toOutside;
            char buffer[4096];
            const ssize_t length = ::readlink(from.constData(), buffer, sizeof buffer - 1);
            if (length <= 0)
                continue;
            buffer[length] = 0;
            ::unlink(spare.constData());
            if (::symlink(buffer, spare.constData()) == 0)
                ::rename(spare.constData(), target.constData());
            out = !out;
        }
    });
    int served = 0;
    int leaked = 0;
    for (int i = 0; i < 20000; ++i) {
        const QLumarinFileServer::Answer answer = server.answer(link);
        if (answer.kind == QLumarinProtocol::Error)
            continue;
        ++served;
        if (answer.contents.contains("secret") || answer.entries.contains(QStringLiteral("secret")))
            ++leaked;
    }
    stop = true;
    swapper.join();
    QCOMPARE(leaked, 0);
    QVERIFY(served > 0); // the link was inside at times, and then it was served
}

// Beyond its share of the system's change notification the watcher says so once, and still
// reports a save to a file it could not have the system watch.
void tst_QLumarinServingFaults::moreFilesThanTheWatchLimit()
{
    QTemporaryDir dir;
    QLumarinWatcher watcher;
    watcher.setNotificationLimit(8);
    QSignalSpy limit(&watcher, &QLumarinWatcher::limitReached);
    QSignalSpy changed(&watcher, &QLumarinWatcher::changed);
    // One watch a folder: the files of the folders beyond the first eight are looked at.
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        files << dir.filePath(QStringLiteral("d%1/f%2.qml").arg(i % 20).arg(i));
        QVERIFY(lumarinWriteFile(files.last(), "import QtQuick 2.0\nItem {}\n"));
    }
    for (const QString &file : qAsConst(files))
        watcher.watchFile(file);
    QCOMPARE(watcher.watchedCount(), 40);
    QCOMPARE(limit.count(), 1);
    QVERIFY2(limit.first().first().toString().contains(QLatin1String("max_user_watches")),
             qPrintable(limit.first().first().toString()));
    QCOMPARE(watcher.polledCount(), 40 - 2 * 8);

    // Saved in place, as some editors do: only a watch on the file itself, or a look at it,
    // can tell.
    QFile last(files.last());
    QVERIFY(last.open(QIODevice::ReadWrite));
    QVERIFY(last.seek(0));
    QVERIFY(last.write("import QtQuick 2.1") > 0);
    last.close();
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 10000);
    QCOMPARE(changed.first().first().toStringList(), QStringList { files.last() });
    QCOMPARE(limit.count(), 1);
}

QTEST_GUILESS_MAIN(tst_QLumarinServingFaults)

#include "tst_qlumarinservingfaults.moc"
