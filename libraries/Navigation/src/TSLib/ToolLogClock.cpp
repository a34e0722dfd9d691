/*
 * Reads the system's real-time clock and, on request, works out the local zone offset for that
 * same moment.
 */
#include "TSLib/ToolLogClock.h"

#include <ctime>

ToolLogClock::Time ToolLogClock::now()
{
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    Time time;
    time.seconds = static_cast<std::int64_t>(clock.tv_sec);
    time.microseconds = static_cast<std::int32_t>(clock.tv_nsec / 1000);
    return time;
}

ToolLogClock::Time ToolLogClock::now(Zone& zone)
{
    const Time time = now();
    const std::time_t seconds = static_cast<std::time_t>(time.seconds);
    std::tm local{};
    // localtime_r does not promise to read the zone data itself.
    tzset();
    if (localtime_r(&seconds, &local)) {
        // tm_gmtoff counts seconds east of UTC, hence the sign change: 3600 gives -60 minutes
        // west.
        zone.minutesWest = static_cast<int>(-local.tm_gmtoff / 60);
        zone.daylightSaving = local.tm_isdst > 0;
    }
    return time;
}
