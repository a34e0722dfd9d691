#include "DataItems/Plane3dCollectionData.h"

#include "DataItems/DataItemFactory.h"

template class krv::CollectionDataT<Plane3d, krv::Plane3dCollectionData>;

namespace krv {

namespace {

using Plane3dCollectionDataFactory = DataItemFactory<Plane3dCollectionData, &createFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(Plane3dCollectionDataFactory)

const char* const Plane3dCollectionData::ITEM_ADDED = "Plane3dCollectionData::ITEM_ADDED";
const char* const Plane3dCollectionData::ITEM_CHANGED = "Plane3dCollectionData::ITEM_CHANGED";
const char* const Plane3dCollectionData::ITEM_REMOVED = "Plane3dCollectionData::ITEM_REMOVED";
const char* const Plane3dCollectionData::ITEMSET_CHANGED = "Plane3dCollectionData::ITEMSET_CHANGED";

Plane3dCollectionData::Plane3dCollectionData() = default;
Plane3dCollectionData::Plane3dCollectionData(const Plane3dCollectionData& other) = default;
Plane3dCollectionData& Plane3dCollectionData::operator=(const Plane3dCollectionData& other) = default;
Plane3dCollectionData::~Plane3dCollectionData() = default;

_krv::StringMixer Plane3dCollectionData::classId()
{
    return "Plane3dCollectionData";
}

} // namespace krv
