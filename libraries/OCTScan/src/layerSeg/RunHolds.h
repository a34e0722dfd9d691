#pragma once

#include "data/WorkerHold.h"

#include <memory>
#include <mutex>
#include <vector>

namespace krv::oct {

// The holds of one segmentation run on the items its steps write. They are
// taken when the worker takes the run up and given back once: by the worker
// after the run's last step, or by the interface once it has stopped the
// worker before that step was reached. A run given back before it was taken
// up (replaced by the next start) takes nothing.
class RunHolds
{
public:
    // The item's hold is taken with the others, or at once when they are
    // already taken.
    void add(const std::shared_ptr<WorkerHold>& hold);
    void take();
    // Any thread; only the first call gives the holds back.
    void release();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<WorkerHold>> m_holds;
    bool m_taken = false;
    bool m_released = false;
};

} // namespace krv::oct
