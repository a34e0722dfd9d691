/*
 * Expands the shared collection definitions for a collection of Vector3d items.
 */
#include "DataItems/PointsCollectionData.h"

#include "DataItems/CollectionDataDefinition.h"

namespace krv {

KRV_DEFINE_COLLECTION_DATA(PointsCollectionData, Vector3d)

} // namespace krv
