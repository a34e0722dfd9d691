#pragma once

#include "Base/CaProgressMonitor.h"

#include <string>
#include <vector>

namespace krv::test {

// A progress monitor that writes down how it is driven: "start <text>
// <total> <cancelable><counter> <step>" (flags as 0 or 1), "tick", "end".
class RecordingProgressMonitor : public CaProgressMonitor
{
public:
    // Installs a new monitor in place of the installed one, which owns it.
    static RecordingProgressMonitor* install()
    {
        auto* monitor = new RecordingProgressMonitor;
        setInstance(monitor);
        return monitor;
    }

    void start(const std::string& text, int totalSteps, bool cancelable, bool showCounter, int stepSize) override
    {
        events.push_back("start " + text + " " + std::to_string(totalSteps) + " " + std::to_string(cancelable) +
                         std::to_string(showCounter) + " " + std::to_string(stepSize));
    }
    void tick() override { events.push_back("tick"); }
    void end() override { events.push_back("end"); }

    std::vector<std::string> events;
};

} // namespace krv::test
