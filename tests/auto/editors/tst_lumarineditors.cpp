// Real editors' saves through the real client and a real app: each row is the sequence of file
// operations one editor makes with its default settings, with the pauses of a user in between.
// Every save reloads the scene once, with the new contents; the editor's swap, lock, backup and
// temporary files never reload, warn, or travel. The same for files no scene can load, files the
// scene does not use, and the client's own output written into the project.
#include "lumarintestharness.h"

#include <QtCore/qdir.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qtemporarydir.h>
#include <QtTest/qtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Longer than the client's longest quiet (300 ms): what a step would set off has shown by then.
const int s_pauseMs = 700;

struct Step
{
    enum Kind { Write, Rename, Remove, Link, Sync, Pause, Save };
    Kind kind;
    QString name; // the file written, renamed, removed, linked or synced
    QString other; // the new name of a rename, the target of a link
    QByteArray contents; // for Write
};
using Steps = QVector<Step>;

Step written(const QString &name, const QByteArray &contents = "x")
{
    return { Step::Write, name, QString(), contents };
}
Step cardWritten(const QString &name)
{
    return { Step::Write, name, QString(), QByteArray() };
}
Step renamed(const QString &from, const QString &to)
{
    return { Step::Rename, from, to, QByteArray() };
}
Step removed(const QString &name)
{
    return { Step::Remove, name, QString(), QByteArray() };
}
Step linked(const QString &target, const QString &name)
{
    return { Step::Link, name, target, QByteArray() };
}
Step synced(const QString &name)
{
    return { Step::Sync, name, QString(), QByteArray() };
}
// The user thinks: nothing the client does meanwhile is wanted.
Step thinking()
{
    return { Step::Pause, QString(), QString(), QByteArray() };
}
// The save is complete: its reload, with the new contents, is due.
Step saved()
{
    return { Step::Save, QString(), QString(), QByteArray() };
}

QByteArray card(int version)
{
    return QByteArrayLiteral("import QtQuick 2.12\n\nItem {\n    Component.onCompleted: "
                             "console.log(\"lumarin-card: v")
        + QByteArray::number(version) + "\")\n}\n";
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    const int file = ::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    const bool whole
        = ::write(file, contents.constData(), size_t(contents.size())) == ssize_t(contents.size());
    return ::close(file) == 0 && whole;
}

bool syncFile(const QString &path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool synced = ::fsync(file) == 0;
    return ::close(file) == 0 && synced;
}

QString textOf(const QJsonObject &event)
{
    return event.value(QLatin1String("text")).toString();
}

QByteArray image(const char *name)
{
    return lumarinReadFile(QStringLiteral(LUMARIN_TEST_DATA "/../remote/scene/images/")
                           + QLatin1String(name));
}

// The project: a scene whose component Card.qml the editors save, an image and a component
// beside it that the scene does not use, and a Qt project's sources and build outputs.
bool makeProject(const QString &dir)
{
    QByteArray program("\x7f"
                       "ELF\x02\x01\x01",
                       7);
    program.append(QByteArray(57, '\0'));
    return QDir(dir).mkpath(QStringLiteral("parts")) && QDir(dir).mkpath(QStringLiteral("widgets"))
        && writeFile(dir + QStringLiteral("/main.qml"),
                     "import QtQuick 2.12\nimport \"parts\" as P\nimport \"widgets\" as W\n\n"
                     "Item {\n    width: 40; height: 30\n    Card {}\n    P.Badge {}\n"
                     "    W.Tile {}\n    Image { source: \"dot.png\" }\n}\n")
        && writeFile(dir + QStringLiteral("/parts/qmldir"), "Badge 1.0 PartBadge.qml\n")
        && writeFile(dir + QStringLiteral("/parts/PartBadge.qml"), "import QtQuick 2.12\nItem {}\n")
        && writeFile(dir + QStringLiteral("/widgets/Tile.qml"), "import QtQuick 2.12\nItem {}\n")
        && writeFile(dir + QStringLiteral("/Card.qml"), card(0))
        && writeFile(dir + QStringLiteral("/dot.png"), image("still.png"))
        && writeFile(dir + QStringLiteral("/Unused.qml"), "import QtQuick 2.12\nItem {}\n")
        && writeFile(dir + QStringLiteral("/main.cpp"), "int main() { return 0; }\n")
        && writeFile(dir + QStringLiteral("/card.h"), "#pragma once\n")
        && writeFile(dir + QStringLiteral("/app.pro"), "QT += quick\n")
        && writeFile(dir + QStringLiteral("/CMakeLists.txt"), "project(app)\n")
        && writeFile(dir + QStringLiteral("/app_de.ts"), "<TS version=\"2.1\"/>\n")
        && writeFile(dir + QStringLiteral("/main.o"), program)
        && writeFile(dir + QStringLiteral("/app"), program);
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class tst_LumarinEditors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saves_data();
    void saves();
    void onlyWhatTheSceneUsesReloads_data();
    void onlyWhatTheSceneUsesReloads();
    void ownOutputIsNotWatched();

private:
    // Starts the client on a new project and waits for the first scene.
    bool start(QTemporaryDir *dir, QLumarinTestClientProcess *client);
    // Fails at once when the client reloads, warns or sends anything within the pause.
    bool pauseWithoutEvents(QLumarinTestClientProcess *client, int *seen);
};

bool tst_LumarinEditors::start(QTemporaryDir *dir, QLumarinTestClientProcess *client)
{
    if (!dir->isValid() || !makeProject(QDir(dir->path()).canonicalPath())
        || !lumarinBackdateTree(dir->path()))
        return false;
    const QString main = QDir(dir->path()).canonicalPath() + QStringLiteral("/main.qml");
    return client->start({ QStringLiteral("run"), QStringLiteral("--json"), main })
        && !client
                ->waitForEvent(
                    QStringLiteral("output"),
                    [](const QJsonObject &event) {
                        return textOf(event).contains(QLatin1String("lumarin-card: v0"));
                    },
                    LumarinTestTimeout::StartMs)
                .isEmpty()
        && !client->waitForEvent(QStringLiteral("reloaded")).isEmpty();
}

bool tst_LumarinEditors::pauseWithoutEvents(QLumarinTestClientProcess *client, int *seen)
{
    const auto unwanted = [&] {
        const QList<QJsonObject> events = client->events();
        for (; *seen < events.size(); ++*seen) {
            const QString name = events.at(*seen).value(QLatin1String("event")).toString();
            if (name == QLatin1String("reload") || name == QLatin1String("warning")
                || name == QLatin1String("served") || name == QLatin1String("error")) {
                qWarning("unwanted: %s",
                         qPrintable(name + QLatin1Char(' ')
                                    + events.at(*seen).value(QLatin1String("path")).toString()
                                    + events.at(*seen).value(QLatin1String("message")).toString()));
                return true;
            }
        }
        return false;
    };
    return !lumarinWaitFor(unwanted, s_pauseMs);
}

void tst_LumarinEditors::saves_data()
{
    QTest::addColumn<Steps>("steps");
    const QString x = QStringLiteral("Card.qml");
    const QString swap = QStringLiteral(".Card.qml.swp");
    const QString backup = QStringLiteral("Card.qml~");

    // vim's :w: the "4913" probe, the backup by rename, the new file written and synced, the
    // backup removed.
    const Steps vimWrite { written(QStringLiteral("4913"), ""),
                           removed(QStringLiteral("4913")),
                           renamed(x, backup),
                           cardWritten(x),
                           synced(x),
                           removed(backup),
                           saved(),
                           thinking() };
    // :e Card.qml, typing, :w, more typing, :w again, :q.
    QTest::newRow("vim") << Steps { written(swap, QByteArray(4096, 'b')), thinking(),
                                    written(swap, QByteArray(8192, 'b')) }
            + vimWrite + Steps { written(swap, QByteArray(8192, 'c')) } + vimWrite
            + Steps { removed(swap), thinking() };
    // The buffer modified: the lock, a dangling link; the first save renames the file to its
    // backup, which stays; the lock goes with the save; a second save writes in place.
    QTest::newRow("Emacs") << Steps {
        linked(QStringLiteral("user@host.4242:1767300000"), QStringLiteral(".#Card.qml")),
        thinking(),
        renamed(x, backup),
        cardWritten(x),
        removed(QStringLiteral(".#Card.qml")),
        saved(),
        thinking(),
        linked(QStringLiteral("user@host.4242:1767300000"), QStringLiteral(".#Card.qml")),
        thinking(),
        cardWritten(x),
        removed(QStringLiteral(".#Card.qml")),
        saved(),
        thinking(),
    };
    QTest::newRow("JetBrains safe write") << Steps {
        cardWritten(QStringLiteral("Card.qml___jb_tmp___")),
        renamed(x, QStringLiteral("Card.qml___jb_old___")),
        renamed(QStringLiteral("Card.qml___jb_tmp___"), x),
        removed(QStringLiteral("Card.qml___jb_old___")),
        saved(),
        thinking(),
    };
    // A new file written beside the old one and renamed over it, then the user reads.
    const auto writtenAndRenamed = [&x](const QString &temporary) {
        return Steps { cardWritten(temporary), renamed(temporary, x), saved(), thinking() };
    };
    // Qt Creator, Kate, KWrite.
    QTest::newRow("QSaveFile") << writtenAndRenamed(QStringLiteral("Card.qml.Xa3kQ9"));
    QTest::newRow("GIO (gedit)") << writtenAndRenamed(QStringLiteral(".goutputstream-7HQ2ZX"));
    QTest::newRow("VS Code") << Steps { cardWritten(x), saved(), thinking() };
    QTest::newRow("VS Code, atomic save") << writtenAndRenamed(QStringLiteral("Card.qml.vsctmp"));
    QTest::newRow("nano") << Steps { cardWritten(x), saved(), thinking() };
    QTest::newRow("sed -i") << writtenAndRenamed(QStringLiteral("sedkP4x2Q"));
}

void tst_LumarinEditors::saves()
{
    QFETCH(Steps, steps);
    QTemporaryDir dir;
    QLumarinTestClientProcess client;
    QVERIFY(start(&dir, &client));
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString cardPath = folder + QStringLiteral("/Card.qml");
    int seen = client.events().size();
    int version = 0;
    for (const Step &step : qAsConst(steps)) {
        const QString path = folder + QLatin1Char('/') + step.name;
        const QString other = folder + QLatin1Char('/') + step.other;
        switch (step.kind) {
        case Step::Write:
            QVERIFY(writeFile(path, step.contents.isNull() ? card(version + 1) : step.contents));
            break;
        case Step::Rename:
            QCOMPARE(std::rename(QFile::encodeName(path).constData(),
                                 QFile::encodeName(other).constData()),
                     0);
            break;
        case Step::Remove:
            QVERIFY(QFile::remove(path));
            break;
        case Step::Link:
            QCOMPARE(::symlink(QFile::encodeName(step.other).constData(),
                               QFile::encodeName(path).constData()),
                     0);
            break;
        case Step::Sync:
            QVERIFY(syncFile(path));
            break;
        case Step::Pause:
            QVERIFY2(pauseWithoutEvents(&client, &seen), "the client acted on no save");
            break;
        case Step::Save: {
            ++version;
            // One reload, for the saved file alone, showing the new contents; the file is the
            // one thing sent.
            const QJsonObject reload = client.waitForEvent(QStringLiteral("reload"));
            QCOMPARE(reload.value(QLatin1String("files")).toArray(),
                     QJsonArray::fromStringList({ cardPath }));
            const QByteArray shown = "lumarin-card: v" + QByteArray::number(version);
            QVERIFY(!client
                         .waitForEvent(QStringLiteral("output"),
                                       [&](const QJsonObject &event) {
                                           return textOf(event).contains(QLatin1String(shown));
                                       })
                         .isEmpty());
            QVERIFY(!client.waitForEvent(QStringLiteral("reloaded")).isEmpty());
            const QList<QJsonObject> events = client.events();
            int sent = 0;
            for (; seen < events.size(); ++seen) {
                const QJsonObject &event = events.at(seen);
                const QString name = event.value(QLatin1String("event")).toString();
                QVERIFY2(name != QLatin1String("warning") && name != QLatin1String("error"),
                         qPrintable(event.value(QLatin1String("message")).toString()));
                if (name == QLatin1String("served")) {
                    QCOMPARE(event.value(QLatin1String("path")).toString(), cardPath);
                    ++sent;
                }
            }
            QCOMPARE(sent, 1);
            break;
        }
        }
    }
}

void tst_LumarinEditors::onlyWhatTheSceneUsesReloads_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("the component the scene uses") << "Card.qml" << card(1) << true;
    QTest::newRow("the image the scene shows") << "dot.png" << image("later.png") << true;
    QTest::newRow("a module's component, under the name its qmldir gives it")
        << "parts/PartBadge.qml" << QByteArray("import QtQuick 2.12\nItem { x: 1 }\n") << true;
    QTest::newRow("a component of a folder imported under a qualifier")
        << "widgets/Tile.qml" << QByteArray("import QtQuick 2.12\nItem { x: 1 }\n") << true;
    QTest::newRow("a component the scene does not use")
        << "Unused.qml" << QByteArray("import QtQuick 2.12\nRectangle {}\n") << false;
    QTest::newRow("C++ source") << "main.cpp" << QByteArray("int main() { return 1; }\n") << false;
    QTest::newRow("C++ header") << "card.h" << QByteArray("#pragma once\nint x;\n") << false;
    QTest::newRow("qmake project") << "app.pro" << QByteArray("QT += quick qml\n") << false;
    QTest::newRow("CMake project") << "CMakeLists.txt" << QByteArray("project(app2)\n") << false;
    QTest::newRow("translation source")
        << "app_de.ts" << QByteArray("<TS version=\"2.1\" language=\"de\"/>\n") << false;
    QTest::newRow("object file") << "main.o"
                                 << QByteArray("\x7f"
                                               "ELF\0\0\0\0",
                                               8)
                                 << false;
    QTest::newRow("program") << "app"
                             << QByteArray("\x7f"
                                           "ELF\0\0\0\1",
                                           8)
                             << false;
    QTest::newRow("new object file") << "card.o"
                                     << QByteArray("\x7f"
                                                   "ELF\0\0\0\2",
                                                   8)
                                     << false;
    QTest::newRow("new component")
        << "Badge.qml" << QByteArray("import QtQuick 2.12\nItem {}\n") << true;
}

// What a scene cannot load never travels unasked, each file travels once at start, and only a
// file the scene uses (or a new file it may look for) reloads it when saved.
void tst_LumarinEditors::onlyWhatTheSceneUsesReloads()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(bool, reloads);
    QTemporaryDir dir;
    QLumarinTestClientProcess client;
    QVERIFY(start(&dir, &client));
    const QString folder = QDir(dir.path()).canonicalPath();

    QSet<QString> served;
    for (const QJsonObject &event : client.events()) {
        if (event.value(QLatin1String("event")).toString() != QLatin1String("served"))
            continue;
        const QString path = event.value(QLatin1String("path")).toString();
        QVERIFY2(!served.contains(path), qPrintable(path + QStringLiteral(" sent twice")));
        served.insert(path);
    }
    QVERIFY(served.contains(folder + QStringLiteral("/Card.qml")));
    for (const char *name :
         { "main.cpp", "card.h", "app.pro", "CMakeLists.txt", "app_de.ts", "main.o", "app" })
        QVERIFY2(!served.contains(folder + QLatin1Char('/') + QLatin1String(name)), name);

    int seen = client.events().size();
    QVERIFY(writeFile(folder + QLatin1Char('/') + file, contents));
    if (!reloads) {
        QVERIFY(!lumarinWaitFor(
            [&] {
                const QList<QJsonObject> events = client.events();
                for (int i = seen; i < events.size(); ++i) {
                    if (events.at(i).value(QLatin1String("event")).toString()
                        == QLatin1String("reload"))
                        return true;
                }
                return false;
            },
            s_pauseMs));
        // The client is not stuck: the next save of a used file reloads.
        QVERIFY(writeFile(folder + QStringLiteral("/Card.qml"), card(1)));
    }
    QVERIFY(!client.waitForEvent(QStringLiteral("reload")).isEmpty());
    QVERIFY(!client.waitForEvent(QStringLiteral("reloaded")).isEmpty());
}

// The client's output redirected into the project: each line it writes there is no change.
void tst_LumarinEditors::ownOutputIsNotWatched()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    QVERIFY(makeProject(folder));
    const QString log = folder + QStringLiteral("/lumarin.log");
    QLumarinTestClientProcess client;
    client.setProgram(QStringLiteral("/bin/sh"));
    QVERIFY(client.start({ QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" > ") + log,
                           QLumarinTestClientProcess::defaultProgram(), QStringLiteral("run"),
                           QStringLiteral("--json"), folder + QStringLiteral("/main.qml") }));
    const auto count
        = [&](const QByteArray &needle) { return int(lumarinReadFile(log).count(needle)); };
    QVERIFY(lumarinWaitFor([&] { return count("lumarin-card: v0") == 1; },
                           LumarinTestTimeout::StartMs));
    QVERIFY(writeFile(folder + QStringLiteral("/Card.qml"), card(1)));
    QVERIFY(lumarinWaitFor([&] { return count("lumarin-card: v1") == 1; },
                           LumarinTestTimeout::EventMs));
    QVERIFY(!lumarinWaitFor([&] { return count("\"event\":\"reload\"") > 1; }, 2 * s_pauseMs));
    QCOMPARE(count("\"event\":\"reload\""), 1);
}

QTEST_GUILESS_MAIN(tst_LumarinEditors)

#include "tst_lumarineditors.moc"
