#pragma once

#include "TSLib/ToollistFactory.h"

// Makes simulated cameras of four slots with one tool, "SimPointer", in
// slot 0, driven every 20 ms.
class SimulatedToollistFactory : public ToollistFactory
{
public:
    static constexpr int slotCount = 4;
    static constexpr int driveInterval = 20; // ms

    Toollist* createToollist() override;
};
