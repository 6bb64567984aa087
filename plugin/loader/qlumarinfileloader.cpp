#include "qlumarinfileloader.h"

#include "qlumarinqtcompat.h"
#include "scene/qlumarinsubscription.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qcryptographichash.h>
#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qendian.h>
#include <QtCore/qstandardpaths.h>
#include <QtQml/qqmlfile.h>

#include <utility>

QT_BEGIN_NAMESPACE

// One path in flight: every caller waiting for it shares the answer.
struct QLumarinFileLoader::Fetch
{
    quint64 activityAtRequest = 0;
    Outcome outcome = NoAnswer;
    QByteArray contents;
    QStringList entries;
    qint64 modifiedMs = 0;
};

namespace {

// 2001-09-09, and 2^41 ms (about 70 years) after it: a plausible span for a file's time.
const qint64 s_earliestTimeMs = Q_INT64_C(1000000000000);
const quint64 s_timeSpanMs = Q_UINT64_C(1) << 41;

qint64 hashedTime(const QByteArray &data)
{
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    const quint64 bits = qFromBigEndian<quint64>(digest.constData());
    return s_earliestTimeMs + qint64(bits % s_timeSpanMs);
}

} // namespace

// Qt's QML disk cache keeps one compilation per source path and trusts it while the source's
// modification time equals the one stored in it to the millisecond (and the compilations of its
// imports are unchanged). A time of the call, as the moment of each open, made every served
// file look new: each load compiled and wrote every file again. A time made from the bytes
// lets the cache reuse a compilation in any load and any run while the bytes are the same, and
// recompile on every change, however fast and whatever its size. Two versions of one path would
// have to meet in 41 bits of a SHA-1 for a stale compilation to be taken: about once in 2^41.
qint64 QLumarinFileLoader::contentsTime(const QByteArray &contents)
{
    return hashedTime(contents);
}

// A folder's time changes when its listing does, as a local folder's does when an entry comes
// or goes; "/" cannot be part of a name, so different listings join into different bytes.
qint64 QLumarinFileLoader::listingTime(const QStringList &entries)
{
    return hashedTime(entries.join(QLatin1Char('/')).toUtf8());
}

int QLumarinFileLoader::defaultFetchTimeout()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("LUMARIN_FETCH_TIMEOUT_MS", &ok);
    return ok && value >= 0 ? value : 5000;
}

QLumarinFileLoader::QLumarinFileLoader() : m_fetchTimeoutMs(defaultFetchTimeout())
{
    // Qt's own built-in resources (shaders, its QML imports) live under this root.
    m_exclusions.exclude(QStringLiteral(":/qt-project.org"));
    m_exclusions.exclude(QStringLiteral(":/QtQuick/Controls/Styles"));
    m_exclusions.exclude(QStringLiteral(":/ExtrasImports/QtQuick/Controls/Styles"));
    m_exclusions.exclude(QStringLiteral(":/qgradient"));
    m_exclusions.exclude(QStringLiteral("/etc"));
    for (int location = QLibraryInfo::PrefixPath; location <= QLibraryInfo::ExamplesPath;
         ++location)
        m_exclusions.exclude(
            QLumarinQtCompat::libraryPath(QLumarinQtCompat::LibraryPath(location)));
    m_exclusions.exclude(QLumarinQtCompat::libraryPath(QLibraryInfo::SettingsPath));
    const QStandardPaths::StandardLocation standardLocations[]
        = { QStandardPaths::AppLocalDataLocation, QStandardPaths::CacheLocation,
            QStandardPaths::GenericDataLocation,  QStandardPaths::ConfigLocation,
            QStandardPaths::GenericCacheLocation, QStandardPaths::GenericConfigLocation,
            QStandardPaths::AppDataLocation,      QStandardPaths::AppConfigLocation };
    for (QStandardPaths::StandardLocation location : standardLocations) {
        for (const QString &path : QStandardPaths::standardLocations(location))
            m_exclusions.exclude(path);
    }
    m_exclusions.admit(QLumarinQtCompat::libraryPath(QLibraryInfo::TestsPath));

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
                                                       QStringList *entries, qint64 *modifiedMs)
{
    QMutexLocker locker(&m_lock);
    const auto cachedFile = m_contentsCache.constFind(path);
    if (cachedFile != m_contentsCache.constEnd()) {
        if (contents)
            *contents = cachedFile->contents;
        if (modifiedMs)
            *modifiedMs = cachedFile->modifiedMs;
        return FileObtained;
    }
    const auto cachedDirectory = m_entriesCache.constFind(path);
    if (cachedDirectory != m_entriesCache.constEnd()) {
        if (entries)
            *entries = cachedDirectory->entries;
        if (modifiedMs)
            *modifiedMs = cachedDirectory->modifiedMs;
        return DirectoryObtained;
    }
    if (m_closing || m_clientGone.load() || isAbsentFromListing(path))
        return NotProvided;

    QSharedPointer<Fetch> fetch = m_pending.value(path);
    if (!fetch) {
        fetch.reset(new Fetch);
        fetch->activityAtRequest = m_activity.load();
        m_pending.insert(path, fetch);
        // The service writes the Request on this thread; no answer can be taken in before the
        // wait below starts, since every receiver needs the lock.
        Q_EMIT request(path);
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
                finishFetch(path, NotProvided, QByteArray(), QStringList(), 0);
                m_changes.everything = true;
            }
        }
    }
    if (--m_waiting == 0 && m_closing)
        m_answered.wakeAll();

    if (fetch->outcome == FileObtained && contents)
        *contents = fetch->contents;
    else if (fetch->outcome == DirectoryObtained && entries)
        *entries = fetch->entries;
    if (modifiedMs)
        *modifiedMs = fetch->modifiedMs;
    return fetch->outcome;
}

// For a client that says its listings are complete, a folder it listed answers for everything
// in it without a round trip: a name that is not in the listing (a file selector's "+linux", a
// qmldir that is not there) is not the client's, for as long as no File or newer listing says
// otherwise. Any other client may serve names its listings leave out (generated files, a
// second folder mapped below the first), so it gets its Request. The nearest listed folder on
// the way up decides; nothing is excluded, so a later File for the path is served. Only a
// listing the app asked for (or one replacing it) speaks for what it lacks: a listing nobody
// asked for, such as one of "/" that the app never opens through the hook, may be partial or
// damaged, and would hide a whole tree.
bool QLumarinFileLoader::isAbsentFromListing(const QString &path) const
{
    if (m_entriesCache.isEmpty() || !m_subscription
        || !m_subscription->has(QLumarinProtocol::CompleteListings))
        return false;
    int end = path.size();
    while (end > 0) {
        const int slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
        if (slash < 0)
            return false;
        // The folder of "/a" is "/", that of ":/a" is ":/".
        const bool top = slash == 0 || (slash == 1 && path.at(0) == QLatin1Char(':'));
        const auto listing = m_entriesCache.constFind(path.left(top ? slash + 1 : slash));
        if (listing != m_entriesCache.constEnd()) {
            return listing->answersForAbsentNames
                && !listing->names.contains(path.mid(slash + 1, end - slash - 1));
        }
        end = slash;
        if (top)
            return false;
    }
    return false;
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
        QMetaObject::invokeMethod(
            this, [] {}, Qt::BlockingQueuedConnection);

    const QString path = QQmlFile::urlToLocalFileOrQrc(url);
    if (path.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    m_exclusions.admit(path);
}

// Hashing and indexing happen once per answer, here on the worker thread and before the lock,
// so opening a cached file costs no more than a lookup.
void QLumarinFileLoader::acceptFile(const QString &path, const QByteArray &contents)
{
    const StoredFile stored { contents, contentsTime(contents) };
    QMutexLocker locker(&m_lock);
    const auto earlier = m_contentsCache.constFind(path);
    if (m_exclusions.isExcluded(path) || m_entriesCache.contains(path)
        || (earlier != m_contentsCache.constEnd() && earlier->contents != contents)) {
        m_changes.files.insert(path);
    }
    m_exclusions.admit(path);
    m_contentsCache.insert(path, stored);
    finishFetch(path, FileObtained, contents, QStringList(), stored.modifiedMs);
}

void QLumarinFileLoader::acceptDirectory(const QString &path, const QStringList &entries)
{
    StoredListing stored { entries, QSet<QString>(entries.cbegin(), entries.cend()),
                           listingTime(entries) };
    QMutexLocker locker(&m_lock);
    const auto earlier = m_entriesCache.constFind(path);
    // A client whose listings are complete vouches for every listing it sends, asked for or not.
    stored.answersForAbsentNames = m_pending.contains(path)
        || (m_subscription && m_subscription->has(QLumarinProtocol::CompleteListings))
        || (earlier != m_entriesCache.constEnd() && earlier->answersForAbsentNames);
    if (m_exclusions.isExcluded(path) || m_contentsCache.contains(path)
        || (earlier != m_entriesCache.constEnd() && earlier->names != stored.names)) {
        m_changes.folders.insert(path);
        // A qmldir that comes or goes changes what the folder's imports mean.
        const QString qmldir = QStringLiteral("qmldir");
        if (earlier == m_entriesCache.constEnd()
            || earlier->names.contains(qmldir) != stored.names.contains(qmldir))
            m_changes.files.insert(path + QLatin1String("/qmldir"));
    }
    m_exclusions.admit(path);
    m_entriesCache.insert(path, stored);
    finishFetch(path, DirectoryObtained, QByteArray(), entries, stored.modifiedMs);
}

void QLumarinFileLoader::rejectPath(const QString &path)
{
    QMutexLocker locker(&m_lock);
    if (!m_exclusions.isExcluded(path)) {
        if (m_contentsCache.contains(path))
            m_changes.files.insert(path);
        if (m_entriesCache.contains(path))
            m_changes.folders.insert(path);
    }
    // Excluded before the caller hears of it, so its fallback open is not intercepted again.
    m_exclusions.exclude(path);
    finishFetch(path, NotProvided, QByteArray(), QStringList(), 0);
}

void QLumarinFileLoader::dropCaches()
{
    QMutexLocker locker(&m_lock);
    m_contentsCache.clear();
    m_entriesCache.clear();
    m_changes.everything = true;
}

QLumarinFileLoader::Changes QLumarinFileLoader::takeChanges()
{
    QMutexLocker locker(&m_lock);
    return std::exchange(m_changes, Changes());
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
                                     const QByteArray &contents, const QStringList &entries,
                                     qint64 modifiedMs)
{
    const QSharedPointer<Fetch> fetch = m_pending.take(path);
    if (!fetch)
        return;
    fetch->outcome = outcome;
    fetch->contents = contents;
    fetch->entries = entries;
    fetch->modifiedMs = modifiedMs;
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
    if (!m_pending.isEmpty())
        m_changes.everything = true;
    for (const QSharedPointer<Fetch> &fetch : qAsConst(m_pending))
        fetch->outcome = NotProvided;
    m_pending.clear();
    m_answered.wakeAll();
}

QT_END_NAMESPACE
