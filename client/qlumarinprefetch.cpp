/*
 * Reads files on a pool thread while another thread collects the results, both meeting in one
 * State guarded by its mutex. The worker holds the lock for its bookkeeping, not while it reads a
 * file. Each worker shares ownership of its State, so one still busy after stop() or the
 * destructor keeps it alive and finds `stopped` set.
 */
#include "qlumarinprefetch.h"

#include <QtCore/qthreadpool.h>

QT_BEGIN_NAMESPACE

namespace {

qint64 bytesOf(const QLumarinServingPolicy::Reading &reading)
{
    qint64 bytes = 0;
    for (const QLumarinServingPolicy::Reading::Item &item : reading.items)
        bytes += item.answer.contents.size();
    return bytes;
}

} // namespace

void QLumarinPrefetch::start(QThreadPool *pool, const QLumarinFileServer &server,
                             QVector<Reading> readings, qint64 budget)
{
    // Abandons the earlier State, so an old worker cannot put its readings into the new one.
    stop();
    const std::shared_ptr<State> state = std::make_shared<State>();
    m_state = state;
    pool->start([state, server, readings = std::move(readings), budget]() mutable {
        for (Reading &reading : readings) {
            {
                QMutexLocker locker(&state->lock);
                // Tested before a read, so the sum may pass the budget by one reading: with a
                // budget of 100 and 90 held, 50 more bytes are still stored, and at 140 the next
                // round ends the worker.
                if (state->stopped || state->heldBytes > budget)
                    return;
                if (state->takenElsewhere.remove(reading.appPath))
                    continue;
            }
            QLumarinServingPolicy::read(&reading, server);
            const qint64 bytes = bytesOf(reading);
            QMutexLocker locker(&state->lock);
            if (state->stopped)
                return;
            // Read meanwhile by the caller, who did not want to wait.
            if (state->takenElsewhere.remove(reading.appPath))
                continue;
            state->heldBytes += bytes;
            state->read.insert(reading.appPath, std::move(reading));
        }
    });
}

std::optional<QLumarinPrefetch::Reading> QLumarinPrefetch::take(const QString &appPath)
{
    if (!m_state)
        return std::nullopt;
    QMutexLocker locker(&m_state->lock);
    const auto found = m_state->read.find(appPath);
    if (found == m_state->read.end()) {
        if (!m_state->stopped)
            m_state->takenElsewhere.insert(appPath);
        return std::nullopt;
    }
    Reading reading = std::move(*found);
    m_state->read.erase(found);
    m_state->heldBytes -= bytesOf(reading);
    return reading;
}

void QLumarinPrefetch::stop()
{
    if (!m_state)
        return;
    QMutexLocker locker(&m_state->lock);
    m_state->stopped = true;
    m_state->read.clear();
    m_state->takenElsewhere.clear();
    m_state->heldBytes = 0;
}

QT_END_NAMESPACE
