// The watcher on real files in a temporary folder: each kind of save is reported once, naming
// only the saved file, and saves that end with a close or a rename do so without waiting for
// the debounce.
#include "qlumarinwatcher.h"

#include "qlumarinfileserver.h"

#include "lumarintestfiles.h"
#include "qlumarintestlogwriter.h"

#include <QtCore/qdir.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qsignalspy.h>
#include <QtTest/qtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Longer than any wait below: a report that comes at all did not wait for it.
const int s_neverMs = 3600 * 1000;
const int s_shortDebounceMs = 100;
const int s_reportTimeoutMs = 10000;

enum Save {
    InPlace,
    WriteAndRename,
    SlowWriteAndRename,
    DeleteAndRecreate,
    SlowDeleteAndRecreate,
    StillOpen,
    NewEntry,
    NewEntryRenamed,
    SlowBackupAndWrite
};

// An old modification time, as a file or folder that was not touched for a while has.
bool age(const QString &path)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Save)

class tst_QLumarinWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reportsEachSave_data();
    void reportsEachSave();
    void temporaryFileOutlastsAnotherSave();
    void temporaryFileServedBefore();
    void changeBeforeWatchStarts();
    void linkTargetSaved_data();
    void linkTargetSaved();
    void missingFileComesBack();
    void ageOfAReportIsItsOwn();
};

void tst_QLumarinWatcher::reportsEachSave_data()
{
    QTest::addColumn<Save>("how");
    QTest::addColumn<bool>("folderServed");
    QTest::addColumn<int>("debounceMs");
    QTest::addColumn<QStringList>("reported");

    QTest::addRow("in place") << InPlace << false << s_neverMs << QStringList { "b.qml" };
    QTest::addRow("write and rename")
        << WriteAndRename << false << s_neverMs << QStringList { "b.qml" };
    QTest::addRow("write and rename, folder listed")
        << WriteAndRename << true << s_neverMs << QStringList { ".", "b.qml" };
    // A busy machine: the temporary file is there for longer than the debounce.
    QTest::addRow("slow write and rename, folder listed")
        << SlowWriteAndRename << true << s_shortDebounceMs << QStringList { ".", "b.qml" };
    QTest::addRow("delete and re-create")
        << DeleteAndRecreate << false << s_neverMs << QStringList { "b.qml" };
    QTest::addRow("slow delete and re-create")
        << SlowDeleteAndRecreate << false << s_shortDebounceMs << QStringList { "b.qml" };
    QTest::addRow("written, still open")
        << StillOpen << false << s_shortDebounceMs << QStringList { "b.qml" };
    // The file renamed to a backup (a name the watcher does not know), then written anew, on
    // a busy machine: the backup's arrival is no new file of its own.
    QTest::addRow("slow backup by rename, then write, folder listed")
        << SlowBackupAndWrite << true << s_shortDebounceMs << QStringList { ".", "b.qml" };
    // A new file ends with its close or its rename into place, as a save does.
    QTest::addRow("new entry in a listed folder")
        << NewEntry << true << s_neverMs << QStringList { "." };
    QTest::addRow("new entry renamed into a listed folder")
        << NewEntryRenamed << true << s_neverMs << QStringList { "." };
}

void tst_QLumarinWatcher::reportsEachSave()
{
    QFETCH(Save, how);
    QFETCH(bool, folderServed);
    QFETCH(int, debounceMs);
    QFETCH(QStringList, reported);

    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    QLumarinWatcher watcher;
    watcher.setDebounceInterval(debounceMs);
    // Made before the watch starts, as files a scene had for a while are.
    const QStringList served
        = { folder + QStringLiteral("/a.qml"), folder + QStringLiteral("/b.qml"),
            folder + QStringLiteral("/c.qml") };
    for (const QString &path : served)
        QVERIFY(lumarinWriteFile(path, "Item {}\n") && age(path));
    for (const QString &path : served)
        watcher.watchFile(path);
    if (folderServed) {
        QVERIFY(age(folder));
        watcher.watchDirectory(folder, QLumarinFileStamp::of(folder));
    }
    QSignalSpy changes(&watcher, &QLumarinWatcher::changed);

    const QString saved = folder + QStringLiteral("/b.qml");
    const QByteArray contents = "Item { width: 2 }\n";
    QFile open(saved);
    switch (how) {
    case InPlace:
        QVERIFY(lumarinWriteFile(saved, contents));
        break;
    case WriteAndRename:
    case SlowWriteAndRename:
        QVERIFY(lumarinWriteFile(saved + QStringLiteral(".new"), contents));
        if (how == SlowWriteAndRename)
            QVERIFY(!changes.wait(2 * s_shortDebounceMs));
        QCOMPARE(std::rename(QFile::encodeName(saved + QStringLiteral(".new")).constData(),
                             QFile::encodeName(saved).constData()),
                 0);
        break;
    case DeleteAndRecreate:
    case SlowDeleteAndRecreate:
        QVERIFY(QFile::remove(saved));
        if (how == SlowDeleteAndRecreate)
            QVERIFY(!changes.wait(2 * s_shortDebounceMs));
        QVERIFY(lumarinWriteFile(saved, contents));
        break;
    case StillOpen:
        QVERIFY(open.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(open.write(contents), qint64(contents.size()));
        QVERIFY(open.flush());
        break;
    case NewEntry:
        QVERIFY(lumarinWriteFile(folder + QStringLiteral("/d.qml"), contents));
        break;
    case SlowBackupAndWrite:
        QCOMPARE(std::rename(QFile::encodeName(saved).constData(),
                             QFile::encodeName(saved + QStringLiteral(".bak")).constData()),
                 0);
        QVERIFY(!changes.wait(2 * s_shortDebounceMs));
        QVERIFY(lumarinWriteFile(saved, contents));
        break;
    case NewEntryRenamed: {
        QTemporaryDir elsewhere;
        const QString written = elsewhere.filePath(QStringLiteral("d.qml"));
        QVERIFY(lumarinWriteFile(written, contents));
        QCOMPARE(std::rename(QFile::encodeName(written).constData(),
                             QFile::encodeName(folder + QStringLiteral("/d.qml")).constData()),
                 0);
        break;
    }
    }

    QVERIFY(changes.wait(s_reportTimeoutMs));
    QStringList expected;
    for (const QString &name : reported)
        expected.append(QDir::cleanPath(folder + QLatin1Char('/') + name));
    QCOMPARE(changes.first().first().toStringList(), expected);
    // One save, one report.
    QVERIFY(!changes.wait(2 * s_shortDebounceMs));
    QCOMPARE(changes.size(), 1);
}

// An editor's temporary file appears in a listed folder while another served file is written
// and left open: that write's quiet reports the write alone, and the listing goes with the
// rename that ends the save, once.
void tst_QLumarinWatcher::temporaryFileOutlastsAnotherSave()
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString other = folder + QStringLiteral("/a.qml");
    const QString saved = folder + QStringLiteral("/b.qml");
    for (const QString &path : { other, saved })
        QVERIFY(lumarinWriteFile(path, "Item {}\n") && age(path));
    QVERIFY(age(folder));
    QLumarinWatcher watcher;
    watcher.setDebounceInterval(s_shortDebounceMs);
    watcher.watchFile(other);
    watcher.watchFile(saved);
    watcher.watchDirectory(folder, QLumarinFileStamp::of(folder));
    QSignalSpy changes(&watcher, &QLumarinWatcher::changed);

    QVERIFY(lumarinWriteFile(saved + QStringLiteral(".new"), "Item { width: 2 }\n"));
    QFile open(other);
    QVERIFY(open.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(open.write("Item { x: 1 }\n"), qint64(14));
    QVERIFY(open.flush());
    QVERIFY(changes.wait(s_reportTimeoutMs));
    QCOMPARE(changes.takeFirst().first().toStringList(), QStringList { other });

    QCOMPARE(std::rename(QFile::encodeName(saved + QStringLiteral(".new")).constData(),
                         QFile::encodeName(saved).constData()),
             0);
    QVERIFY(changes.wait(s_reportTimeoutMs));
    QCOMPARE(changes.takeFirst().first().toStringList(), (QStringList { folder, saved }));
    QVERIFY(!changes.wait(2 * s_shortDebounceMs));
    QVERIFY(changes.isEmpty());
}

// An editor's temporary file that was sent along with its folder's listing once is served,
// and gone after that save. The next save through it is still one report, at its rename: the
// temporary file's close does not end it.
void tst_QLumarinWatcher::temporaryFileServedBefore()
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString saved = folder + QStringLiteral("/b.qml");
    const QString temporary = saved + QStringLiteral(".new");
    for (const QString &path : { saved, temporary })
        QVERIFY(lumarinWriteFile(path, "Item {}\n") && age(path));
    QVERIFY(age(folder));
    QLumarinWatcher watcher;
    watcher.setDebounceInterval(s_shortDebounceMs);
    watcher.watchFile(saved);
    watcher.watchFile(temporary);
    watcher.watchDirectory(folder, QLumarinFileStamp::of(folder));
    QSignalSpy changes(&watcher, &QLumarinWatcher::changed);
    const auto rename = [&]() {
        return std::rename(QFile::encodeName(temporary).constData(),
                           QFile::encodeName(saved).constData())
            == 0;
    };
    QVERIFY(rename());
    QVERIFY(changes.wait(s_reportTimeoutMs));
    // The temporary file goes as deleted, with the save or once things are quiet.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isMissing(temporary), s_reportTimeoutMs);
    QVERIFY(!changes.wait(3 * s_shortDebounceMs));
    changes.clear();

    QVERIFY(lumarinWriteFile(temporary, "Item { width: 2 }\n"));
    QVERIFY(!changes.wait(s_shortDebounceMs / 2));
    QVERIFY(rename());
    QVERIFY(changes.wait(s_reportTimeoutMs));
    QCOMPARE(changes.takeFirst().first().toStringList(), (QStringList { folder, saved }));
    QVERIFY(!changes.wait(3 * s_shortDebounceMs));
    QVERIFY(changes.isEmpty());
}

void tst_QLumarinWatcher::changeBeforeWatchStarts()
{
    // A save between the read and the start of the watch produces no event the watch sees.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).canonicalPath() + QStringLiteral("/main.qml");
    QVERIFY(lumarinWriteFile(path, "Item {}\n"));
    QVERIFY(age(path));
    const QLumarinFileStamp beforeRead = QLumarinFileStamp::of(path);
    QVERIFY(lumarinWriteFile(path, "Item { x: 1 }\n"));

    QLumarinWatcher watcher;
    watcher.setDebounceInterval(s_shortDebounceMs);
    QSignalSpy changes(&watcher, &QLumarinWatcher::changed);
    watcher.watchFile(path, beforeRead);
    QVERIFY(changes.wait(s_reportTimeoutMs));
    QCOMPARE(changes.first().first().toStringList(), QStringList { path });
}

void tst_QLumarinWatcher::linkTargetSaved_data()
{
    QTest::addColumn<bool>("readStamp"); // watched as read, or from now on
    QTest::newRow("as read") << true;
    QTest::newRow("from now on") << false;
}

void tst_QLumarinWatcher::linkTargetSaved()
{
    // A served link to a file elsewhere: a save of the target is the link's change.
    QFETCH(bool, readStamp);
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString target = root + QStringLiteral("/elsewhere/Target.qml");
    const QString plain = root + QStringLiteral("/served/Plain.qml");
    const QString link = root + QStringLiteral("/served/Link.qml");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/elsewhere")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/served")));
    QVERIFY(lumarinWriteFile(target, "Item {}\n"));
    QVERIFY(lumarinWriteFile(plain, "Item {}\n"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(age(target));
    QLumarinFileServer server;
    QVERIFY(server.addRoot(root));
    const QLumarinFileServer::Answer linked = server.answer(link);
    QCOMPARE(linked.kind, QLumarinProtocol::File);
    QVERIFY(linked.throughLink);
    QVERIFY(!server.answer(plain).throughLink);

    QLumarinWatcher watcher;
    watcher.setDebounceInterval(s_shortDebounceMs);
    if (readStamp)
        watcher.watchFile(link, linked.stamp, linked.throughLink);
    else
        watcher.watchFile(link);
    QSignalSpy changes(&watcher, &QLumarinWatcher::changed);
    QVERIFY(lumarinWriteFile(target, "Item { x: 1 }\n"));
    QVERIFY(changes.wait(s_reportTimeoutMs));
    QVERIFY2(changes.first().first().toStringList().contains(link),
             qPrintable(changes.first().first().toStringList().join(QLatin1Char(' '))));
}

void tst_QLumarinWatcher::missingFileComesBack()
{
    // Deleted: reported once, when things are quiet; re-created much later: reported again.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).canonicalPath() + QStringLiteral("/main.qml");
    QVERIFY(lumarinWriteFile(path, "Item {}\n"));
    QVERIFY(age(path));
    QLumarinWatcher watcher;
    watcher.setDebounceInterval(s_shortDebounceMs);
    watcher.watchFile(path);
    QSignalSpy changes(&watcher, &QLumarinWatcher::changed);

    QVERIFY(QFile::remove(path));
    QVERIFY(changes.wait(s_reportTimeoutMs));
    QCOMPARE(changes.takeFirst().first().toStringList(), QStringList { path });
    QVERIFY(!changes.wait(3 * s_shortDebounceMs));
    // Its close after writing ends the re-creation, without waiting for the quiet.
    watcher.setDebounceInterval(s_neverMs);
    QVERIFY(lumarinWriteFile(path, "Item { x: 1 }\n"));
    QVERIFY(changes.wait(s_reportTimeoutMs));
    QCOMPARE(changes.takeFirst().first().toStringList(), QStringList { path });
}

void tst_QLumarinWatcher::ageOfAReportIsItsOwn()
{
    // A file written on and on (a log kept open) never settles; a save of another file
    // meanwhile is as old as that save, not as the log's first write.
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString log = root + QStringLiteral("/log.txt");
    const QString main = root + QStringLiteral("/main.qml");
    QVERIFY(lumarinWriteFile(log, QByteArray()));
    QVERIFY(lumarinWriteFile(main, "Item {}\n"));
    QLumarinWatcher watcher;
    watcher.setDebounceInterval(s_neverMs);
    watcher.watchFile(log);
    watcher.watchFile(main);
    QStringList reported;
    qint64 age = -1;
    connect(
        &watcher, &QLumarinWatcher::changed, this,
        [&](const QStringList &paths) {
            reported = paths;
            age = watcher.changeAge(paths + QStringList { log });
        },
        Qt::DirectConnection);
    QElapsedTimer writingFor;
    writingFor.start();
    const QLumarinTestLogWriter writer(log);
    QVERIFY(writer.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(writer.writes() >= 50, s_reportTimeoutMs);
    QVERIFY(lumarinWriteFile(main, "Item { x: 1 }\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), s_reportTimeoutMs);
    QCOMPARE(reported, QStringList { main });
    QVERIFY2(
        age >= 0 && age < writingFor.elapsed() / 2,
        qPrintable(
            QStringLiteral("%1 ms after %2 ms of writing").arg(age).arg(writingFor.elapsed())));
}

QTEST_GUILESS_MAIN(tst_QLumarinWatcher)
#include "tst_qlumarinwatcher.moc"
