#pragma once

#include "krvNavigationExport.h"

// Whatever a user of the tools wants to keep with a tool; the tool deletes it.
class KRV_NAVIGATION_EXPORT CaClientData
{
public:
    virtual ~CaClientData();
};
