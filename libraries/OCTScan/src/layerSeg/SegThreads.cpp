#include "layerSeg/SegThreads.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <thread>

namespace krv::oct {

namespace {

constexpr unsigned kMostThreads = 64;

} // namespace

unsigned segmentationThreads()
{
    bool valid = false;
    const int asked = qEnvironmentVariableIntValue("KRV_SEGMENTATION_THREADS", &valid);
    if (valid && asked >= 1 && asked <= int(kMostThreads))
        return unsigned(asked);
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

} // namespace krv::oct
