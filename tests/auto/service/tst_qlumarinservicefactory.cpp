/*
 * Loads the built plugin from disk and checks its embedded metadata, the services its factory
 * creates, the lifetime of its root object and the symbols it exports. The load happens once, in
 * initTestCase(), and the tests share the loader. The root object is fetched anew through
 * factory() rather than kept, because instanceLivesUntilDeleted() deletes the one the loader hands
 * out.
 */
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsonobject.h>
#include <QtCore/qlibrary.h>
#include <QtCore/qpluginloader.h>
#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtTest/qtest.h>
#include <private/qqmldebugservice_p.h>
#include <private/qqmldebugservicefactory_p.h>

// The built plugin as Qt's plugin loader sees it.
class tst_QLumarinServiceFactory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the other slots, and a failure here stops them from running.
    void initTestCase();
    void metaData();
    void create_data();
    void create();
    void instanceLivesUntilDeleted();
    void onlyTheEntryPointsAreExported();

private:
    QQmlDebugServiceFactory *factory();
    QPluginLoader m_loader { QStringLiteral(LUMARIN_PLUGIN_FILE) };
};

void tst_QLumarinServiceFactory::initTestCase()
{
    // Test mode redirects the standard writable locations away from the user's real ones; it is
    // set before the load so that it already holds when plugin code first runs.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
}

QQmlDebugServiceFactory *tst_QLumarinServiceFactory::factory()
{
    // The cast gives null both when there is no instance and when it is of another type, so
    // callers check the result.
    return qobject_cast<QQmlDebugServiceFactory *>(m_loader.instance());
}

void tst_QLumarinServiceFactory::metaData()
{
    const QJsonObject metaData = m_loader.metaData();
    QCOMPARE(metaData.value(QLatin1String("IID")).toString(),
             QStringLiteral(QQmlDebugServiceFactory_iid));
    QCOMPARE(metaData.value(QLatin1String("className")).toString(),
             QStringLiteral("QLumarinServiceFactory"));
    const QJsonObject keys { { QStringLiteral("Keys"), QJsonArray { QStringLiteral("Lumarin") } } };
    // The whole object is compared, so an extra key or a second entry in the array fails as well.
    QCOMPARE(metaData.value(QLatin1String("MetaData")).toObject(), keys);
}

void tst_QLumarinServiceFactory::create_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("made");
    QTest::newRow("Lumarin") << QStringLiteral("Lumarin") << true;
    // Keys match exactly, including case.
    QTest::newRow("other case") << QStringLiteral("lumarin") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("another service") << QStringLiteral("QmlDebugger") << false;
}

void tst_QLumarinServiceFactory::create()
{
    QFETCH(QString, key);
    QFETCH(bool, made);

    QQmlDebugServiceFactory *serviceFactory = factory();
    QVERIFY(serviceFactory);
    // The scoped pointers delete the services at the end of the row; a deleted QObject detaches
    // itself from its parent, so the factory does not delete it again.
    QScopedPointer<QQmlDebugService> first(serviceFactory->create(key));
    QScopedPointer<QQmlDebugService> second(serviceFactory->create(key));
    QCOMPARE(!first.isNull(), made);
    QCOMPARE(!second.isNull(), made);
    // The remaining checks dereference first, which is null for the refused keys.
    if (!made)
        return;
    QVERIFY(first != second);
    QCOMPARE(first->parent(), serviceFactory);
    QCOMPARE(first->metaObject()->className(), "QLumarinServiceImpl");
    QCOMPARE(first->name(), QStringLiteral("Lumarin"));
    QCOMPARE(first->version(), 1.0f);
    QCOMPARE(first->state(), QQmlDebugService::NotConnected);
}

void tst_QLumarinServiceFactory::instanceLivesUntilDeleted()
{
    using Instance = QObject *(*)();
    QLibrary library(QStringLiteral(LUMARIN_PLUGIN_FILE));
    // The entry point is called directly to compare its result with the loader's; both use the
    // same loaded library and so the same root object.
    const auto instance = reinterpret_cast<Instance>(library.resolve("qt_plugin_instance"));
    QVERIFY2(instance, qPrintable(library.errorString()));

    QPointer<QObject> first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first.data());
    QCOMPARE(m_loader.instance(), first.data());
    // Deleting the root object clears the QPointer, and the next call to the entry point has to
    // build a new one. The addresses are not compared, as the allocator may reuse the old one.
    delete first;
    QPointer<QObject> next = instance();
    QVERIFY(next);
    QVERIFY(qobject_cast<QQmlDebugServiceFactory *>(next));
    QCOMPARE(instance(), next.data());
}

void tst_QLumarinServiceFactory::onlyTheEntryPointsAreExported()
{
    QProcess nm;
    // With -D, nm reads the dynamic symbol table, and --defined-only leaves out the symbols the
    // plugin merely imports.
    nm.start(QStringLiteral("nm"),
             { QStringLiteral("-D"), QStringLiteral("--defined-only"),
               QStringLiteral(LUMARIN_PLUGIN_FILE) });
    if (!nm.waitForStarted())
        QSKIP("nm is not installed");
    QVERIFY(nm.waitForFinished());
    QCOMPARE(nm.exitCode(), 0);

    // What every shared library defines besides its own exports.
    const QStringList standard { QStringLiteral("_init"), QStringLiteral("_fini"),
                                 QStringLiteral("__bss_start"), QStringLiteral("_edata"),
                                 QStringLiteral("_end") };
    QStringList exported;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        // The name is the last field: a line ending in " T qt_plugin_instance" yields
        // qt_plugin_instance. The output's final newline leaves an empty entry, which the check
        // below drops.
        const QString name = QString::fromLatin1(line).section(QLatin1Char(' '), -1);
        // UndefinedBehaviorSanitizer's type checks make a sanitizer build emit Qt's own weak
        // type information (QObjectData's); no build exports anything of ours but the two.
        const bool qtTypeInfo = (line.contains(" V _ZTI") || line.contains(" V _ZTS"))
            && !name.contains(QLatin1String("Lumarin"));
        if (!name.isEmpty() && !standard.contains(name) && !qtTypeInfo)
            exported.append(name);
    }
    // Sorting makes the comparison independent of nm's order; qt_plugin_instance comes before
    // either metadata name, as in the expected list.
    exported.sort();
    // Qt 6.3 renamed the metadata entry point.
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
    const QString metadata = QStringLiteral("qt_plugin_query_metadata_v2");
#else
    const QString metadata = QStringLiteral("qt_plugin_query_metadata");
#endif
    QCOMPARE(exported, QStringList({ QStringLiteral("qt_plugin_instance"), metadata }));
}

QTEST_MAIN(tst_QLumarinServiceFactory)

#include "tst_qlumarinservicefactory.moc"
