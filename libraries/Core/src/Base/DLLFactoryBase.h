#pragma once

#include "Base/DLLManager.h"
#include "krvCoreExport.h"

// A plug-in library that exports one entry point (by default "factory0"):
// a function without arguments that returns a new factory object.
class KRV_CORE_EXPORT DLLFactoryBase : public DLLManager
{
public:
    using FactoryFunction = void* (*)();

    // Looks up symbol, or "factory0" when it is null, once the library is loaded.
    explicit DLLFactoryBase(const char* fileName, const char* symbol = nullptr);
    ~DLLFactoryBase() override;

    // Null when the library or the symbol is missing.
    FactoryFunction factoryFunction() const { return m_factoryFunction; }

private:
    FactoryFunction m_factoryFunction = nullptr;
};
