#include "DataItems/TransMatrix3dCollectionData.h"

#include "DataItems/DataItemFactory.h"

template class krv::CollectionDataT<TransMatrix3d, krv::TransMatrix3dCollectionData>;

namespace krv {

namespace {

using TransMatrix3dCollectionDataFactory = DataItemFactory<TransMatrix3dCollectionData, &createFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(TransMatrix3dCollectionDataFactory)

const char* const TransMatrix3dCollectionData::ITEM_ADDED = "TransMatrix3dCollectionData::ITEM_ADDED";
const char* const TransMatrix3dCollectionData::ITEM_CHANGED = "TransMatrix3dCollectionData::ITEM_CHANGED";
const char* const TransMatrix3dCollectionData::ITEM_REMOVED = "TransMatrix3dCollectionData::ITEM_REMOVED";
const char* const TransMatrix3dCollectionData::ITEMSET_CHANGED = "TransMatrix3dCollectionData::ITEMSET_CHANGED";

TransMatrix3dCollectionData::TransMatrix3dCollectionData() = default;
TransMatrix3dCollectionData::TransMatrix3dCollectionData(const TransMatrix3dCollectionData& other) = default;
TransMatrix3dCollectionData& TransMatrix3dCollectionData::operator=(const TransMatrix3dCollectionData& other) = default;
TransMatrix3dCollectionData::~TransMatrix3dCollectionData() = default;

_krv::StringMixer TransMatrix3dCollectionData::classId()
{
    return "TransMatrix3dCollectionData";
}

} // namespace krv
