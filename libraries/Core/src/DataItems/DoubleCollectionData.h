#pragma once

#include "DataItems/CollectionDataT.h"
#include "krvCoreExport.h"

namespace krv {

// A collection of doubles, stored with six significant digits.
class KRV_CORE_EXPORT DoubleCollectionData : public CollectionDataT<double, DoubleCollectionData>
{
public:
    static const char* const ITEM_ADDED;
    static const char* const ITEM_CHANGED;
    static const char* const ITEM_REMOVED;
    static const char* const ITEMSET_CHANGED;

    DoubleCollectionData();
    DoubleCollectionData(const DoubleCollectionData& other);
    DoubleCollectionData& operator=(const DoubleCollectionData& other);
    ~DoubleCollectionData() override;

    static _krv::StringMixer classId();
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createDoubleCollectionDataFactory();

} // namespace krv

extern template class krv::CollectionDataT<double, krv::DoubleCollectionData>;
