/*
 * Defines the integer collection by expanding the shared collection macro for int.
 */
#include "DataItems/IntegerCollectionData.h"

#include "DataItems/CollectionDataDefinition.h"

namespace krv {

KRV_DEFINE_COLLECTION_DATA(IntegerCollectionData, int)

} // namespace krv
