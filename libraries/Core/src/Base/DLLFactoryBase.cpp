/*
 * Resolves the entry point during construction; a missing library or symbol leaves the function
 * pointer null.
 */
#include "Base/DLLFactoryBase.h"

DLLFactoryBase::DLLFactoryBase(const char* fileName, const char* symbol)
    : DLLManager(fileName)
{
    void* address = nullptr;
    if (GetSymbol(&address, symbol ? symbol : "factory0"))
        m_factoryFunction = reinterpret_cast<FactoryFunction>(address);
}

DLLFactoryBase::~DLLFactoryBase() = default;
