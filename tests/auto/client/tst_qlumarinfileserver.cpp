// What the client answers for each path an app may ask for: File and Directory inside the
// roots, the next name toward the roots above them, Error for everything else.
#include "qlumarinfileserver.h"

#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

#include <sys/stat.h>

// The fixture tree and m_server are made once in initTestCase and shared by answer and
// fileLimitAndLinks, which only ask. missingRoot and pushablePaths need other roots, so each makes
// a server of its own and leaves m_server as the other tests expect it.
class tst_QLumarinFileServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answer_data();
    void answer();
    void fileLimitAndLinks_data();
    void fileLimitAndLinks();
    void missingRoot();
    void pushablePaths();

private:
    // A failing QVERIFY returns from this helper only: the test is marked failed, yet the calling
    // function goes on with its next line.
    void write(const QString &relative, const QByteArray &contents);
    // Joins without cleaning, so dot dot, a double slash or a trailing slash in a row reaches the
    // server just as written.
    QString path(const QString &relative) const { return m_base + QLatin1Char('/') + relative; }

    QTemporaryDir m_dir;
    QString m_base; // canonical
    QLumarinFileServer m_server;
};

void tst_QLumarinFileServer::write(const QString &relative, const QByteArray &contents)
{
    QVERIFY(lumarinWriteFile(path(relative), contents));
}

void tst_QLumarinFileServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The temporary folder's own path may run through a link, as /tmp does on macOS. Resolving it
    // first leaves the fixture's links as the only ones in a request, on which the rows expecting
    // throughLink to be false depend.
    m_base = QFileInfo(m_dir.path()).canonicalFilePath();
    write(QStringLiteral("project/main.qml"), "Item {}");
    write(QStringLiteral("project/sub/Part.qml"), "Rectangle {}");
    write(QStringLiteral("project/sub/deeper/logic.js"), "var x = 1;");
    write(QStringLiteral("outside/secret.txt"), "secret");
    write(QStringLiteral("project-twin/decoy.qml"), "Item {}");
    write(QStringLiteral("shared/lib/Lib.qml"), "Item {}");
    // The target exists and is readable, so a refusal of this link comes from where it leads and
    // not from a broken link.
    QVERIFY(QFile::link(path(QStringLiteral("outside/secret.txt")),
                        path(QStringLiteral("project/link-out.qml"))));
    QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("project/dir-out"))));
    // A relative target is resolved from the folder holding the link, so this one leads to
    // project/main.qml, inside the root.
    QVERIFY(QFile::link(QStringLiteral("main.qml"), path(QStringLiteral("project/link-in.qml"))));
    // Opening a pipe for reading waits for a writer, and none ever comes here: a server that
    // simply opened it would hang the test instead of failing it.
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("project/pipe"))).constData(), 0600),
             0);

    // The roots lie at different depths: project directly in the base, lib one folder further
    // down. That makes shared a folder above a root without being served itself.
    QVERIFY(m_server.addRoot(path(QStringLiteral("project"))));
    QVERIFY(m_server.addRoot(path(QStringLiteral("shared/lib"))));
}

void tst_QLumarinFileServer::answer_data()
{
    QTest::addColumn<QString>("request"); // relative to the fixture; "=" marks a literal path
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("entries");

    // Held as int because QTest requires the type streamed into a row to be that of its column.
    const int file = QLumarinProtocol::File;
    const int directory = QLumarinProtocol::Directory;
    const int error = QLumarinProtocol::Error;

    QTest::addRow("main file") << "project/main.qml" << file << QByteArray("Item {}")
                               << QStringList();
    QTest::addRow("nested file") << "project/sub/deeper/logic.js" << file
                                 << QByteArray("var x = 1;") << QStringList();
    QTest::addRow("second root") << "shared/lib/Lib.qml" << file << QByteArray("Item {}")
                                 << QStringList();
    QTest::addRow("link inside") << "project/link-in.qml" << file << QByteArray("Item {}")
                                 << QStringList();
    // A listing gives the names as they are in the folder, even the links leading outside and the
    // pipe, though asking for one of those is refused in the rows further down.
    QTest::addRow("root folder") << "project" << directory << QByteArray()
                                 << QStringList { "dir-out",  "link-in.qml", "link-out.qml",
                                                  "main.qml", "pipe",        "sub" };
    // Names come in an order with upper case before lower, so Part.qml precedes deeper.
    QTest::addRow("folder") << "project/sub" << directory << QByteArray()
                            << QStringList { "Part.qml", "deeper" };
    // The base also holds outside and project-twin. Neither leads to a root, so the answer must
    // not give them away.
    QTest::addRow("above both roots")
        << "" << directory << QByteArray() << QStringList { "project", "shared" };
    QTest::addRow("above one root")
        << "shared" << directory << QByteArray() << QStringList { "lib" };

    QTest::addRow("outside file") << "outside/secret.txt" << error << QByteArray() << QStringList();
    QTest::addRow("outside folder") << "outside" << error << QByteArray() << QStringList();
    // The path begins with the characters of the root project, so a comparison of bare strings
    // without a separator after the root would let it through.
    QTest::addRow("name sharing the root's prefix")
        << "project-twin/decoy.qml" << error << QByteArray() << QStringList();
    // Its folder shared is answered with a listing, but that listing covers just the way to the
    // root: another name in it is an error.
    QTest::addRow("sibling of a root")
        << "shared/other.qml" << error << QByteArray() << QStringList();
    QTest::addRow("dot dot out") << "project/../outside/secret.txt" << error << QByteArray()
                                 << QStringList();
    // Cleaned, this would name the served project/main.qml. It is refused all the same: a path has
    // to arrive in its plain form, as the rows for dot, double slash and trailing slash also hold.
    QTest::addRow("dot dot in") << "project/sub/../main.qml" << error << QByteArray()
                                << QStringList();
    QTest::addRow("dot") << "project/./main.qml" << error << QByteArray() << QStringList();
    QTest::addRow("double slash") << "project//main.qml" << error << QByteArray() << QStringList();
    QTest::addRow("trailing slash") << "project/sub/" << error << QByteArray() << QStringList();
    QTest::addRow("link to an outside file")
        << "project/link-out.qml" << error << QByteArray() << QStringList();
    QTest::addRow("link to an outside folder")
        << "project/dir-out" << error << QByteArray() << QStringList();
    // The last name is an ordinary file; the link is a folder in the middle of the path, so
    // looking at the last part alone would miss it.
    QTest::addRow("through a link to an outside folder")
        << "project/dir-out/secret.txt" << error << QByteArray() << QStringList();
    QTest::addRow("missing file") << "project/nope.qml" << error << QByteArray() << QStringList();
    QTest::addRow("pipe") << "project/pipe" << error << QByteArray() << QStringList();
    QTest::addRow("relative") << "=main.qml" << error << QByteArray() << QStringList();
    QTest::addRow("resource") << "=:/qml/main.qml" << error << QByteArray() << QStringList();
    QTest::addRow("system file") << "=/etc/passwd" << error << QByteArray() << QStringList();
}

void tst_QLumarinFileServer::answer()
{
    QFETCH(QString, request);
    QFETCH(int, kind);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, entries);

    // An "=" is cut off and the rest sent as it stands: "=main.qml" asks for "main.qml". An empty
    // request becomes the base itself, since path() would add a slash and turn it into a refused
    // trailing slash.
    const QString requested = request.startsWith(QLatin1Char('='))
        ? request.mid(1)
        : (request.isEmpty() ? m_base : path(request));

    const QLumarinFileServer::Answer answer = m_server.answer(requested);
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.contents, contents);
    QCOMPARE(answer.entries, entries);
    // A reason is given exactly when the answer is an error.
    QCOMPARE(answer.reason.isEmpty(), kind != QLumarinProtocol::Error);
}

void tst_QLumarinFileServer::fileLimitAndLinks_data()
{
    QTest::addColumn<QString>("request"); // relative to the fixture
    QTest::addColumn<qint64>("fileLimit");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("throughLink");

    const int file = QLumarinProtocol::File;
    const int error = QLumarinProtocol::Error;
    QTest::addRow("no limit") << "project/main.qml" << qint64(-1) << file << false;
    // "Item {}" is seven bytes, so a limit of 7 still serves it and 6 refuses it: the limit itself
    // is allowed.
    QTest::addRow("a file at the limit") << "project/main.qml" << qint64(7) << file << false;
    QTest::addRow("a file over it") << "project/main.qml" << qint64(6) << error << true;
    // With a limit given a folder is refused however large the limit is; without one, answer()
    // gets the listing of this same folder.
    QTest::addRow("a folder, with a limit") << "project/sub" << qint64(1000) << error << true;
    QTest::addRow("a link inside") << "project/link-in.qml" << qint64(-1) << file << true;
}

void tst_QLumarinFileServer::fileLimitAndLinks()
{
    QFETCH(QString, request);
    QFETCH(qint64, fileLimit);
    QFETCH(int, kind);
    QFETCH(bool, throughLink);

    const QLumarinFileServer::Answer answer = m_server.answer(path(request), fileLimit);
    QCOMPARE(int(answer.kind), kind);
    // Works as a check for File because the files asked for here are not empty.
    QCOMPARE(answer.contents.isEmpty(), kind != QLumarinProtocol::File);
    // A refusal tells nothing of links: taken as possibly through one.
    QCOMPARE(answer.throughLink, throughLink);
}

void tst_QLumarinFileServer::missingRoot()
{
    QLumarinFileServer server;
    QString message;
    QVERIFY(!server.addRoot(path(QStringLiteral("nowhere")), &message));
    QCOMPARE(message, path(QStringLiteral("nowhere")) + QStringLiteral(": no such folder"));
    // The path exists but is a file, and a root must be a folder.
    QVERIFY(!server.addRoot(path(QStringLiteral("project/main.qml")), &message));
    QVERIFY(server.roots().isEmpty());
}

void tst_QLumarinFileServer::pushablePaths()
{
    // One entry for each reason to be left out, judged against the limit of 100 passed below:
    // big.png has 200 bytes, .git and build are skipped with their small files, and leak.txt links
    // outside the root. main.qml and ui/Button.qml remain.
    write(QStringLiteral("push/main.qml"), "Item {}");
    write(QStringLiteral("push/big.png"), QByteArray(200, 'x'));
    write(QStringLiteral("push/.git/config"), "[core]");
    write(QStringLiteral("push/build/main.qml"), "Item {}");
    write(QStringLiteral("push/ui/Button.qml"), "Item {}");
    QVERIFY(QFile::link(path(QStringLiteral("outside/secret.txt")),
                        path(QStringLiteral("push/leak.txt"))));

    QLumarinFileServer server;
    QVERIFY(server.addRoot(path(QStringLiteral("push"))));
    // Folders are listed too, the root first and each folder ahead of what it holds.
    const QStringList expected { path(QStringLiteral("push")),
                                 path(QStringLiteral("push/main.qml")),
                                 path(QStringLiteral("push/ui")),
                                 path(QStringLiteral("push/ui/Button.qml")) };
    QCOMPARE(server.pushablePaths(100), expected);
}

QTEST_GUILESS_MAIN(tst_QLumarinFileServer)
#include "tst_qlumarinfileserver.moc"
