#include "DataItems/PointsCollectionData.h"

#include "DataItems/DataItemFactory.h"

template class krv::CollectionDataT<Vector3d, krv::PointsCollectionData>;

namespace krv {

namespace {

using PointsCollectionDataFactory = DataItemFactory<PointsCollectionData, &createFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(PointsCollectionDataFactory)

const char* const PointsCollectionData::ITEM_ADDED = "PointsCollectionData::ITEM_ADDED";
const char* const PointsCollectionData::ITEM_CHANGED = "PointsCollectionData::ITEM_CHANGED";
const char* const PointsCollectionData::ITEM_REMOVED = "PointsCollectionData::ITEM_REMOVED";
const char* const PointsCollectionData::ITEMSET_CHANGED = "PointsCollectionData::ITEMSET_CHANGED";

PointsCollectionData::PointsCollectionData() = default;
PointsCollectionData::PointsCollectionData(const PointsCollectionData& other) = default;
PointsCollectionData& PointsCollectionData::operator=(const PointsCollectionData& other) = default;
PointsCollectionData::~PointsCollectionData() = default;

_krv::StringMixer PointsCollectionData::classId()
{
    return "PointsCollectionData";
}

} // namespace krv
