/*
 * Checks a Qt file engine that serves file contents and folder listings fetched from a client
 * instead of from disk. Before each test, init() has start() build a new service and client around
 * the same small virtual folder, and cleanup() takes them down again. Some tests build the engine
 * or its handler directly. Others call enable() and then use QFile, QFileInfo and QDir as an
 * application would. The requests recorded by the client show what was answered without asking,
 * asked once or declined. Functions ending in _data supply the rows for the test of the same name.
 */
#include "fileengine/qlumarinfileengine.h"
#include "fileengine/qlumarinfileenginehandler.h"
#include "loader/qlumarinfileloader.h"
#include "qlumarinlocalclient.h"
#include "service/qlumarinserviceimpl.h"

#include <QtCore/qdir.h>
#include <QtCore/qdiriterator.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

#include <memory>

using Engine = QAbstractFileEngine;

// Enabling the service installs the file-engine hook in this very process: from then on every
// file the test (and Qt inside it) touches is offered to the hook and asked of the local client,
// which answers Error for anything outside the virtual folder, so those names fall back to the
// real file system.
class tst_QLumarinFileEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fileFlags_data();
    void fileFlags();
    void fileInfoThroughTheHook();
    void setSize_data();
    void setSize();
    void fileName_data();
    void fileName();
    void absolutePath_data();
    void absolutePath();
    void handlerNames_data();
    void handlerNames();
    void iteration();
    void threadsOpeningAtOnceReadTheirOwnFiles();
    void writesNeverReachTheCache();
    void errorAnswersReportTheLocalFileSystem();
    void timedOutFetchFallsBackWithoutRecursion();
    void noLoader();
    void setFileNameFetchesAgain();

private:
    // Replaces the current service and client, so a test can call it after init() to get another
    // timeout or another answer for unknown paths. The hook stays off until enable() is called.
    void start(int timeoutMs, QLumarinLocalClient::Unknown unknown);
    void enable() { m_service->stateChanged(QQmlDebugService::Enabled); }
    QLumarinFileLoader *loader() const { return m_service->fileLoader(); }
    // Builds an engine without going through the hook or the handler's name rules. The path serves
    // as both given name and absolute path, so it has to be absolute and clean already.
    std::unique_ptr<QLumarinFileEngine> engineFor(const QString &path)
    {
        return std::unique_ptr<QLumarinFileEngine>(new QLumarinFileEngine(path, path, loader()));
    }

    // The client is built with a raw pointer to the service. Members are destroyed in reverse
    // order, so keeping the client second lets it go first even without cleanup().
    QScopedPointer<QLumarinServiceImpl> m_service;
    QScopedPointer<QLumarinLocalClient> m_client;
};

// No such folder is expected on the real disk. Tests for missing names depend on this, because a
// name the client refuses is then looked up locally and must fail there too.
static const QString s_root = QStringLiteral("/lumarin-virtual/app");
static const QString s_file = s_root + QStringLiteral("/main.qml");
static const QString s_dir = s_root + QStringLiteral("/dir");
static const QByteArray s_contents = "import QtQuick 2.15\nItem {}\n";

void tst_QLumarinFileEngine::initTestCase()
{
    // Redirects the QStandardPaths locations to test folders, so nothing that resolves its paths
    // through them reads or writes the user's own data.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_QLumarinFileEngine::init()
{
    start(5000, QLumarinLocalClient::AnswerError);
}

void tst_QLumarinFileEngine::cleanup()
{
    // The service is null when init() runs for the first time, since start() begins with a
    // cleanup. Otherwise the disconnect is announced while service and client both still exist.
    if (m_service)
        m_service->stateChanged(QQmlDebugService::NotConnected);
    // The client goes before the service it points to.
    m_client.reset();
    m_service.reset();
}

void tst_QLumarinFileEngine::start(int timeoutMs, QLumarinLocalClient::Unknown unknown)
{
    cleanup();
    // Set before the service is constructed, so the value is in place whenever the service reads
    // it. The variable outlives the test, but the next init() puts 5000 back.
    qputenv("LUMARIN_FETCH_TIMEOUT_MS", QByteArray::number(timeoutMs));
    m_service.reset(new QLumarinServiceImpl);
    m_client.reset(new QLumarinLocalClient(m_service.data(), unknown));
    m_client->addFile(s_file, s_contents);
    // A listing holds bare names only. Each entry is also registered under its full path below,
    // because Qt's filters ask for the type of every entry and would otherwise get an error for
    // it.
    m_client->addDirectory(s_dir, { QStringLiteral("a.qml"), QStringLiteral("sub") });
    m_client->addFile(s_dir + QStringLiteral("/a.qml"), "Item {}");
    m_client->addDirectory(s_dir + QStringLiteral("/sub"), {});
}

void tst_QLumarinFileEngine::fileFlags_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    // Read-only for everyone, existing, of its type: all that a served path ever is.
    const int readable = int(Engine::ReadOwnerPerm | Engine::ReadUserPerm | Engine::ReadGroupPerm
                             | Engine::ReadOtherPerm);
    const int file = Engine::FileType;
    const int directory = Engine::DirectoryType;
    const int exists = Engine::ExistsFlag;
    // The expected values are sums, which equal a bitwise or here because the permission, type and
    // exists bits do not overlap.
    QTest::newRow("file, everything")
        << s_file << int(Engine::FileInfoAll) << readable + file + exists;
    QTest::newRow("directory, everything")
        << s_dir << int(Engine::FileInfoAll) << readable + directory + exists;
    QTest::newRow("file, types") << s_file << int(Engine::TypesMask) << file;
    QTest::newRow("directory, types") << s_dir << int(Engine::TypesMask) << directory;
    // Asking for any permission bit yields the whole read-only set: a request for owner write and
    // user execute returns the four read bits and neither of the requested ones.
    QTest::newRow("file, write permission asked")
        << s_file << int(Engine::WriteOwnerPerm | Engine::ExeUserPerm) << readable;
    // The flags group works the same way: only the local-disk flag is requested, yet the answer is
    // the exists flag.
    QTest::newRow("file, flags") << s_file << int(Engine::LocalDiskFlag) << exists;
    QTest::newRow("file, nothing") << s_file << 0 << 0;
    QTest::newRow("directory, nothing") << s_dir << 0 << 0;
}

void tst_QLumarinFileEngine::fileFlags()
{
    QFETCH(QString, path);
    QFETCH(int, requested);
    QFETCH(int, expected);
    const auto engine = engineFor(path);
    QCOMPARE(int(engine->fileFlags(Engine::FileFlags(requested))), expected);
}

void tst_QLumarinFileEngine::fileInfoThroughTheHook()
{
    enable();
    const QFileInfo file(s_file);
    QVERIFY(file.exists());
    QVERIFY(file.isFile());
    QVERIFY(file.isReadable());
    QVERIFY(!file.isWritable());
    QCOMPARE(file.size(), qint64(s_contents.size()));
    // The client knows this folder without the trailing slash, so the check passes only if the
    // slash is removed before the request is made.
    const QFileInfo dir(s_dir + QLatin1Char('/'));
    QVERIFY(dir.isDir());
    QVERIFY(!QFileInfo::exists(s_root + QStringLiteral("/missing.qml")));
    // Existence, type, permissions and size were all asked for above, yet the client saw a single
    // request for the file.
    QCOMPARE(m_client->requestCount(s_file), 1);
}

void tst_QLumarinFileEngine::setSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("expected");
    QTest::newRow("file, -1") << s_file << qint64(-1) << false;
    // 2147483648 is one more than the largest 32-bit signed int, 2147483647, and is the first size
    // refused at the upper end.
    QTest::newRow("file, 2^31") << s_file << qint64(2147483648) << false;
    QTest::newRow("file, 0") << s_file << qint64(0) << true;
    // The served contents are 28 bytes long, so this row grows the engine's copy to 100, while the
    // row before cuts it to 0.
    QTest::newRow("file, larger") << s_file << qint64(100) << true;
    QTest::newRow("directory, 0") << s_dir << qint64(0) << false;
}

void tst_QLumarinFileEngine::setSize()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(bool, expected);
    const auto engine = engineFor(path);
    // A refused call must leave the size as it was, so the old size is kept for comparison: 28 for
    // the file, 0 for the directory.
    const qint64 before = engine->size();
    QCOMPARE(engine->setSize(size), expected);
    QCOMPARE(engine->size(), expected ? size : before);
    // Only this engine's copy changed.
    QCOMPARE(engineFor(path)->size(), before);
}

void tst_QLumarinFileEngine::fileName_data()
{
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<QString>("absolutePath");
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");

    const QString abc = QStringLiteral("/a/b/c.qml");
    QTest::newRow("/a/b/c.qml default") << abc << abc << int(Engine::DefaultName) << abc;
    QTest::newRow("/a/b/c.qml base") << abc << abc << int(Engine::BaseName) << "c.qml";
    QTest::newRow("/a/b/c.qml path") << abc << abc << int(Engine::PathName) << "/a/b";
    QTest::newRow("/a/b/c.qml canonical path")
        << abc << abc << int(Engine::CanonicalPathName) << "/a/b";
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QTest::newRow("/a/b/c.qml link") << abc << abc << int(Engine::AbsoluteLinkTarget) << abc;
#else
    QTest::newRow("/a/b/c.qml link") << abc << abc << int(Engine::LinkName) << abc;
#endif
    QTest::newRow("/a/b/c.qml bundle") << abc << abc << int(Engine::BundleName) << abc;
    QTest::newRow("/c.qml path") << "/c.qml"
                                 << "/c.qml" << int(Engine::PathName) << "/";
    // The two path forms differ for a file in the root: the plain path is "/", while the canonical
    // path is everything before the last slash, which is empty but not null.
    QTest::newRow("/c.qml canonical path") << "/c.qml"
                                           << "/c.qml" << int(Engine::CanonicalPathName) << "";
    const QString relative = QStringLiteral("c.qml");
    const QString absolute = QStringLiteral("/w/c.qml");
    // The absolute path is handed to the engine ready-made, so "/w" need not be the working
    // directory. A given name without a slash has no path part, and the result is a null string
    // rather than an empty one.
    QTest::newRow("relative path") << relative << absolute << int(Engine::PathName) << QString();
    QTest::newRow("relative base") << relative << absolute << int(Engine::BaseName) << relative;
    QTest::newRow("relative absolute path")
        << relative << absolute << int(Engine::AbsolutePathName) << "/w";
    QTest::newRow("relative canonical")
        << relative << absolute << int(Engine::CanonicalName) << absolute;
    QTest::newRow("relative absolute name: the given name")
        << relative << absolute << int(Engine::AbsoluteName) << relative;
    // With no slash in the absolute path there is nothing to cut off, and the whole name comes
    // back.
    QTest::newRow("no slash canonical path")
        << relative << relative << int(Engine::CanonicalPathName) << relative;
    QTest::newRow("resource base") << ":/qml/main.qml"
                                   << ":/qml/main.qml" << int(Engine::BaseName) << "main.qml";
}

void tst_QLumarinFileEngine::fileName()
{
    QFETCH(QString, givenName);
    QFETCH(QString, absolutePath);
    QFETCH(int, which);
    QFETCH(QString, expected);
    // The names in the rows are not registered with the client. This setting makes it answer them
    // with a file, so the engine reports FileObtained and not a local fallback.
    m_client->setUnknown(QLumarinLocalClient::AnswerWithName);
    QLumarinFileEngine engine(givenName, absolutePath, loader());
    QCOMPARE(int(engine.outcome()), int(QLumarinFileLoader::FileObtained));
    const QString name = engine.fileName(Engine::FileName(which));
    QCOMPARE(name, expected);
    // QString treats null and empty as equal, so the comparison above cannot tell "" from
    // QString(). The rows rely on that difference.
    QCOMPARE(name.isNull(), expected.isNull());
}

void tst_QLumarinFileEngine::absolutePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("relative");
    // A name counts as absolute when it starts with "/" or ":/". In the second list ":a" and "~/x"
    // are therefore relative, as is the empty name.
    for (const char *name :
         { "/", "//", "/a", "/a/", "/a//b", "/a/./b", "/a/../b", "/a/.", "/a/..", "/.", "/..",
           "/a/.b", "/a/..b", "/a/...", "/a/b.qml", "/a.", ":/", ":/a//b", ":/a/../b" })
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    for (const char *name : { "", "a", "./a", "a/../../b", "a//b/", ":a", "~/x" })
        QTest::addRow("relative %s", name) << QString::fromLatin1(name) << true;
}

// The absolute form is always what QDir::cleanPath makes of the name.
void tst_QLumarinFileEngine::absolutePath()
{
    QFETCH(QString, name);
    QFETCH(bool, relative);
    QCOMPARE(isRelativeName(name), relative);
    // Relative names are joined to the working directory before cleaning. With /w as that
    // directory, "a/../../b" becomes "/w/a/../../b" and then "/b".
    const QString expected = isRelativeName(name)
        ? QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + name)
        : QDir::cleanPath(name);
    QCOMPARE(toAbsolutePath(name), expected);
}

void tst_QLumarinFileEngine::handlerNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("givenName"); // null: declined
    QTest::addColumn<QString>("absolutePath");

    // A default-constructed QString is null, which is how handlerNames() recognises a row that
    // must be declined. An empty literal would not do, as it is not null.
    const QString declined;
    const QString cwd = QDir::currentPath();
    QTest::newRow("root") << "/" << declined << declined;
    QTest::newRow("empty") << "" << declined << declined;
    QTest::newRow("colon") << ":" << declined << declined;
    QTest::newRow("double slash") << "//" << declined << declined;
    QTest::newRow(".qmlc") << "main.qmlc" << declined << declined;
    QTest::newRow(".jsc") << "/x/lib.jsc" << declined << declined;
    // The suffix test is case-sensitive, so .JSC is served although .jsc is declined. The next row
    // shows that the suffix must also end the name.
    QTest::newRow(".JSC") << "/x/lib.JSC"
                          << "/x/lib.JSC"
                          << "/x/lib.JSC";
    QTest::newRow(".qmlcx") << "/x/main.qmlcx"
                            << "/x/main.qmlcx"
                            << "/x/main.qmlcx";
    QTest::newRow("trailing slash") << "/a/dir/"
                                    << "/a/dir"
                                    << "/a/dir";
    QTest::newRow("trailing slashes") << "/a/dir///"
                                      << "/a/dir"
                                      << "/a/dir";
    QTest::newRow("relative") << "main.qml"
                              << "main.qml" << cwd + "/main.qml";
    // Only the absolute path is cleaned. The given name keeps its dots, and fileName() later
    // reports it in that form.
    QTest::newRow("relative with dots") << "./x/../main.qml"
                                        << "./x/../main.qml" << cwd + "/main.qml";
    QTest::newRow("unclean absolute") << "/a//b/./c"
                                      << "/a//b/./c"
                                      << "/a/b/c";
    QTest::newRow("resource") << ":/qml/main.qml"
                              << ":/qml/main.qml"
                              << ":/qml/main.qml";
    // The handler passes resource names on untouched, although toAbsolutePath() would clean this
    // one to ":/b".
    QTest::newRow("resource keeps dots") << ":/a/../b"
                                         << ":/a/../b"
                                         << ":/a/../b";
    // isRelativeName() calls such a name relative, but the handler does not join it to the working
    // directory.
    QTest::newRow("resource without slash") << ":other"
                                            << ":other"
                                            << ":other";
    QTest::newRow("default exclusion") << "/etc/hosts" << declined << declined;
    QTest::newRow("Qt's resources")
        << ":/qt-project.org/imports/QtQml/qmldir" << declined << declined;
}

void tst_QLumarinFileEngine::handlerNames()
{
    QFETCH(QString, name);
    QFETCH(QString, givenName);
    QFETCH(QString, absolutePath);
    m_client->setUnknown(QLumarinLocalClient::AnswerWithName);
    QLumarinFileEngineHandler handler(loader());
    std::unique_ptr<QAbstractFileEngine> engine(handler.create(name));
    if (givenName.isNull()) {
        QVERIFY(!engine);
        // Declined names are turned down before any fetch, so the client must not have seen a
        // request.
        QCOMPARE(m_client->requests(), QStringList());
        return;
    }
    auto *ours = dynamic_cast<QLumarinFileEngine *>(engine.get());
    QVERIFY(ours);
    QCOMPARE(ours->fileName(Engine::DefaultName), givenName);
    QCOMPARE(ours->fileName(Engine::CanonicalName), absolutePath);
    // Creating the engine makes exactly one request, and it carries the absolute path rather than
    // the name as given.
    QCOMPARE(m_client->requests(), QStringList { absolutePath });
}

void tst_QLumarinFileEngine::iteration()
{
    enable();
    QStringList paths;
    QDirIterator it(s_dir);
    while (it.hasNext())
        paths << it.next();
    QCOMPARE(paths, QStringList({ s_dir + "/a.qml", s_dir + "/sub" }));
    // Qt's filters work on top of the listing.
    QCOMPARE(QDir(s_dir).entryList(QDir::Files), QStringList { "a.qml" });
    QCOMPARE(QDir(s_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { "sub" });

    const auto engine = engineFor(s_dir);
    // The caller owns the returned iterator. It starts in front of the first entry, so there is no
    // current name until next() has been called.
    std::unique_ptr<Engine::Iterator> iterator(engine->beginEntryList(QDir::NoFilter, {}));
    QVERIFY(iterator->currentFileName().isNull());
    // Qt's directory iterator gives the iterator its folder; alone it yields the bare names.
    QCOMPARE(iterator->next(), QStringLiteral("a.qml"));
    QCOMPARE(iterator->currentFileName(), QStringLiteral("a.qml"));
    QCOMPARE(iterator->next(), QStringLiteral("sub"));
    QVERIFY(!iterator->hasNext());
    // Stepping past the end returns a null name and leaves the iterator on the last entry, so
    // currentFileName() still gives "sub".
    QVERIFY(iterator->next().isNull());
    QCOMPARE(iterator->currentFileName(), QStringLiteral("sub"));
    QVERIFY(!engine->endEntryList());

    const auto file = engineFor(s_file);
    // A file yields an iterator without entries, not a null pointer, so callers can use the result
    // unchecked.
    std::unique_ptr<Engine::Iterator> nothing(file->beginEntryList(QDir::NoFilter, {}));
    QVERIFY(!nothing->hasNext());
}

// Every open overlaps the others: the client answers only once all of them wait, newest first.
void tst_QLumarinFileEngine::threadsOpeningAtOnceReadTheirOwnFiles()
{
    const int count = 8;
    // Each file holds a different number, "3333" for the fourth, so a reply delivered to the wrong
    // thread shows up as wrong contents.
    for (int i = 0; i < count; ++i)
        m_client->addFile(s_root + QStringLiteral("/t%1.js").arg(i), QByteArray::number(i * 1111));
    // Must match the number of threads started below, since replies are held back until that many
    // requests are waiting.
    m_client->holdUntil(count);
    enable();

    QByteArray read[count];
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < count; ++i) {
        // The index is captured by value because the loop goes on changing it. The array is shared
        // by reference, but each thread writes only its own element.
        threads.emplace_back(QThread::create([i, &read] {
            QFile file(s_root + QStringLiteral("/t%1.js").arg(i));
            if (file.open(QIODevice::ReadOnly))
                read[i] = file.readAll();
        }));
        threads.back()->start();
    }
    for (int i = 0; i < count; ++i) {
        // The main thread reads an element only after its thread has finished, so no lock is
        // needed. Ten seconds is longer than the 5000 ms fetch timeout set by init().
        QVERIFY(threads[i]->wait(10000));
        QCOMPARE(read[i], QByteArray::number(i * 1111));
    }
}

void tst_QLumarinFileEngine::writesNeverReachTheCache()
{
    enable();
    QFile writer(s_file);
    QVERIFY(writer.open(QIODevice::ReadWrite));
    // Overwrites the first seven bytes, "import ", in this engine's own copy. The writer stays
    // open while the second file is read, so both states exist side by side.
    QCOMPARE(writer.write("changed"), qint64(7));
    QVERIFY(writer.seek(0));
    QVERIFY(writer.readAll().startsWith("changed"));

    QFile reader(s_file);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QCOMPARE(reader.readAll(), s_contents);

    QVERIFY(!QFile::remove(s_file));
    QVERIFY(!QFile::rename(s_file, s_root + "/renamed.qml"));
    QVERIFY(!QDir(s_dir).mkdir("new"));
    QVERIFY(QFileInfo::exists(s_file));
    // The writer, the reader and the failed changes together cost one request.
    QCOMPARE(m_client->requestCount(s_file), 1);
}

void tst_QLumarinFileEngine::errorAnswersReportTheLocalFileSystem()
{
    QTemporaryDir temporary;
    // The file is written before enable(), so creating it does not involve the hook. The inner
    // scope closes it, which flushes the bytes to disk.
    const QString local = temporary.filePath("local.txt");
    {
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local bytes");
    }
    enable();
    QFile file(local);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("local bytes"));
    QVERIFY(QFileInfo(local).isFile());
    QVERIFY(!QFileInfo::exists(s_root + "/nowhere.qml"));
    // Refused paths are excluded: asked for once.
    QCOMPARE(m_client->requestCount(local), 1);
    QVERIFY(loader()->isExcluded(local));
}

// A fetch that times out opens the app's own file. Its fallback must not come back through the
// hook: the client counts as gone by then, so a second interception would recurse endlessly.
void tst_QLumarinFileEngine::timedOutFetchFallsBackWithoutRecursion()
{
    QTemporaryDir temporary;
    const QString local = temporary.filePath("local.txt");
    {
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local bytes");
    }
    // Replaces the pair from init() with a client that does not answer and a timeout of 100 ms, so
    // the test need not wait five seconds.
    start(100, QLumarinLocalClient::StaySilent);
    enable();
    QFile file(local);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("local bytes"));
    QCOMPARE(m_client->requests(), QStringList { local });
    // Unlike an error answer, a timeout does not exclude the path.
    QVERIFY(!loader()->isExcluded(local));
}

void tst_QLumarinFileEngine::noLoader()
{
    QTemporaryDir temporary;
    const QString local = temporary.filePath("local.txt");
    {
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    // A second service, separate from m_service, which is destroyed while the handler made from
    // its loader lives on.
    QScopedPointer<QLumarinServiceImpl> gone(new QLumarinServiceImpl);
    QLumarinFileEngineHandler handler(gone->fileLoader());
    gone.reset();
    // The hook declines, so Qt's own engine answers.
    QVERIFY(!handler.create(local));
    QCOMPARE(QFileInfo(local).size(), qint64(5));

    // An engine whose guarded loader reads null is Qt's own engine for the name.
    QLumarinFileEngine engine(local, local, nullptr);
    QCOMPARE(int(engine.outcome()), int(QLumarinFileLoader::NotProvided));
    QVERIFY(engine.fileFlags(Engine::ExistsFlag) & Engine::ExistsFlag);
    QCOMPARE(engine.size(), qint64(5));
    // As QFile opens its engine.
    QVERIFY(engine.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // The buffer is zeroed and three bytes larger than the file, so the five bytes read are
    // followed by a terminator and can be turned into a QByteArray without a length.
    char bytes[8] = {};
    QCOMPARE(engine.read(bytes, sizeof bytes), qint64(5));
    QCOMPARE(QByteArray(bytes), QByteArray("12345"));
}

void tst_QLumarinFileEngine::setFileNameFetchesAgain()
{
    const auto engine = engineFor(s_file);
    QVERIFY(engine->open(QIODevice::ReadOnly));
    // Renames an engine that is already open as a file. The given name keeps its slash, while the
    // request counted below went out for the folder without it.
    engine->setFileName(s_dir + QLatin1Char('/'));
    QCOMPARE(int(engine->outcome()), int(QLumarinFileLoader::DirectoryObtained));
    QCOMPARE(engine->fileName(Engine::DefaultName), s_dir + QLatin1Char('/'));
    QCOMPARE(engine->size(), qint64(0));
    QVERIFY(!engine->open(QIODevice::ReadOnly));
    QCOMPARE(m_client->requestCount(s_dir), 1);
}

QTEST_MAIN(tst_QLumarinFileEngine)

#include "tst_qlumarinfileengine.moc"
