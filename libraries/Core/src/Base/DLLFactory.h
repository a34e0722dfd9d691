#pragma once

#include "Base/DLLFactoryBase.h"

#include <memory>

// Calls a plug-in's entry point and keeps the factory it returns, typed as T.
// The factory is deleted before the library is unloaded.
template <class T>
class DLLFactory : public DLLFactoryBase
{
public:
    explicit DLLFactory(const char* fileName, const char* symbol = nullptr)
        : DLLFactoryBase(fileName, symbol)
    {
        if (FactoryFunction function = factoryFunction())
            m_factory.reset(static_cast<T*>(function()));
    }

    // Null when the library has no entry point.
    T* factory() const { return m_factory.get(); }

private:
    std::unique_ptr<T> m_factory;
};
