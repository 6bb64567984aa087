// The serving policy in-process: what it plans for Requests, pushes and saves in a project
// in a temporary folder, step by step as the preview would ask, with no app and no watcher.
#include "qlumarinservingpolicy.h"

#include "lumarintestfiles.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

namespace {

// Parses without errors and ends in a line end. The row in which the main file comes back writes
// these same bytes again.
const QByteArray s_item = "import QtQuick 2.0\nItem {}\n";

} // namespace

// A row of plans() is a list of preparing steps, one step under test and the lines its plan must
// give. QtTest calls init() before each row, and each row sets up a policy of its own, so neither
// files nor what a policy remembers pass from one row to the next.
class tst_QLumarinServingPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void plans_data();
    void plans();
    void setUp_data();
    void setUp();

private:
    // The plan as lines, with the folder's path as {b} and the project's as {p}.
    QStringList describe(const QLumarinServingPolicy::Plan &plan) const;
    // Turns the placeholders of a row into real paths. It needs m_base, so it gives useful paths
    // only after init() has set that.
    QString fill(QString text) const;
    // "request PATH", "push", "change PATH,PATH" (the watcher reports
    // them), "change-seen PATH,PATH" (and found them on disk), "write REL=CONTENTS",
    // "link REL=TARGET", "remove REL".
    QLumarinServingPolicy::Plan run(QLumarinServingPolicy *policy, const QString &step);

    // A pointer, so that init() can replace the folder for each row; the reset deletes the old
    // folder with its files.
    QScopedPointer<QTemporaryDir> m_dir;
    // A temporary folder may be reached through a link. With the unresolved path here, describe()
    // would not find it in the policy's names and no row would match.
    QString m_base; // canonical: the policy names files that way
};

void tst_QLumarinServingPolicy::init()
{
    // Each row starts from the same project: p is the main file's folder, src/qml is served
    // as :/qml, outside is not served at all.
    m_dir.reset(new QTemporaryDir);
    // Checked before the path is resolved: the canonical path of a folder that does not exist is
    // empty, and {p} would then stand for /p at the root of the file system.
    QVERIFY(m_dir->isValid());
    // Must come before the writes below, whose paths fill() builds from it.
    m_base = QFileInfo(m_dir->path()).canonicalFilePath();
    QVERIFY(lumarinWriteFile(fill("{p}/main.qml"), s_item));
    QVERIFY(lumarinWriteFile(fill("{p}/logic.js"), "var x = 1;\n"));
    QVERIFY(lumarinWriteFile(fill("{p}/parts/qmldir"), "Label 1.0 Label.qml\n"));
    QVERIFY(lumarinWriteFile(fill("{p}/parts/Label.qml"), "import QtQuick 2.0\nText {}\n"));
    // 300 * 1024 = 307200 bytes, too large to go along with a Request of its folder, though a push
    // still sends it.
    QVERIFY(lumarinWriteFile(fill("{p}/parts/big.bin"), QByteArray(300 * 1024, 'x')));
    // This file and the one below match the ignore patterns that plans() sets, one by its suffix
    // and one by its folder.
    QVERIFY(lumarinWriteFile(fill("{p}/notes.swp"), "swap"));
    QVERIFY(lumarinWriteFile(fill("{p}/generated/Gen.qml"), s_item));
    QVERIFY(lumarinWriteFile(fill("{b}/src/qml/Mapped.qml"), s_item));
    // Stands beside the roots, not in one, so that a Request for it has to be refused even though
    // it exists.
    QVERIFY(lumarinWriteFile(fill("{b}/outside/secret.txt"), "secret"));
}

QString tst_QLumarinServingPolicy::fill(QString text) const
{
    // {p} has to go first, as its replacement contains {b}: "{p}/main.qml" becomes
    // "{b}/p/main.qml", and then the base takes the place of {b}. The other way round, a {b} would
    // be left in the path.
    return text.replace(QLatin1String("{p}"), QLatin1String("{b}/p"))
        .replace(QLatin1String("{b}"), m_base);
}

// Messages come first, then sends, watched paths and reloads, whatever order the policy filled
// them in. Within a group the plan's own order is kept, so the rows also check the order in which
// files are sent.
QStringList tst_QLumarinServingPolicy::describe(const QLumarinServingPolicy::Plan &plan) const
{
    // The reverse of fill(), with the longer path first: otherwise a file in p would come out as
    // {b}/p/main.qml. A new folder beside p should not begin with that letter, or {b}/pages would
    // be shown as {p}ages.
    const auto shorten = [this](QString text) {
        return text.replace(m_base + QLatin1String("/p"), QLatin1String("{p}"))
            .replace(m_base, QLatin1String("{b}"));
    };
    QStringList lines;
    for (const QLumarinServingPolicy::Message &message : plan.messages) {
        switch (message.kind) {
        case QLumarinServingPolicy::Message::Info:
            lines << QStringLiteral("info ") + shorten(message.text);
            break;
        case QLumarinServingPolicy::Message::Warning:
            lines << QStringLiteral("warning ") + shorten(message.text);
            break;
        case QLumarinServingPolicy::Message::SyntaxErrors:
            // Names the file of the first problem and leaves out the parser's text. value(0) gives
            // an empty problem for an empty list, where at(0) would assert.
            lines << QStringLiteral("syntax error ") + shorten(message.problems.value(0).file);
            break;
        }
    }
    for (const QLumarinServingPolicy::Send &send : plan.sends) {
        QString line;
        switch (send.answer.kind) {
        case QLumarinProtocol::File:
            line = QStringLiteral("file ") + send.appPath;
            break;
        case QLumarinProtocol::Directory:
            // Both values go in with one call, so a percent sign in a path is not taken for the
            // next placeholder.
            line = QStringLiteral("dir %1 (%2)")
                       .arg(send.appPath, send.answer.entries.join(QLatin1String(", ")));
            break;
        // Whatever is neither a file nor a folder is shown as a refusal with its reason.
        default:
            line = QStringLiteral("refuse %1: %2").arg(send.appPath, send.answer.reason);
            break;
        }
        // The two differ when the app knows the file under a mapped name, as :/qml/Mapped.qml for
        // {b}/src/qml/Mapped.qml. Both are compared before they are shortened.
        if (send.localPath != send.appPath)
            line += QStringLiteral(" from ") + send.localPath;
        if (send.pushed)
            line += QStringLiteral(" pushed");
        // This tells of a watch that comes with a send; a path to be watched without being sent is
        // in the plan's own list below.
        if (send.watch)
            line += QStringLiteral(" watched");
        // Shortened as a whole, so that the app's name, the entries and the local path are covered
        // together.
        lines << shorten(line);
    }
    for (const QString &path : plan.watch)
        lines << QStringLiteral("watch ") + shorten(path);
    // Nothing is added for an empty list, so a plan that does nothing gives no lines and a row can
    // expect an empty list.
    if (!plan.reload.isEmpty())
        lines << QStringLiteral("reload ") + shorten(plan.reload.join(QLatin1String(", ")));
    // A line of its own, since a reload for a deletion names files that can no longer be read.
    if (!plan.deleted.isEmpty())
        lines << QStringLiteral("reload for deleted ")
                + shorten(plan.deleted.join(QLatin1String(", ")));
    return lines;
}

// Steps of two kinds: some ask the policy and return its plan, the others change the disk and
// return an empty one. The policy hears of a disk step when a later step requests or reports the
// path.
QLumarinServingPolicy::Plan tst_QLumarinServingPolicy::run(QLumarinServingPolicy *policy,
                                                           const QString &step)
{
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    // Takes everything after the first space, so that contents such as "Item { id: label }" keep
    // theirs. Placeholders are filled in contents and link targets too.
    const QString rest = fill(step.section(QLatin1Char(' '), 1));
    if (verb == QLatin1String("request"))
        return policy->request(rest);
    if (verb == QLatin1String("push"))
        return policy->push();
    // Splits at commas without trimming, so a row must not put a space after one. Contents to be
    // written are taken from the unsplit text and may hold commas.
    const QStringList paths = rest.split(QLatin1Char(','));
    if (verb == QLatin1String("change"))
        return policy->change(paths);
    // Passes the same paths a second time as those the watcher found, which makes a file missing
    // now one that went in between, not one reported as deleted.
    if (verb == QLatin1String("change-seen"))
        return policy->change(paths, QSet<QString>(paths.cbegin(), paths.cend()));
    // The folders go to the policy in one call, and it picks those it can refuse before the app
    // asks.
    if (verb == QLatin1String("refuse-ahead"))
        return policy->refuseAhead(rest.split(QLatin1Char(',')));
    // Names in disk steps are relative to p, while Requests and changes take full paths:
    // "../src/qml/Other.qml" leads to the mapped folder. The name ends at the first equals sign.
    const QString path = m_base + QLatin1String("/p/") + rest.section(QLatin1Char('='), 0, 0);
    // Contents begin after the first equals sign and may hold more: "logic.js=var x = 2;" writes
    // "var x = 2;". A backslash followed by n becomes a line end, and a real line end in a row
    // stays as it is.
    if (verb == QLatin1String("write"))
        lumarinWriteFile(path, rest.section(QLatin1Char('='), 1).toUtf8().replace("\\n", "\n"));
    else if (verb == QLatin1String("link"))
        QFile::link(rest.section(QLatin1Char('='), 1), path);
    else if (verb == QLatin1String("remove"))
        QFile::remove(path);
    else
        qFatal("unknown step %s", qPrintable(step));
    return {};
}

void tst_QLumarinServingPolicy::plans_data()
{
    QTest::addColumn<QStringList>("before"); // steps whose plans are not checked
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("plan");

    // What stays behind shows the limits: notes.swp is ignored, and parts and generated are
    // folders, whose files do not go along.
    QTest::addRow("request of a file: its folder's files go along")
        << QStringList {} << "request {p}/main.qml"
        << QStringList { "file {p}/main.qml watched", "file {p}/logic.js pushed watched" };
    QTest::addRow("request of another file in that folder: nothing goes along again")
        << QStringList { "request {p}/main.qml" } << "request {p}/logic.js"
        << QStringList { "file {p}/logic.js watched" };
    // The listing names big.bin, so the app knows of it, but its 307200 bytes wait for a Request.
    // Capitals sort before small letters, here and in the listings below.
    QTest::addRow("request of a folder: its small files go along, ahead of the listing")
        << QStringList {} << "request {p}/parts"
        << QStringList { "file {p}/parts/Label.qml pushed watched",
                         "file {p}/parts/qmldir pushed watched",
                         "dir {p}/parts (Label.qml, big.bin, qmldir) watched" };
    QTest::addRow("refused: missing") << QStringList {} << "request {p}/missing.qml"
                                      << QStringList { "refuse {p}/missing.qml: no such file" };
    QTest::addRow("refused: outside the roots")
        << QStringList {} << "request {b}/outside/secret.txt"
        << QStringList { "refuse {b}/outside/secret.txt: outside the served folders" };
    // The spelling is refused as such: the reason given is not that the path leads outside,
    // although it does.
    QTest::addRow("refused: not a plain path")
        << QStringList {} << "request {p}/../outside/secret.txt"
        << QStringList { "refuse {p}/../outside/secret.txt: not a plain absolute path" };
    // outside is missing from the listing although it is on disk: above the roots, just the
    // entries that lead to one are told. Such a listing is not watched.
    QTest::addRow("above the roots: the way there only")
        << QStringList {} << "request {b}" << QStringList { "dir {b} (p, src)" };
    QTest::addRow("mapped name") << QStringList {} << "request :/qml/Mapped.qml"
                                 << QStringList {
                                        "file :/qml/Mapped.qml from {b}/src/qml/Mapped.qml watched"
                                    };
    QTest::addRow("mapped name: its folder's files go along under mapped names")
        << QStringList { "write ../src/qml/Other.qml=Item {}" } << "request :/qml/Mapped.qml"
        << QStringList { "file :/qml/Mapped.qml from {b}/src/qml/Mapped.qml watched",
                         "file :/qml/Other.qml from {b}/src/qml/Other.qml pushed watched" };
    QTest::addRow("mapped folder: its files go along under mapped names")
        << QStringList {} << "request :/qml"
        << QStringList { "file :/qml/Mapped.qml from {b}/src/qml/Mapped.qml pushed watched",
                         "dir :/qml (Mapped.qml) from {b}/src/qml watched" };
    // {p}/parts lies in the root p, and {b} has roots below it, so refusing either would cut off
    // files that are served. That leaves one refusal of three.
    QTest::addRow("the app's own folders: refused ahead unless a root is in or below them")
        << QStringList {} << "refuse-ahead {b}/outside,{p}/parts,{b}"
        << QStringList { "refuse {b}/outside: outside the served folders pushed" };
    QTest::addRow("above a mapped prefix: the way there only")
        << QStringList {} << "request :/" << QStringList { "dir :/ (qml)" };
    QTest::addRow("a mapped resource that is missing: no hint to map it")
        << QStringList {} << "request :/qml/Missing.qml"
        << QStringList { "refuse :/qml/Missing.qml: no such file from {b}/src/qml/Missing.qml" };
    // The prefix in the hint is the folder of the requested file, so that mapping it covers the
    // neighbours too.
    QTest::addRow("a resource nothing maps: the prefix to map")
        << QStringList {} << "request :/pages/Page.qml"
        << QStringList { "warning the app loads qrc:/pages/Page.qml: add --map :/pages=DIR to "
                         "edit them",
                         "refuse :/pages/Page.qml: not a plain absolute path" };
    // The folder asked for now lies below :/pages, which the first hint already named.
    QTest::addRow("a resource nothing maps: said once")
        << QStringList { "request :/pages/Page.qml" } << "request :/pages/more/Other.qml"
        << QStringList { "refuse :/pages/more/Other.qml: not a plain absolute path" };
    // Engines probe for a qmldir wherever they import, so asking for one does not show that the
    // app has files there.
    QTest::addRow("a resource the engine only looks for: no word")
        << QStringList {} << "request :/pages/qmldir"
        << QStringList { "refuse :/pages/qmldir: not a plain absolute path" };
    QTest::addRow("a control of a built-in style: no word")
        << QStringList {} << "request :/Material/Button.qml"
        << QStringList { "refuse :/Material/Button.qml: not a plain absolute path" };
    // The spelling without the slash is kept in the answer and in what goes along, so the app
    // finds the files under the names it uses.
    QTest::addRow("qrc:x spelling of a mapped name: served under it")
        << QStringList { "write ../src/qml/Other.qml=Item {}" } << "request :qml/Mapped.qml"
        << QStringList { "file :qml/Mapped.qml from {b}/src/qml/Mapped.qml watched",
                         "file :qml/Other.qml from {b}/src/qml/Other.qml pushed watched" };
    QTest::addRow("qrc:x spelling of a mapped folder: the way there")
        << QStringList {} << "request :qml"
        << QStringList { "file :qml/Mapped.qml from {b}/src/qml/Mapped.qml pushed watched",
                         "dir :qml (Mapped.qml) from {b}/src/qml watched" };
    // The warning repeats the app's spelling, but the prefix has the slash that --map needs.
    QTest::addRow("qrc:x spelling nothing maps: the prefix to map as --map takes it")
        << QStringList {} << "request :pages/Page.qml"
        << QStringList { "warning the app loads qrc:pages/Page.qml: add --map :/pages=DIR to "
                         "edit them",
                         "refuse :pages/Page.qml: not a plain absolute path" };
    QTest::addRow("qrc:x spelling in the resource root: the root to map")
        << QStringList {} << "request :example.qml"
        << QStringList { "warning the app loads qrc:example.qml: add --map :/=DIR to edit them",
                         "refuse :example.qml: not a plain absolute path" };
    // Unlike a path outside the roots, this one lies in p, so the user would expect it to work and
    // is told why it does not.
    QTest::addRow("a served file that cannot be served: said")
        << QStringList { "link escape.txt={b}/outside/secret.txt" } << "request {p}/escape.txt"
        << QStringList { "warning the scene loads {p}/escape.txt, which cannot be served: a link "
                         "leading outside the served folders",
                         "refuse {p}/escape.txt: a link leading outside the served folders" };
    // Util.js has to exist for the warning. The text file in the same folder is refused without
    // one, in an earlier row.
    QTest::addRow("a script outside the roots: the root to add")
        << QStringList { "write ../outside/Util.js=var x = 1;" } << "request {b}/outside/Util.js"
        << QStringList { "warning the scene loads {b}/outside/Util.js, which is not served or "
                         "watched: add --root {b}/outside to edit it live",
                         "refuse {b}/outside/Util.js: outside the served folders" };
    QTest::addRow("a folder outside the roots imported: the root to add")
        << QStringList { "write ../outside/Thing.qml=Item {}" } << "request {b}/outside"
        << QStringList { "warning the scene imports {b}/outside, which is not served or "
                         "watched: add --root {b}/outside to edit it live",
                         "refuse {b}/outside: outside the served folders" };
    QTest::addRow("a folder outside the roots imported: said once, also for its qmldir")
        << QStringList { "write ../outside/Thing.qml=Item {}",
                         "write ../outside/qmldir=Thing 1.0 Thing.qml", "request {b}/outside" }
        << "request {b}/outside/qmldir"
        << QStringList { "refuse {b}/outside/qmldir: outside the served folders" };
    // The folder holds secret.txt alone, which nothing could import, so there is no reason to
    // suggest a root.
    QTest::addRow("a folder outside the roots without QML: no word")
        << QStringList {} << "request {b}/outside"
        << QStringList { "refuse {b}/outside: outside the served folders" };
    QTest::addRow("a folder outside the roots that does not exist: no word")
        << QStringList {} << "request {b}/nowhere"
        << QStringList { "refuse {b}/nowhere: outside the served folders" };
    QTest::addRow("a file outside the roots that does not exist: no word")
        << QStringList {} << "request {b}/outside/Missing.qml"
        << QStringList { "refuse {b}/outside/Missing.qml: outside the served folders" };
    QTest::addRow("ignored: served, not watched")
        << QStringList { "request {p}/main.qml" } << "request {p}/notes.swp"
        << QStringList { "file {p}/notes.swp" };
    QTest::addRow("ignored below a root: stays behind until asked for")
        << QStringList {} << "request {p}/generated"
        << QStringList { "dir {p}/generated (Gen.qml) watched" };
    // The roots come first, p and then the mapped folder, and the subfolders of p after them; each
    // listing is ahead of its files. notes.swp and Gen.qml are in listings but are not sent, while
    // big.bin is, unlike after a Request for its folder.
    QTest::addRow("push: everything but ignored files, mapped names")
        << QStringList {} << "push"
        << QStringList { "dir {p} (generated, logic.js, main.qml, notes.swp, parts) pushed "
                         "watched",
                         "file {p}/logic.js pushed watched",
                         "file {p}/main.qml pushed watched",
                         "dir :/qml (Mapped.qml) from {b}/src/qml pushed watched",
                         "file :/qml/Mapped.qml from {b}/src/qml/Mapped.qml pushed watched",
                         "dir {p}/generated (Gen.qml) pushed watched",
                         "dir {p}/parts (Label.qml, big.bin, qmldir) pushed watched",
                         "file {p}/parts/Label.qml pushed watched",
                         "file {p}/parts/big.bin pushed watched",
                         "file {p}/parts/qmldir pushed watched" };

    QTest::addRow("a change that parses")
        << QStringList { "request {p}/main.qml",
                         "write main.qml=import QtQuick 2.0\\nRectangle {}" }
        << "change {p}/main.qml"
        << QStringList { "file {p}/main.qml pushed watched", "reload {p}/main.qml" };
    // No step writes the file, so its contents equal those the Request sent, and a report from the
    // watcher alone must not cause a reload.
    QTest::addRow("an unchanged save")
        << QStringList { "request {p}/main.qml" } << "change {p}/main.qml" << QStringList {};
    QTest::addRow("a change of a mapped file keeps the app's name")
        << QStringList { "request :/qml/Mapped.qml", "write ../src/qml/Mapped.qml=Item {}" }
        << "change {b}/src/qml/Mapped.qml"
        << QStringList { "file :/qml/Mapped.qml from {b}/src/qml/Mapped.qml pushed watched",
                         "reload {b}/src/qml/Mapped.qml" };
    QTest::addRow("a change that does not parse: not sent, no reload")
        << QStringList { "request {p}/main.qml", "write main.qml=Item {" } << "change {p}/main.qml"
        << QStringList { "syntax error {p}/main.qml" };
    // logic.js is sent although main.qml is broken, but a reload now would mix the new script with
    // the old main file.
    QTest::addRow("a change while a file is broken: sent, reload held")
        << QStringList { "request {p}/main.qml", "request {p}/logic.js", "write main.qml=Item {",
                         "change {p}/main.qml", "write logic.js=var x = 2;" }
        << "change {p}/logic.js" << QStringList { "file {p}/logic.js pushed watched" };
    // The reload names both files, while main.qml alone is sent: logic.js already went out when it
    // changed.
    QTest::addRow("parsing again releases the held changes")
        << QStringList { "request {p}/main.qml",      "request {p}/logic.js",
                         "write main.qml=Item {",     "change {p}/main.qml",
                         "write logic.js=var x = 2;", "change {p}/logic.js",
                         "write main.qml=Item {}" }
        << "change {p}/main.qml"
        << QStringList { "info {p}/main.qml parses again", "file {p}/main.qml pushed watched",
                         "reload {p}/logic.js, {p}/main.qml" };
    // The warning points to column 7 because "Item {" is six characters long and the closing brace
    // is missed right after them. As the app never got Extra.qml, the change of logic.js in the
    // same report is reloaded at once.
    QTest::addRow("a broken file never sent holds nothing")
        << QStringList { "request {p}/parts", "request {p}/logic.js",
                         "write parts/Extra.qml=Item {", "change {p}/parts",
                         "write logic.js=var x = 2;" }
        << "change {p}/parts/Extra.qml,{p}/logic.js"
        << QStringList { "warning {p}/parts/Extra.qml:1:7: Expected token `}' (not sent until it "
                         "parses: the scene does not use this file)",
                         "file {p}/logic.js pushed watched", "reload {p}/logic.js" };
    // Files that go along with a folder are read from the app's cache without a Request.
    QTest::addRow("a broken file that went along, unused: a warning, not sent")
        << QStringList { "request {p}/main.qml", "request {p}/parts",
                         "write parts/Label.qml=Text {", "write main.qml=Item { id: label }" }
        << "change {p}/parts/Label.qml,{p}/main.qml"
        << QStringList { "warning {p}/parts/Label.qml:1:7: Expected token `}' (not sent until it "
                         "parses: the scene does not use this file)",
                         "file {p}/main.qml pushed watched", "reload {p}/main.qml" };
    // main.qml imports the folder and uses Label as a type, so the broken file belongs to the
    // scene. In the row before, "label" was just an id and did not count.
    QTest::addRow("a broken file that went along, named by a used file: held") << QStringList {
        "request {p}/main.qml", "request {p}/parts", "write parts/Label.qml=Text {",
        "write main.qml=import \"parts\"\nItem { Label {} }", "change {p}/main.qml"
    } << "change {p}/parts/Label.qml" << QStringList { "syntax error {p}/parts/Label.qml" };
    // Here it is the import of the script by its file name that makes it part of the scene; the
    // app got it along with the folder.
    QTest::addRow("a script that went along, imported by a used file: held")
        << QStringList { "request {p}", "write logic.js=var x = ;",
                         "write main.qml=import \"logic.js\" as Logic\nItem {}",
                         "change {p}/main.qml" }
        << "change {p}/logic.js" << QStringList { "syntax error {p}/logic.js" };
    QTest::addRow("a new entry in a listed folder is handed over")
        << QStringList { "request {p}/parts", "write parts/Extra.qml=Item {}" }
        << "change {p}/parts"
        << QStringList { "dir {p}/parts (Extra.qml, Label.qml, big.bin, qmldir) pushed watched",
                         "file {p}/parts/Extra.qml pushed watched", "reload {p}/parts" };
    // The listing may already name the file. The watch is what brings the report once it is
    // complete, since without a send nothing else would set one.
    QTest::addRow("a new entry that does not parse yet is only watched")
        << QStringList { "request {p}/parts", "write parts/Extra.qml=Item {" } << "change {p}/parts"
        << QStringList { "dir {p}/parts (Extra.qml, Label.qml, big.bin, qmldir) pushed watched",
                         "watch {p}/parts/Extra.qml", "reload {p}/parts" };
    QTest::addRow("a new ignored entry that does not parse is not watched")
        << QStringList { "request {p}/generated", "write generated/New.qml=Item {" }
        << "change {p}/generated"
        << QStringList { "dir {p}/generated (Gen.qml, New.qml) pushed watched",
                         "reload {p}/generated" };
    // The refusal is pushed so that the app does not go on using the contents it was sent.
    // Although the listing changed too, there is one reload, the one for the deletion.
    QTest::addRow("a deleted file: refused from now on, the reload names it")
        << QStringList { "request {p}/parts", "request {p}/parts/Label.qml",
                         "remove parts/Label.qml" }
        << "change {p}/parts,{p}/parts/Label.qml"
        << QStringList { "warning {p}/parts/Label.qml was deleted: the scene no longer gets it",
                         "dir {p}/parts (big.bin, qmldir) pushed watched",
                         "refuse {p}/parts/Label.qml: no such file pushed",
                         "reload for deleted {p}/parts/Label.qml" };
    // The watcher found the file, and it went before it was read: a delete and re-create may be
    // under way, and the watcher's next report tells.
    QTest::addRow("a file gone after the watcher saw it: nothing yet")
        << QStringList { "request {p}/parts/Label.qml", "remove parts/Label.qml" }
        << "change-seen {p}/parts/Label.qml" << QStringList {};
    // The deletion before it had the app's copy refused, so the file must be sent again even if
    // nothing in it is new.
    QTest::addRow("a deleted file is back, with the same contents")
        << QStringList { "request {p}/parts/Label.qml", "remove parts/Label.qml",
                         "change {p}/parts/Label.qml",
                         "write parts/Label.qml=import QtQuick 2.0\nText {}" }
        << "change {p}/parts/Label.qml"
        << QStringList { "file {p}/parts/Label.qml pushed watched", "reload {p}/parts/Label.qml" };
    // The refusal goes out under the mapped name, which is the one the app asks for.
    QTest::addRow("a deleted mapped file: the app's own copy")
        << QStringList { "request :/qml/Mapped.qml", "remove ../src/qml/Mapped.qml" }
        << "change {b}/src/qml/Mapped.qml"
        << QStringList { "warning {b}/src/qml/Mapped.qml was deleted: the app uses its own "
                         ":/qml/Mapped.qml now, if it has one",
                         "refuse :/qml/Mapped.qml: no such file from {b}/src/qml/Mapped.qml pushed",
                         "reload for deleted {b}/src/qml/Mapped.qml" };
    // Neither a refusal nor a reload follows: without its main file the app would have nothing to
    // load.
    QTest::addRow("a deleted main file holds the scene")
        << QStringList { "request {p}/main.qml", "remove main.qml" } << "change {p}/main.qml"
        << QStringList { "warning {p}/main.qml was deleted: the app keeps the running scene "
                         "until it is back" };
    // The main file returns with the bytes of s_item, which the app still has because its deletion
    // was not passed on, so it is not sent again. The reload is the one held back for logic.js.
    QTest::addRow("a deleted main file is back")
        << QStringList { "request {p}/main.qml",
                         "request {p}/logic.js",
                         "remove main.qml",
                         "change {p}/main.qml",
                         "write logic.js=var x = 2;",
                         "change {p}/logic.js",
                         "write main.qml=import QtQuick 2.0\nItem {}\n" }
        << "change {p}/main.qml"
        << QStringList { "info {p}/main.qml is back", "reload {p}/logic.js" };
}

void tst_QLumarinServingPolicy::plans()
{
    QFETCH(QStringList, before);
    QFETCH(QString, step);
    QFETCH(QStringList, plan);

    QLumarinOptions options;
    options.mainFile = fill("{p}/main.qml");
    // Makes src/qml a served folder besides p, known to the app as :/qml. Rows with {b}/src rely
    // on this mapping.
    options.maps = { { QStringLiteral(":/qml"), fill("{b}/src/qml") } };
    options.ignorePatterns = QStringList { QStringLiteral("*.swp"), QStringLiteral("generated/*") };
    // Created for each row because the policy remembers what it sent and which hints it gave; the
    // rows about things said once depend on that.
    QLumarinServingPolicy policy;
    QString error;
    QVERIFY2(policy.setUp(options, &error), qPrintable(error));
    // The plans are dropped, but the steps still count: they settle what the app has, what is
    // broken and what is held. Their order matters.
    for (const QString &earlier : qAsConst(before))
        run(&policy, earlier);
    // The complete list is compared, so an unexpected extra send or message fails the row as much
    // as a missing one.
    QCOMPARE(describe(run(&policy, step)), plan);
}

void tst_QLumarinServingPolicy::setUp_data()
{
    QTest::addColumn<QString>("main");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QStringList>("imports");
    QTest::addColumn<QStringList>("maps"); // PREFIX=DIR
    QTest::addColumn<QString>("result"); // the main URL, or the message

    // {p} begins with a slash of its own, so the URL has three once it is filled.
    QTest::addRow("main file") << "{p}/main.qml" << QStringList {} << QStringList {}
                               << QStringList {} << "file://{p}/main.qml";
    QTest::addRow("main file in a mapped folder")
        << "{b}/src/qml/Mapped.qml" << QStringList {} << QStringList {}
        << QStringList { ":/qml={b}/src/qml" } << "qrc:/qml/Mapped.qml";
    // The other direction from the row before: the name is the app's, and the map has to lead to
    // the file on disk. Both give the same URL.
    QTest::addRow("main file named as the app knows it")
        << "qrc:/qml/Mapped.qml" << QStringList {} << QStringList {}
        << QStringList { ":/qml={b}/src/qml" } << "qrc:/qml/Mapped.qml";
    // A mapping also applies to plain paths: {p} is /opt/app to the app, so the URL does not show
    // the local folder.
    QTest::addRow("main file on a device path")
        << "{p}/main.qml" << QStringList {} << QStringList {} << QStringList { "/opt/app={p}" }
        << "file:///opt/app/main.qml";
    QTest::addRow("missing main file") << "{p}/absent.qml" << QStringList {} << QStringList {}
                                       << QStringList {} << "main file not found: {p}/absent.qml";
    // The path exists, so this is told apart from a missing main file by its message.
    QTest::addRow("main file that is a folder")
        << "{p}/parts" << QStringList {} << QStringList {} << QStringList {}
        << "cannot read the main file {p}/parts";
    QTest::addRow("missing root") << "{p}/main.qml" << QStringList { "{b}/nowhere" }
                                  << QStringList {} << QStringList {}
                                  << "{b}/nowhere: no such folder";
    QTest::addRow("missing import folder")
        << "{p}/main.qml" << QStringList {} << QStringList { "{b}/nowhere" } << QStringList {}
        << "{b}/nowhere: no such folder";
    // "qml" begins with neither a colon and slash nor a slash, so it cannot be matched with names
    // the app asks for.
    QTest::addRow("relative app prefix")
        << "{p}/main.qml" << QStringList {} << QStringList {} << QStringList { "qml={p}" }
        << "The app prefix \"qml\" must be a resource path (:/...) or an absolute path.";
    QTest::addRow("missing mapped folder")
        << "{p}/main.qml" << QStringList {} << QStringList {} << QStringList { ":/x={b}/nowhere" }
        << "The folder \"{b}/nowhere\" mapped to :/x does not exist.";
}

void tst_QLumarinServingPolicy::setUp()
{
    QFETCH(QString, main);
    QFETCH(QStringList, roots);
    QFETCH(QStringList, imports);
    QFETCH(QStringList, maps);
    QFETCH(QString, result);

    QLumarinOptions options;
    options.mainFile = fill(main);
    for (const QString &root : qAsConst(roots))
        options.roots << fill(root);
    for (const QString &path : qAsConst(imports))
        options.importPaths << fill(path);
    // The part before the equals sign is the app's prefix and is passed on as written; just the
    // folder after it has placeholders filled.
    for (const QString &map : qAsConst(maps))
        options.maps.append(
            { map.section(QLatin1Char('='), 0, 0), fill(map.section(QLatin1Char('='), 1)) });
    QLumarinServingPolicy policy;
    QString error;
    // One column serves both outcomes. If setUp() succeeds where a row expects a message, the URL
    // is compared with that message and the row fails, and the same holds the other way round.
    if (policy.setUp(options, &error))
        QCOMPARE(policy.mainUrl().toString(), fill(result));
    else
        QCOMPARE(error, fill(result));
}

QTEST_GUILESS_MAIN(tst_QLumarinServingPolicy)
#include "tst_qlumarinservingpolicy.moc"
