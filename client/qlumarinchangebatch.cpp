#include "qlumarinchangebatch.h"

#include <QtCore/qelapsedtimer.h>

QT_BEGIN_NAMESPACE

namespace {
// Paths between two looks at the clock: one costs microseconds.
constexpr int s_step = 64;
} // namespace

QLumarinChangeBatch::QLumarinChangeBatch(QLumarinServingPolicy *policy, QObject *parent)
    : QObject(parent), m_policy(policy)
{
    m_nextSlice.setSingleShot(true);
    m_nextSlice.setInterval(0);
    connect(&m_nextSlice, &QTimer::timeout, this, &QLumarinChangeBatch::work, Qt::DirectConnection);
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
    if (m_working)
        return;
    m_working = true;
    QElapsedTimer slice;
    slice.start();
    while (isBusy() && slice.elapsed() < s_sliceMs) {
        const int to = qMin(m_next + s_step, int(m_paths.size()));
        m_policy->changeSome(m_paths, m_next, to, m_seenExisting, &m_plan);
        m_next = to;
    }
    // What the slice sends goes out now; only the last slice's plan reloads.
    QLumarinServingPolicy::Plan plan = std::move(m_plan);
    m_plan = QLumarinServingPolicy::Plan();
    const QStringList paths = m_paths.mid(m_planned, m_next - m_planned);
    m_planned = m_next;
    if (isBusy()) {
        m_nextSlice.start();
    } else {
        m_policy->finishChange(&plan);
        m_paths.clear();
        m_seenExisting.clear();
        m_next = 0;
        m_planned = 0;
    }
    m_working = false;
    Q_EMIT planned(paths, &plan);
}

QT_END_NAMESPACE
