/*
 * Declares a collection item for planes: the container code comes from CollectionDataT, which
 * receives this class as its second argument, and the class adds its own identifier strings and
 * class id.
 */
#pragma once

#include "DataItems/CollectionDataT.h"
#include "Plane3d.h"
#include "krvCoreExport.h"

namespace krv {

// A collection of planes.
class KRV_CORE_EXPORT Plane3dCollectionData : public CollectionDataT<Plane3d, Plane3dCollectionData>
{
public:
    static const char* const ITEM_ADDED;
    static const char* const ITEM_CHANGED;
    static const char* const ITEM_REMOVED;
    static const char* const ITEMSET_CHANGED;

    Plane3dCollectionData();
    Plane3dCollectionData(const Plane3dCollectionData& other);
    Plane3dCollectionData& operator=(const Plane3dCollectionData& other);
    ~Plane3dCollectionData() override;

    static _krv::StringMixer classId();
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createPlane3dCollectionDataFactory();

} // namespace krv

// Stops including files from instantiating the template implicitly; they rely on one explicit
// instantiation elsewhere in the program.
extern template class krv::CollectionDataT<Plane3d, krv::Plane3dCollectionData>;
