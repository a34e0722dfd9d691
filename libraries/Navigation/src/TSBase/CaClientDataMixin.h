#pragma once

#include "krvNavigationExport.h"

class CaClientData;

// Holds one user-data object and deletes it with itself.
class KRV_NAVIGATION_EXPORT CaClientDataMixin
{
public:
    CaClientDataMixin() = default;
    virtual ~CaClientDataMixin();

    // Assignment shares the pointer, as the tools always did; only one of
    // the two may keep it when both are destroyed.
    CaClientDataMixin(const CaClientDataMixin&) = delete;
    CaClientDataMixin& operator=(const CaClientDataMixin& other);

    CaClientData* getClientData() const { return m_clientData; }
    // Returns the previous data, which then belongs to the caller.
    CaClientData* setClientData(CaClientData* data);

private:
    CaClientData* m_clientData = nullptr;
};
