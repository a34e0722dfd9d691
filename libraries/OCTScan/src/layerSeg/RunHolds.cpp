/*
 * Two flags that are never reset, guarded by one mutex, make repeated take and release calls do
 * nothing.
 */
#include "layerSeg/RunHolds.h"

#include <algorithm>

namespace krv::oct {

void RunHolds::add(const std::shared_ptr<WorkerHold>& hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compared by pointer, so a hold added twice is taken and released once.
    if (m_released || std::find(m_holds.begin(), m_holds.end(), hold) != m_holds.end())
        return;
    m_holds.push_back(hold);
    if (m_taken)
        hold->take();
}

void RunHolds::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_taken || m_released)
        return;
    m_taken = true;
    for (const auto& hold : m_holds)
        hold->take();
}

void RunHolds::release()
{
    std::vector<std::shared_ptr<WorkerHold>> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_released)
            return;
        m_released = true;
        // Holds not yet taken are dropped without a release call.
        if (m_taken)
            held.swap(m_holds);
        m_holds.clear();
    }
    // The lock is gone here, so a hold's release may call back without deadlock.
    for (const auto& hold : held)
        hold->release();
}

} // namespace krv::oct
