/*
 * Logs when a camera plug-in's tool list factory is created and destroyed.
 */
#include "TSLib/ToollistFactory.h"

#include "Base/LogLine.h"

ToollistFactory::ToollistFactory()
{
    KRV_LOG("toolserver") << "ToollistFactory constructor";
}

ToollistFactory::~ToollistFactory()
{
    KRV_LOG("toolserver") << "ToollistFactory destructor";
}
