#pragma once

#include "krvBase/StringMixer.h"
#include "krvBase/krvBaseExport.h"
#include "krvCoreExport.h"

#include <map>
#include <memory>
#include <string>

template <class T, class K = void>
class CaFactory;

// The registry through which a product family T is created by text key
// (data items by class id, transports and tree codecs by scheme, codecs by
// name). Every family reaches its one registry through its exported static
// getFactory(), defined in the family's library: plug-ins then register into
// the very registry the core looks in. The registry owns its factories.
template <class T>
class KRV_VISIBLE CaFactory<T, void>
{
public:
    class KRV_VISIBLE Factory
    {
    public:
        using Product = T;

        virtual T* createInstance() = 0;
        virtual ~Factory() = default;

        Factory(const Factory&) = delete;
        Factory& operator=(const Factory&) = delete;

    protected:
        Factory() = default;
    };

    CaFactory() = default;
    CaFactory(const CaFactory&) = delete;
    CaFactory& operator=(const CaFactory&) = delete;

    // Called by a factory's constructor. Enters the factory under the key
    // unless the key is empty or already taken (the first registration
    // wins); returns whether it was entered and is now owned here.
    bool registerFactory(const _krv::StringMixer& key, Factory* factory)
    {
        const std::string& text = key;
        if (text.empty() || !factory || m_factories.count(text) != 0)
            return false;
        m_factories.emplace(text, std::unique_ptr<Factory>(factory));
        return true;
    }

    bool owns(const Factory* factory) const
    {
        for (const auto& entry : m_factories) {
            if (entry.second.get() == factory)
                return true;
        }
        return false;
    }

    // A new product of the factory registered under the key, owned by the
    // caller; null for an empty or unknown key. Keys are case-sensitive.
    std::unique_ptr<T> create(const _krv::StringMixer& key) const
    {
        const std::string& text = key;
        if (text.empty())
            return nullptr;
        const auto entry = m_factories.find(text);
        if (entry == m_factories.end())
            return nullptr;
        return std::unique_ptr<T>(entry->second->createInstance());
    }

private:
    std::map<std::string, std::unique_ptr<Factory>> m_factories;
};

namespace krv {

// The body of a product's exported create function: makes the factory F the
// first time only (its constructor enters it into its family's registry) and
// returns 1. A factory whose key another one holds already is deleted again.
template <class F>
int createFactoryOnce(bool& pending)
{
    if (pending) {
        pending = false;
        auto factory = std::make_unique<F>();
        if (F::Product::getFactory().owns(factory.get()))
            static_cast<void>(factory.release());
    }
    return 1;
}

} // namespace krv

// Does nothing and returns 0. Factory constructors of items that derive
// directly from Data call it first, where others call their base class's
// create function, so that every factory starts the same way.
KRV_CORE_EXPORT int createFactory();

// Defines the exported create function createFactoryClass() (declare it in
// the product's header with the library's export macro). Use it in the
// namespace of FactoryClass.
#define KRV_FACTORY_CREATE_FUNCTION(FactoryClass)                                     \
    namespace {                                                                        \
    bool FactoryClass##Pending = true;                                                 \
    }                                                                                  \
    int create##FactoryClass()                                                         \
    {                                                                                  \
        return ::krv::createFactoryOnce<FactoryClass>(FactoryClass##Pending);          \
    }

// The create function and a load-time initialiser that calls it, so that the
// factory is registered as soon as its library is loaded.
#define KRV_FACTORY_REGISTRATION(FactoryClass)                                        \
    KRV_FACTORY_CREATE_FUNCTION(FactoryClass)                                          \
    namespace {                                                                        \
    [[maybe_unused]] const int FactoryClass##Registered = create##FactoryClass();      \
    }
