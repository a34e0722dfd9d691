#pragma once

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <string>

// Wall time and resident memory of the running benchmark, read from the
// process's own status so that the figures need no external tool.
namespace krv::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of the process in bytes from /proc/self/status
// ("VmRSS" now, "VmHWM" its peak since the last reset).
inline long long statusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key + ":") {
            long long kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Measures how far the resident memory rises above where it stands now.
class PeakMemory
{
public:
    PeakMemory()
    {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak
        m_baseline = statusBytes("VmRSS");
    }
    long long rise() const { return statusBytes("VmHWM") - m_baseline; }

private:
    long long m_baseline = 0;
};

} // namespace krv::bench
