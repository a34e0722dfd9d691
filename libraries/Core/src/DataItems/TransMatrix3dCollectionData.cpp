/*
 * Defines the transform collection by expanding the shared collection macro once.
 */
#include "DataItems/TransMatrix3dCollectionData.h"

#include "DataItems/CollectionDataDefinition.h"

namespace krv {

KRV_DEFINE_COLLECTION_DATA(TransMatrix3dCollectionData, TransMatrix3d)

} // namespace krv
