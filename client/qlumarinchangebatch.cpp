/*
 * Works through a growing list of changed paths with two marks: m_next, up to which the policy has
 * seen them, and m_planned, up to which they were handed out in a plan. work() runs until its time
 * is up, then continues by a zero timer, or by the reader's answer when it has to wait for a big
 * listing.
 */
#include "qlumarinchangebatch.h"

#include <QtCore/qelapsedtimer.h>
#include <QtCore/qfileinfo.h>

QT_BEGIN_NAMESPACE

namespace {
// Paths between two looks at the clock: one costs microseconds.
constexpr int s_step = 64;
} // namespace

QLumarinChangeBatch::QLumarinChangeBatch(QLumarinServingPolicy *policy, QObject *parent)
    : QObject(parent), m_policy(policy)
{
    m_reader.setMaxThreadCount(1);
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(0);
    connect(&m_nextSlice, &QTimer::timeout, this, &QLumarinChangeBatch::work, Qt::DirectConnection);
}

QLumarinChangeBatch::~QLumarinChangeBatch()
{
    // The reader's task uses this object, so it has to finish before the members go.
    m_reader.waitForDone();
}

void QLumarinChangeBatch::add(const QStringList &localPaths, const QSet<QString> &seenExisting)
{
    m_paths += localPaths;
    m_seenExisting.unite(seenExisting);
    if (!m_nextSlice.isActive())
        work();
}

void QLumarinChangeBatch::work()
{
    // A plan carried out from within a slice may report changes again.
    if (m_working || m_waiting)
        return;
    m_working = true;
    QElapsedTimer slice;
    slice.start();
    while (isBusy() && slice.elapsed() < s_sliceMs) {
        int to = qMin(m_next + s_step, int(m_paths.size()));
        const int big = firstBigListing(m_next, to);
        // With a big listing at 100, a step from 64 first ends at 100; the next round finds it at
        // m_next, starts the reader and leaves the loop.
        if (big == m_next) {
            readAhead(m_paths.at(big));
            break;
        }
        if (big > m_next)
            to = big;
        m_policy->changeSome(m_paths, m_next, to, m_seenExisting, &m_plan);
        m_next = to;
    }
    // What the slice sends goes out now; only the last slice's plan reloads.
    QLumarinServingPolicy::Plan plan = std::move(m_plan);
    m_plan = QLumarinServingPolicy::Plan();
    const QStringList paths = m_paths.mid(m_planned, m_next - m_planned);
    m_planned = m_next;
    if (m_waiting) {
        m_working = false;
        if (!paths.isEmpty())
            Q_EMIT planned(paths, &plan);
        return;
    }
    if (isBusy()) {
        m_nextSlice.start();
    } else {
        // Only reached with no path left, so changes that joined meanwhile share this one
        // decision.
        m_policy->finishChange(&plan);
        m_paths.clear();
        m_seenExisting.clear();
        m_next = 0;
        m_planned = 0;
    }
    // Cleared before the signal, whose receiver may call add() and so enter work() again; nothing
    // of this object is touched afterwards.
    m_working = false;
    Q_EMIT planned(paths, &plan);
}

int QLumarinChangeBatch::firstBigListing(int from, int to) const
{
    for (int i = from; i < to; ++i) {
        const QString &path = m_paths.at(i);
        // The file system is asked last, and only about listed folders not prepared yet.
        if (m_policy->isListed(path) && !m_policy->isPrepared(path)
            && QFileInfo(path).size() >= s_bigListingBytes)
            return i;
    }
    return -1;
}

void QLumarinChangeBatch::readAhead(const QString &localPath)
{
    m_waiting = true;
    // The thread works on its own copy of the server and leaves m_policy alone; the result is
    // stored back in this object's thread.
    const QLumarinFileServer server = m_policy->fileServer();
    m_reader.start([this, server, localPath] {
        const QLumarinServingPolicy::Prepared prepared
            = QLumarinServingPolicy::prepare(localPath, server);
        QMetaObject::invokeMethod(
            this,
            [this, localPath, prepared] {
                m_policy->setPrepared(localPath, prepared);
                // Has to come before work(), which returns at once while waiting.
                m_waiting = false;
                work();
            },
            Qt::QueuedConnection);
    });
}

QT_END_NAMESPACE
