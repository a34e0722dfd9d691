/*
 * Declares a collection item for rigid transforms that gets its behaviour from a base template
 * parameterised with the element type and with the class itself.
 */
#pragma once

#include "DataItems/CollectionDataT.h"
#include "TransMatrix3d.h"
#include "krvCoreExport.h"

namespace krv {

// A collection of rigid transforms.
class KRV_CORE_EXPORT TransMatrix3dCollectionData : public CollectionDataT<TransMatrix3d, TransMatrix3dCollectionData>
{
public:
    static const char* const ITEM_ADDED;
    static const char* const ITEM_CHANGED;
    static const char* const ITEM_REMOVED;
    static const char* const ITEMSET_CHANGED;

    TransMatrix3dCollectionData();
    TransMatrix3dCollectionData(const TransMatrix3dCollectionData& other);
    TransMatrix3dCollectionData& operator=(const TransMatrix3dCollectionData& other);
    ~TransMatrix3dCollectionData() override;

    static _krv::StringMixer classId();
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createTransMatrix3dCollectionDataFactory();

} // namespace krv

// Keeps including files from instantiating the template's non-inline members themselves; one
// explicit instantiation definition has to exist in the program for them to link.
extern template class krv::CollectionDataT<TransMatrix3d, krv::TransMatrix3dCollectionData>;
