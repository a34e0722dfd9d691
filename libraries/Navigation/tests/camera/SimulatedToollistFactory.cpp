/*
 * Builds a simulated camera whose tool is in place before the timer starts.
 */
#include "SimulatedToollistFactory.h"

#include "SimulatedToollist.h"

Toollist* SimulatedToollistFactory::createToollist()
{
    auto* list = new SimulatedToollist(slotCount, 1);
    list->toolArrives(0, "SimPointer", 4);
    list->startDriving(driveInterval);
    return list;
}
