/*
 * Declares the collection item for int values, which takes its behaviour from CollectionDataT and
 * passes itself as the template's second argument.
 */
#pragma once

#include "DataItems/CollectionDataT.h"
#include "krvCoreExport.h"

namespace krv {

// A collection of integers.
class KRV_CORE_EXPORT IntegerCollectionData : public CollectionDataT<int, IntegerCollectionData>
{
public:
    static const char* const ITEM_ADDED;
    static const char* const ITEM_CHANGED;
    static const char* const ITEM_REMOVED;
    static const char* const ITEMSET_CHANGED;

    IntegerCollectionData();
    IntegerCollectionData(const IntegerCollectionData& other);
    IntegerCollectionData& operator=(const IntegerCollectionData& other);
    ~IntegerCollectionData() override;

    static _krv::StringMixer classId();
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createIntegerCollectionDataFactory();

} // namespace krv

// Keeps including files from instantiating the template implicitly; they rely on one explicit
// instantiation in a source file.
extern template class krv::CollectionDataT<int, krv::IntegerCollectionData>;
