#include "layerSeg/SegThreads.h"

#include <QByteArray>
#include <QtGlobal>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace krv::oct {

namespace {

constexpr unsigned kMostThreads = 64;

// The processors this process may run on: a container or `taskset` often
// allows fewer than the machine has, and more threads than those only wait.
unsigned processorsAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

} // namespace

unsigned segmentationThreads()
{
    bool valid = false;
    const int asked = qEnvironmentVariableIntValue("KRV_SEGMENTATION_THREADS", &valid);
    if (valid && asked >= 1 && asked <= int(kMostThreads))
        return unsigned(asked);
    return std::clamp(processorsAvailable(), 1u, kMostThreads);
}

} // namespace krv::oct
