#include "Base/Clock.h"

#include <atomic>
#include <limits>

namespace krv {

namespace {

constexpr qint64 systemClock = std::numeric_limits<qint64>::min();

// Milliseconds since the epoch of the fixed time. Atomic, because names are
// also made in the segmentation worker thread.
std::atomic<qint64>& fixedTime()
{
    static std::atomic<qint64> milliseconds{systemClock};
    return milliseconds;
}

} // namespace

QDateTime Clock::now()
{
    const qint64 fixed = fixedTime().load();
    if (fixed == systemClock)
        return QDateTime::currentDateTime();
    return QDateTime::fromMSecsSinceEpoch(fixed);
}

void Clock::setFixedTime(const QDateTime& time)
{
    fixedTime().store(time.isValid() ? time.toMSecsSinceEpoch() : systemClock);
}

} // namespace krv
