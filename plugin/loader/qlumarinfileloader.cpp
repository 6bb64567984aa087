#include "qlumarinfileloader.h"

#include "service/qlumarinserviceimpl.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qlibraryinfo.h>
#include <QtCore/qstandardpaths.h>
#include <QtQml/qqmlfile.h>

QT_BEGIN_NAMESPACE

// One path in flight: every caller waiting for it shares the answer.
struct QLumarinFileLoader::Fetch
{
    quint64 activityAtRequest = 0;
    Outcome outcome = NoAnswer;
    QByteArray contents;
    QStringList entries;
};

int QLumarinFileLoader::defaultFetchTimeout()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("LUMARIN_FETCH_TIMEOUT_MS", &ok);
    return ok && value >= 0 ? value : 5000;
}

QLumarinFileLoader::QLumarinFileLoader(QLumarinServiceImpl *service)
    : m_serviceGuard(service), m_fetchTimeoutMs(defaultFetchTimeout())
{
    // Qt's own built-in resources (shaders, its QML imports) live under this root.
    m_exclusions.exclude(QStringLiteral(":/qt-project.org"));
    m_exclusions.exclude(QStringLiteral(":/QtQuick/Controls/Styles"));
    m_exclusions.exclude(QStringLiteral(":/ExtrasImports/QtQuick/Controls/Styles"));
    m_exclusions.exclude(QStringLiteral(":/qgradient"));
    m_exclusions.exclude(QStringLiteral("/etc"));
    for (int location = QLibraryInfo::PrefixPath; location <= QLibraryInfo::ExamplesPath;
         ++location)
        m_exclusions.exclude(QLibraryInfo::location(QLibraryInfo::LibraryLocation(location)));
    m_exclusions.exclude(QLibraryInfo::location(QLibraryInfo::SettingsPath));
    const QStandardPaths::StandardLocation standardLocations[]
        = { QStandardPaths::AppLocalDataLocation, QStandardPaths::CacheLocation,
            QStandardPaths::GenericDataLocation,  QStandardPaths::ConfigLocation,
            QStandardPaths::GenericCacheLocation, QStandardPaths::GenericConfigLocation,
            QStandardPaths::AppDataLocation,      QStandardPaths::AppConfigLocation };
    for (QStandardPaths::StandardLocation location : standardLocations) {
        for (const QString &path : QStandardPaths::standardLocations(location))
            m_exclusions.exclude(path);
    }
    m_exclusions.admit(QLibraryInfo::location(QLibraryInfo::TestsPath));

    connect(this, &QLumarinFileLoader::request, service, &QLumarinServiceImpl::sendRequest,
            Qt::DirectConnection);
    connect(service, &QLumarinServiceImpl::directory, this, &QLumarinFileLoader::acceptDirectory,
            Qt::AutoConnection);
    connect(service, &QLumarinServiceImpl::file, this, &QLumarinFileLoader::acceptFile,
            Qt::AutoConnection);
    connect(service, &QLumarinServiceImpl::error, this, &QLumarinFileLoader::rejectPath,
            Qt::AutoConnection);
    connect(service, &QLumarinServiceImpl::clearCache, this, &QLumarinFileLoader::dropCaches,
            Qt::AutoConnection);

    // A quitting application destroys its QML engines before this loader, and an engine waits
    // for its own threads (the image reader's) to end: one of them still waiting for the client
    // would keep the application from ever ending. Once it quits, nothing more is asked.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &QLumarinFileLoader::stopFetching, Qt::DirectConnection);

    moveToThread(&m_worker);
    m_worker.setObjectName(QStringLiteral("Lumarin file loader"));
    m_worker.start(QThread::InheritPriority);
}

QLumarinFileLoader::~QLumarinFileLoader()
{
    {
        // Nobody may still be inside obtain() when the lock and the caches go.
        QMutexLocker locker(&m_lock);
        m_closing = true;
        releaseWaiters();
        while (m_waiting > 0)
            m_answered.wait(&m_lock);
    }
    m_worker.quit();
    m_worker.wait();
}

QLumarinFileLoader::Outcome QLumarinFileLoader::obtain(const QString &path, QByteArray *contents,
                                                       QStringList *entries)
{
    QMutexLocker locker(&m_lock);
    const auto cachedFile = m_contentsCache.constFind(path);
    if (cachedFile != m_contentsCache.constEnd()) {
        if (contents)
            *contents = cachedFile.value();
        return FileObtained;
    }
    const auto cachedDirectory = m_entriesCache.constFind(path);
    if (cachedDirectory != m_entriesCache.constEnd()) {
        if (entries)
            *entries = cachedDirectory.value();
        return DirectoryObtained;
    }
    if (m_closing || m_clientGone.load())
        return NotProvided;

    QSharedPointer<Fetch> fetch = m_pending.value(path);
    if (!fetch) {
        fetch.reset(new Fetch);
        fetch->activityAtRequest = m_activity.load();
        m_pending.insert(path, fetch);
        // The service writes the Request on this thread; no answer can be taken in before the
        // wait below starts, since every receiver needs the lock.
        emit request(path);
    }

    const QDeadlineTimer deadline = m_fetchTimeoutMs > 0 ? QDeadlineTimer(m_fetchTimeoutMs)
                                                         : QDeadlineTimer(QDeadlineTimer::Forever);
    ++m_waiting;
    while (fetch->outcome == NoAnswer) {
        if (!m_answered.wait(&m_lock, deadline) && fetch->outcome == NoAnswer) {
            // A client that leaves is never reported by the debug server: silence since the
            // request counts as its departure, until it sends something again.
            if (m_activity.load() == fetch->activityAtRequest) {
                m_clientGone.store(true);
                releaseWaiters();
            } else {
                finishFetch(path, NotProvided, QByteArray(), QStringList());
            }
        }
    }
    if (--m_waiting == 0 && m_closing)
        m_answered.wakeAll();

    if (fetch->outcome == FileObtained && contents)
        *contents = fetch->contents;
    else if (fetch->outcome == DirectoryObtained && entries)
        *entries = fetch->entries;
    return fetch->outcome;
}

bool QLumarinFileLoader::isExcluded(const QString &path) const
{
    QMutexLocker locker(&m_lock);
    return m_exclusions.isExcluded(path);
}

void QLumarinFileLoader::admitUrl(const QUrl &url)
{
    // Files the client sent before this Load are taken in on the worker thread, while the load
    // itself runs on the GUI thread: let the worker store them first, or a reload right after a
    // save could still be served the old contents from the cache.
    if (QThread::currentThread() != &m_worker && m_worker.isRunning())
        QMetaObject::invokeMethod(this, [] {}, Qt::BlockingQueuedConnection);

    const QString path = QQmlFile::urlToLocalFileOrQrc(url);
    if (path.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    m_exclusions.admit(path);
}

void QLumarinFileLoader::acceptFile(const QString &path, const QByteArray &contents)
{
    QMutexLocker locker(&m_lock);
    m_exclusions.admit(path);
    m_contentsCache.insert(path, contents);
    finishFetch(path, FileObtained, contents, QStringList());
}

void QLumarinFileLoader::acceptDirectory(const QString &path, const QStringList &entries)
{
    QMutexLocker locker(&m_lock);
    m_exclusions.admit(path);
    m_entriesCache.insert(path, entries);
    finishFetch(path, DirectoryObtained, QByteArray(), entries);
}

void QLumarinFileLoader::rejectPath(const QString &path)
{
    QMutexLocker locker(&m_lock);
    // Excluded before the caller hears of it, so its fallback open is not intercepted again.
    m_exclusions.exclude(path);
    finishFetch(path, NotProvided, QByteArray(), QStringList());
}

void QLumarinFileLoader::dropCaches()
{
    QMutexLocker locker(&m_lock);
    m_contentsCache.clear();
    m_entriesCache.clear();
}

void QLumarinFileLoader::setClientAttached(bool attached)
{
    QMutexLocker locker(&m_lock);
    m_clientGone.store(!attached);
    if (!attached)
        releaseWaiters();
}

void QLumarinFileLoader::noteClientActivity()
{
    m_activity.fetch_add(1);
    if (!m_clientGone.load())
        return;
    QMutexLocker locker(&m_lock);
    m_clientGone.store(false);
}

void QLumarinFileLoader::finishFetch(const QString &path, Outcome outcome,
                                     const QByteArray &contents, const QStringList &entries)
{
    const QSharedPointer<Fetch> fetch = m_pending.take(path);
    if (!fetch)
        return;
    fetch->outcome = outcome;
    fetch->contents = contents;
    fetch->entries = entries;
    m_answered.wakeAll();
}

// Every caller in a wait falls back to the application's own files; nothing is excluded.
void QLumarinFileLoader::stopFetching()
{
    QMutexLocker locker(&m_lock);
    m_closing = true;
    releaseWaiters();
}

void QLumarinFileLoader::releaseWaiters()
{
    for (const QSharedPointer<Fetch> &fetch : qAsConst(m_pending))
        fetch->outcome = NotProvided;
    m_pending.clear();
    m_answered.wakeAll();
}

QT_END_NAMESPACE
