/*
 * Counts holds under a mutex and wakes the waiters when the last one is released, so overlapping
 * runs delay them together.
 */
#include "data/WorkerHold.h"

namespace krv::oct {

void WorkerHold::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_holds;
}

void WorkerHold::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A surplus release must not make the count negative, because waitUntilReleased waits for
        // exactly zero.
        if (m_holds > 0)
            --m_holds;
        if (m_holds > 0)
            return;
    }
    m_released.notify_all();
}

bool WorkerHold::isHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holds > 0;
}

void WorkerHold::waitUntilReleased() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait(lock, [this] { return m_holds == 0; });
}

} // namespace krv::oct
