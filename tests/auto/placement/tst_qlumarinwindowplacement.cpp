// The window position store against settings on disk in a temporary folder, with the screens
// of the offscreen platform.
#include "placement/qlumarinwindowplacement.h"

#include <QtCore/qdir.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qsettings.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qguiapplication.h>
#include <QtGui/qscreen.h>
#include <QtGui/qwindow.h>
#include <QtTest/qtest.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

QT_BEGIN_NAMESPACE

namespace {

using Screens = QVector<QPair<QString, QSize>>;

// The stored record, spelled out byte by byte so the test does not share the code under test.
QByteArray be32(quint32 value)
{
    QByteArray bytes;
    // Most significant byte first: 300 is 0x12c and gives 00 00 01 2c.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
    return bytes;
}

// QDataStream's form of a QString: the length in bytes, not characters, then UTF-16 with the high
// byte first. "ab" gives 00000004 0061 0062; a null string is the length ffffffff alone, distinct
// from an empty one.
QByteArray qtString(const QString &text)
{
    if (text.isNull())
        return be32(0xffffffff);
    QByteArray bytes = be32(quint32(text.size() * 2));
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

// Layout: four fixed bytes, the number of screens, a name, width and height for each, then the
// label of the window's screen and the origin. The origin's x and y are thus the last eight bytes,
// which the tests read with right(8). A negative coordinate becomes its two's complement.
QByteArray record(const Screens &screens, const QString &label, const QPoint &origin)
{
    QByteArray bytes = QByteArray::fromHex("0001 0000") + be32(quint32(screens.size()));
    for (const auto &screen : screens) {
        bytes += qtString(screen.first) + be32(quint32(screen.second.width()))
            + be32(quint32(screen.second.height()));
    }
    return bytes + qtString(label) + be32(quint32(origin.x())) + be32(quint32(origin.y()));
}

Screens currentScreens()
{
    Screens screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({ screen->name(), screen->size() });
    return screens;
}

// The suffix is part of the stored format, so its spelling has to stay as it is here and in
// s_globalKey: with another one, the tests would look for records under keys the store does not
// use.
QString urlKey(const QUrl &url)
{
    return url.toString(QUrl::PreferLocalFile) + QStringLiteral("_lastpostion");
}

const QString s_globalKey = QStringLiteral("global_lastpostion");

} // namespace

class tst_QLumarinWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void recordBytes();
    void restore_data();
    void restore();
    void urlWithoutRecordTakesPreviousPosition();
    void movesAreCoalesced();
    void movesBeforePlacementAreIgnored();
    void stopTracking();
    void windowWithoutScreen();
    void heldPlaceOpensBeside();

private:
    QSettings *settings() { return m_settings.data(); }

    QTemporaryDir m_configHome;
    QTemporaryDir m_home; // the held places live among its caches
    // QSettings objects on one file in one process see each other's changes at once, so this one
    // shows what the store wrote without a sync().
    QScopedPointer<QSettings> m_settings;
    const QUrl m_url = QUrl::fromLocalFile(QStringLiteral("/work/app/main.qml"));
};

void tst_QLumarinWindowPlacement::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before any path is asked for: in test mode QStandardPaths puts its folders below the
    // home folder, and so inside m_home.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_configHome.isValid());
    // setPath() affects only QSettings objects created after it, hence here and not in init().
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configHome.path());
    QVERIFY(!QGuiApplication::screens().isEmpty());
}

void tst_QLumarinWindowPlacement::init()
{
    // Runs before each test function and each data row, so none sees the records of the one
    // before.
    m_settings.reset(new QSettings(QStringLiteral("Kestrova"), QStringLiteral("QtLumarin")));
    m_settings->clear();
    m_settings->sync();
}

void tst_QLumarinWindowPlacement::recordBytes()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QWindow window;
    window.setFramePosition(QPoint(150, 90));
    {
        // The block ends the store's life before the comparison. A move is saved with a delay, and
        // no event loop runs here, so it is the destructor that has to write the pending record.
        QLumarinWindowPlacement placement;
        placement.selectUrl(m_url);
        placement.placeWindow(&window);
        placement.rememberPosition(&window, true);
    }
    const QByteArray expected = record(currentScreens(), screen->name(), QPoint(150, 90));
    QCOMPARE(settings()->value(urlKey(m_url)).toByteArray().toHex(), expected.toHex());
    QCOMPARE(settings()->value(s_globalKey).toByteArray().toHex(), expected.toHex());

    // The checks above may be answered from memory; sync() forces the records to disk before the
    // file is looked for.
    settings()->sync();
    QVERIFY(QFileInfo::exists(m_configHome.filePath(QStringLiteral("Kestrova/QtLumarin.conf"))));
    QCOMPARE(urlKey(m_url), QStringLiteral("/work/app/main.qml_lastpostion"));
}

void tst_QLumarinWindowPlacement::restore_data()
{
    QTest::addColumn<QByteArray>("ownRecord"); // empty: none stored
    QTest::addColumn<QByteArray>("globalRecord");
    QTest::addColumn<bool>("restored");

    // Rows are built from the real screens, so that each differs from a matching record in one
    // respect only.
    const Screens screens = currentScreens();
    const QString label = screens.first().first;
    const QPoint origin(300, 200);
    const QByteArray good = record(screens, label, origin);
    Screens renamed = screens;
    renamed.first().first += QLatin1String("-other");
    Screens resized = screens;
    // One pixel of width is enough for the record to count as made on other screens.
    resized.first().second += QSize(1, 0);
    const Screens added = Screens(screens) << qMakePair(QStringLiteral("extra"), QSize(640, 480));

    QTest::newRow("same screens") << good << QByteArray() << true;
    QTest::newRow("screen renamed") << record(renamed, label, origin) << QByteArray() << false;
    QTest::newRow("screen resized") << record(resized, label, origin) << QByteArray() << false;
    QTest::newRow("screen added") << record(added, label, origin) << QByteArray() << false;
    QTest::newRow("screen removed") << record({}, label, origin) << QByteArray() << false;
    QTest::newRow("position screen gone")
        << record(screens, QStringLiteral("gone"), origin) << QByteArray() << false;
    // The origin 0,0 stands for no known position, so it is not restored even though the screens
    // match.
    QTest::newRow("origin 0,0") << record(screens, label, QPoint()) << QByteArray() << false;
    QTest::newRow("global record") << QByteArray() << good << true;
    // A record of the URL's own decides alone: when its screens do not match, the good global one
    // is not tried.
    QTest::newRow("own record ignored, no fallback")
        << record(renamed, label, origin) << good << false;
    // Cuts the last four bytes, the y coordinate.
    QTest::newRow("truncated") << good.left(good.size() - 4) << QByteArray() << false;
    // QByteArray("") is empty but not null, and restore() tests isNull(): this row stores an empty
    // value, while QByteArray() stores nothing.
    QTest::newRow("empty") << QByteArray("") << QByteArray() << false;
    // A damaged count must neither allocate for it nor read on past the end of the record.
    QTest::newRow("huge count, no entries")
        << QByteArray::fromHex("0001 0000 7fffffff") << QByteArray() << false;
    // mid(8) drops the four fixed bytes and the count, so real entries follow a count far beyond
    // them.
    QTest::newRow("huge count, one entry")
        << QByteArray(QByteArray::fromHex("0001 0000 7ffffff0") + good.mid(8)) << QByteArray()
        << false;
    // ffffffff is -1 when read as a signed number.
    QTest::newRow("negative count")
        << QByteArray(QByteArray::fromHex("0001 0000 ffffffff") + good.mid(8)) << QByteArray()
        << false;
}

void tst_QLumarinWindowPlacement::restore()
{
    QFETCH(QByteArray, ownRecord);
    QFETCH(QByteArray, globalRecord);
    QFETCH(bool, restored);
    if (!ownRecord.isNull())
        settings()->setValue(urlKey(m_url), ownRecord);
    if (!globalRecord.isNull())
        settings()->setValue(s_globalKey, globalRecord);

    QWindow window;
    // Differs from the recorded 300,200, so a window left alone can be told from a restored one.
    window.setFramePosition(QPoint(7, 5));
    QElapsedTimer clock;
    clock.start();
    {
        QLumarinWindowPlacement placement;
        placement.selectUrl(m_url);
        placement.placeWindow(&window);
        QCOMPARE(window.framePosition(), restored ? QPoint(300, 200) : QPoint(7, 5));
    }
    QVERIFY2(clock.elapsed() < 5000, "decoding a damaged record took too long");

    // A URL with a record of its own counts as known: the store writes back what it holds.
    if (!ownRecord.isNull()) {
        // The store is gone by now and has written its records. A restored position is 300,200, or
        // 12c and c8 in hex; a rejected record leaves eight zero bytes.
        const QByteArray written = settings()->value(urlKey(m_url)).toByteArray();
        QCOMPARE(written.right(8).toHex(),
                 (restored ? QByteArray::fromHex("0000012c 000000c8") : QByteArray(8, 0)).toHex());
        // The global record is overwritten along with the URL's own, even in the row where it held
        // a good position.
        QCOMPARE(settings()->value(s_globalKey).toByteArray(), written);
    }
}

void tst_QLumarinWindowPlacement::urlWithoutRecordTakesPreviousPosition()
{
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/work/app/other.qml"));
    QWindow window;
    window.setFramePosition(QPoint(120, 80));
    QLumarinWindowPlacement placement;
    placement.placeWindow(&window);
    placement.rememberPosition(&window, true);

    QWindow next;
    next.setFramePosition(QPoint(1, 1));
    // The same store goes on to a second URL that has no record; the new window must leave 1,1 for
    // the place of the previous one.
    placement.selectUrl(other);
    placement.placeWindow(&next);
    QCOMPARE(next.framePosition(), QPoint(120, 80));
}

void tst_QLumarinWindowPlacement::movesAreCoalesced()
{
    QWindow window;
    QLumarinWindowPlacement placement;
    placement.selectUrl(m_url);
    placement.placeWindow(&window);
    for (int i = 1; i <= 20; ++i) {
        window.setFramePosition(QPoint(10 * i, 5 * i));
        placement.rememberPosition(&window, true);
    }
    // Nothing has returned to the event loop since the first move, so nothing may be stored yet.
    // This check has to come before QTRY_VERIFY, which runs the loop and lets the delayed save
    // happen.
    QVERIFY(!settings()->contains(urlKey(m_url)));
    QVERIFY(!settings()->contains(s_globalKey));

    QTRY_VERIFY(settings()->contains(urlKey(m_url)));
    // Only the last of the twenty moves counts: i = 20 gives 200,100, or c8 and 64 in hex.
    QCOMPARE(settings()->value(urlKey(m_url)).toByteArray().right(8).toHex(),
             QByteArray::fromHex("000000c8 00000064").toHex());
    QCOMPARE(settings()->value(s_globalKey), settings()->value(urlKey(m_url)));
}

void tst_QLumarinWindowPlacement::movesBeforePlacementAreIgnored()
{
    QWindow window;
    window.setFramePosition(QPoint(40, 40));
    {
        QLumarinWindowPlacement placement;
        // Neither call may count, with or without a URL, since placeWindow() has not run; the
        // destructor must then have nothing to write.
        placement.rememberPosition(&window, true);
        placement.selectUrl(m_url);
        placement.rememberPosition(&window, true);
    }
    QVERIFY(settings()->allKeys().isEmpty());

    // Before any URL is selected only the global record is written.
    {
        QLumarinWindowPlacement placement;
        placement.placeWindow(&window);
        placement.rememberPosition(&window, true);
    }
    QCOMPARE(settings()->allKeys(), QStringList({ s_globalKey }));
}

void tst_QLumarinWindowPlacement::stopTracking()
{
    QWindow window;
    window.setFramePosition(QPoint(60, 50));
    {
        QLumarinWindowPlacement placement;
        placement.selectUrl(m_url);
        placement.placeWindow(&window);
        // false takes this position as the last one and ends the tracking. The later move to
        // 500,400 is dropped although it passes true, so 60,50 (3c and 32 in hex) is stored.
        placement.rememberPosition(&window, false);
        window.setFramePosition(QPoint(500, 400));
        placement.rememberPosition(&window, true);
    }
    QCOMPARE(settings()->value(urlKey(m_url)).toByteArray().right(8).toHex(),
             QByteArray::fromHex("0000003c 00000032").toHex());
}

void tst_QLumarinWindowPlacement::windowWithoutScreen()
{
    // With the last screen gone a window has no screen: nothing is recorded, nothing crashes.
    QWindow window;
    window.setFramePosition(QPoint(70, 30));
    QScreen *screen = QGuiApplication::primaryScreen();
    // With a second screen the window would move there when the first is deleted, and the case
    // would not arise.
    QCOMPARE(QGuiApplication::screens().size(), 1);
    // The platform's screen outlives the QScreen made for it; it is fetched now because `screen`
    // dangles after the delete.
    QPlatformScreen *platformScreen = screen->handle();
    {
        QLumarinWindowPlacement placement;
        placement.selectUrl(m_url);
        placement.placeWindow(&window);
        delete screen;
        QVERIFY(!window.screen());
        placement.rememberPosition(&window, true);
        // Brings the screen back as a new QScreen, for this window and for the tests that follow.
        // It happens before the store is destroyed, so its destructor runs with a screen present
        // and still must write nothing.
        QWindowSystemInterface::handleScreenAdded(platformScreen, true);
        window.setScreen(QGuiApplication::primaryScreen());
    }
    QVERIFY(settings()->allKeys().isEmpty());
}

void tst_QLumarinWindowPlacement::heldPlaceOpensBeside()
{
    // Apps previewing one scene share its record: while a window is on the remembered place,
    // the next opens beside it, the one after that beside that; a place given up is taken
    // again. The record's format stays as it is.
    const Screens screens = currentScreens();
    const QByteArray stored = record(screens, screens.first().first, QPoint(300, 200));
    settings()->setValue(urlKey(m_url), stored);
    // Opens a window as an app would and returns where it landed; starting from 1,1 shows that the
    // store moved it.
    const auto open = [&](QLumarinWindowPlacement *placement, QWindow *window) {
        window->setFramePosition(QPoint(1, 1));
        placement->selectUrl(m_url);
        placement->placeWindow(window);
        return window->framePosition();
    };
    QWindow first, second, third, fourth;
    // Each store stands for one app, though all live in this process. The first is held by pointer
    // so that it can end early; the windows are declared before the stores and so outlive them.
    QScopedPointer<QLumarinWindowPlacement> firstApp(new QLumarinWindowPlacement);
    QLumarinWindowPlacement secondApp, thirdApp;
    QCOMPARE(open(firstApp.data(), &first), QPoint(300, 200));
    // Each step beside is 32 pixels right and down: 300,200, then 332,232, then 364,264.
    QCOMPARE(open(&secondApp, &second), QPoint(332, 232));
    QCOMPARE(open(&thirdApp, &third), QPoint(364, 264));
    // A scene shown again in the same window keeps its own place.
    QCOMPARE(open(&secondApp, &second), QPoint(332, 232));

    // The first window moves away: once its move is saved, its old place is free.
    first.setFramePosition(QPoint(600, 400));
    firstApp->rememberPosition(&first, true);
    QLumarinWindowPlacement fourthApp;
    // Waits for the delayed save of 600,400 (258 and 190 in hex), as the old place is held until
    // then.
    QTRY_COMPARE(settings()->value(s_globalKey).toByteArray().right(8).toHex(),
                 QByteArray::fromHex("00000258 00000190").toHex());
    // That save also replaced the URL's record, so the first one is put back to make the fourth
    // app ask for 300,200 again.
    settings()->setValue(urlKey(m_url), stored);
    QCOMPARE(open(&fourthApp, &fourth), QPoint(300, 200));
    // An app that ends gives up its place.
    firstApp.reset();
    QWindow fifth;
    QLumarinWindowPlacement fifthApp;
    // Written after the first store is gone, so that nothing it writes at its end can replace it.
    // The exact 600,400, not 632,432, shows that the place was given up.
    settings()->setValue(urlKey(m_url), record(screens, screens.first().first, QPoint(600, 400)));
    QCOMPARE(open(&fifthApp, &fifth), QPoint(600, 400));
}

QT_END_NAMESPACE

QTEST_MAIN(tst_QLumarinWindowPlacement)
#include "tst_qlumarinwindowplacement.moc"
