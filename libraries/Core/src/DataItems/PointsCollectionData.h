/*
 * Declares a collection item for points on top of CollectionDataT, with its own identifier strings
 * and class id; it also serves as the base class of the pivoting point item.
 */
#pragma once

#include "DataItems/CollectionDataT.h"
#include "Vector3d.h"
#include "krvCoreExport.h"

namespace krv {

// A collection of points.
class KRV_CORE_EXPORT PointsCollectionData : public CollectionDataT<Vector3d, PointsCollectionData>
{
public:
    static const char* const ITEM_ADDED;
    static const char* const ITEM_CHANGED;
    static const char* const ITEM_REMOVED;
    static const char* const ITEMSET_CHANGED;

    PointsCollectionData();
    PointsCollectionData(const PointsCollectionData& other);
    PointsCollectionData& operator=(const PointsCollectionData& other);
    ~PointsCollectionData() override;

    static _krv::StringMixer classId();
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createPointsCollectionDataFactory();

} // namespace krv

// Including files use the explicit instantiation for Vector3d instead of generating the template's
// code again.
extern template class krv::CollectionDataT<Vector3d, krv::PointsCollectionData>;
