#pragma once

#include <condition_variable>
#include <mutex>

namespace krv::oct {

// Whether a segmentation run holds an item: from the moment its worker may
// write the item until the worker has left the run's last step. What reads
// the item's content meanwhile (a store of its patient) waits for the
// release instead of copying lists that the worker is growing.
//
// Holds are taken on the item's thread, released on any thread. The worker
// never waits for the GUI thread (it only posts its reports), so a GUI
// thread that waits here is woken by the worker alone.
class WorkerHold
{
public:
    void take();
    // One per take.
    void release();
    bool isHeld() const;
    // Returns at once when no run holds the item.
    void waitUntilReleased() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    int m_holds = 0;
};

} // namespace krv::oct
