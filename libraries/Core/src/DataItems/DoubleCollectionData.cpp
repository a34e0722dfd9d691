/*
 * Instantiates the collection template for double, with its factory, event keys and class id.
 */
#include "DataItems/DoubleCollectionData.h"

#include "DataItems/CollectionDataDefinition.h"

namespace krv {

KRV_DEFINE_COLLECTION_DATA(DoubleCollectionData, double)

} // namespace krv
