#pragma once

#include "DataItems/DataItemFactory.h"

// Defines what a typed collection class Name over Element adds to
// CollectionDataT<Element, Name>: the template's code, the factory and its
// create function, the event keys "Name::ITEM_ADDED" ..., the special members
// and the class id "Name". Use it once, in namespace krv, in the class's
// source file.
#define KRV_DEFINE_COLLECTION_DATA(Name, Element)                                \
    template class CollectionDataT<Element, Name>;                               \
    namespace {                                                                  \
    using Name##Factory = DataItemFactory<Name, &::createFactory>;               \
    }                                                                            \
    KRV_FACTORY_CREATE_FUNCTION(Name##Factory)                                   \
    const char* const Name::ITEM_ADDED = #Name "::ITEM_ADDED";                   \
    const char* const Name::ITEM_CHANGED = #Name "::ITEM_CHANGED";               \
    const char* const Name::ITEM_REMOVED = #Name "::ITEM_REMOVED";               \
    const char* const Name::ITEMSET_CHANGED = #Name "::ITEMSET_CHANGED";         \
    Name::Name() = default;                                                      \
    Name::Name(const Name& other) = default;                                     \
    Name& Name::operator=(const Name& other) = default;                          \
    Name::~Name() = default;                                                     \
    _krv::StringMixer Name::classId()                                            \
    {                                                                            \
        return #Name;                                                            \
    }
