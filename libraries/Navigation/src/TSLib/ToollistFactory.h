#pragma once

#include "krvNavigationExport.h"

class Toollist;

// What a camera plug-in's entry point "factory0" returns: the maker of the
// plug-in's tool list.
class KRV_NAVIGATION_EXPORT ToollistFactory
{
public:
    ToollistFactory();
    virtual ~ToollistFactory();

    ToollistFactory(const ToollistFactory&) = delete;
    ToollistFactory& operator=(const ToollistFactory&) = delete;

    // A new tool list, owned by the caller. Its status says whether the
    // camera is ready.
    virtual Toollist* createToollist() = 0;
};
