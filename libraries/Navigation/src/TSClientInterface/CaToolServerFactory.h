#pragma once

#include "krvNavigationExport.h"

class CaToolServer;

// What the client-interface plug-in's entry point "factory0" returns.
class KRV_NAVIGATION_EXPORT CaToolServerFactory
{
public:
    CaToolServerFactory();
    virtual ~CaToolServerFactory();

    CaToolServerFactory(const CaToolServerFactory&) = delete;
    CaToolServerFactory& operator=(const CaToolServerFactory&) = delete;

    // A new server interface owned by the caller.
    virtual CaToolServer* createToolServer() = 0;
};
