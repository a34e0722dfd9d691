// The entry point of the simulated camera as a run-time plug-in.
#include "SimulatedToollistFactory.h"

extern "C" __attribute__((visibility("default"))) void* factory0()
{
    return static_cast<ToollistFactory*>(new SimulatedToollistFactory);
}
