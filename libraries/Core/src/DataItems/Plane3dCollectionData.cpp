/*
 * Expands the shared collection definitions for a collection of Plane3d items.
 */
#include "DataItems/Plane3dCollectionData.h"

#include "DataItems/CollectionDataDefinition.h"

namespace krv {

KRV_DEFINE_COLLECTION_DATA(Plane3dCollectionData, Plane3d)

} // namespace krv
