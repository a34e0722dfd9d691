/*
 * Manages one raw pointer: the destructor deletes the object, while setClientData() only exchanges
 * it and deletes nothing.
 */
#include "TSBase/CaClientDataMixin.h"

#include "TSBase/CaClientData.h"

CaClientDataMixin::~CaClientDataMixin()
{
    // Deleting null does nothing, so no check is needed.
    delete m_clientData;
}

CaClientDataMixin& CaClientDataMixin::operator=(const CaClientDataMixin& other)
{
    m_clientData = other.m_clientData;
    return *this;
}

CaClientData* CaClientDataMixin::setClientData(CaClientData* data)
{
    CaClientData* previous = m_clientData;
    m_clientData = data;
    return previous;
}
