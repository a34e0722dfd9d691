#pragma once

#include "krvNavigationExport.h"

#include <cstdint>

// The clock of the tool log's position records: wall-clock time since
// 1970-01-01 00:00 UTC and, on request, the local time-zone offset.
class KRV_NAVIGATION_EXPORT ToolLogClock
{
public:
    struct Time
    {
        std::int64_t seconds = 0;
        std::int32_t microseconds = 0; // within the second
    };
    struct Zone
    {
        int minutesWest = 0; // of UTC
        bool daylightSaving = false;
    };

    static Time now();
    // The time, and the local zone in force at that time.
    static Time now(Zone& zone);
};
