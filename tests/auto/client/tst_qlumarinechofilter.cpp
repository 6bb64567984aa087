// What `run` shows of its app's standard error while the app's service sends the same
// messages: a script of events against the lines that show, each line once.
#include "qlumarinechofilter.h"

#include <QtTest/qtest.h>

// One step: a standard-error line ("err x"), a message from the service ("msg x", several
// lines with "|", "msg" alone for a count only), N dropped before it ("drop N msg x"), the
// clock moving on ("wait N"), or the holding ending ("release").
using Script = QStringList;

class tst_QLumarinEchoFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void script_data();
    void script();
};

void tst_QLumarinEchoFilter::script_data()
{
    QTest::addColumn<bool>("holding");
    QTest::addColumn<Script>("steps");
    QTest::addColumn<QStringList>("shown"); // the standard-error lines that show

    QTest::newRow("not holding: every line at once")
        << false << Script { "err a", "err b" } << QStringList { "a", "b" };
    QTest::newRow("a message takes its copy")
        << true << Script { "err qml: hi", "msg qml: hi", "wait 2000" } << QStringList();
    QTest::newRow("lines before the copy show, in order")
        << true
        << Script { "err QML debugging is enabled", "err printf", "err qml: hi", "msg qml: hi" }
        << QStringList { "QML debugging is enabled", "printf" };
    QTest::newRow("a line nothing claims is held a while")
        << true << Script { "err printf", "wait 999" } << QStringList();
    QTest::newRow("a line nothing claims shows after the hold")
        << true << Script { "err printf", "wait 1000" } << QStringList { "printf" };
    QTest::newRow("the copies of dropped messages go with them")
        << true << Script { "err early", "err m1", "err m2", "err m3", "drop 2 msg m3" }
        << QStringList { "early" };
    QTest::newRow("a count alone takes the oldest held lines")
        << true << Script { "err m1", "err m2", "err later", "drop 2 msg", "wait 1000" }
        << QStringList { "later" };
    QTest::newRow("a message of several lines takes all its copies")
        << true << Script { "err qml: a", "err b", "err c", "msg qml: a|b|c", "wait 2000" }
        << QStringList();
    QTest::newRow("a copy that comes after its message is dropped")
        << true << Script { "msg qml: late", "err qml: late", "wait 2000" } << QStringList();
    QTest::newRow("a message expected for too long is forgotten")
        << true << Script { "msg qml: x", "wait 1000", "err qml: x", "wait 1000" }
        << QStringList { "qml: x" };
    QTest::newRow("the same text twice")
        << true << Script { "err x", "err x", "msg x", "wait 1000" } << QStringList { "x" };
    QTest::newRow("releasing shows what is held")
        << true << Script { "err a", "msg b", "release", "err b" } << QStringList { "a", "b" };
}

void tst_QLumarinEchoFilter::script()
{
    QFETCH(bool, holding);
    QFETCH(Script, steps);
    QFETCH(QStringList, shown);

    QLumarinEchoFilter filter;
    qint64 now = 0;
    QStringList seen = filter.setHolding(holding);
    for (const QString &step : qAsConst(steps)) {
        QStringList words = step.split(QLatin1Char(' '));
        const QString verb = words.takeFirst();
        if (verb == QLatin1String("err")) {
            seen += filter.standardErrorLine(words.join(QLatin1Char(' ')), now);
        } else if (verb == QLatin1String("wait")) {
            now += words.first().toInt();
            seen += filter.expire(now);
        } else if (verb == QLatin1String("release")) {
            seen += filter.setHolding(false);
        } else {
            quint32 dropped = 0;
            if (verb == QLatin1String("drop")) {
                dropped = words.takeFirst().toUInt();
                words.takeFirst(); // "msg"
            }
            const QString text = words.join(QLatin1Char(' '));
            seen += filter.delivered(text.isEmpty() ? QStringList() : text.split(QLatin1Char('|')),
                                     dropped, now);
        }
    }
    QCOMPARE(seen, shown);
}

QTEST_APPLESS_MAIN(tst_QLumarinEchoFilter)

#include "tst_qlumarinechofilter.moc"
