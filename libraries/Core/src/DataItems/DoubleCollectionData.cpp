#include "DataItems/DoubleCollectionData.h"

#include "DataItems/DataItemFactory.h"

template class krv::CollectionDataT<double, krv::DoubleCollectionData>;

namespace krv {

namespace {

using DoubleCollectionDataFactory = DataItemFactory<DoubleCollectionData, &createFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(DoubleCollectionDataFactory)

const char* const DoubleCollectionData::ITEM_ADDED = "DoubleCollectionData::ITEM_ADDED";
const char* const DoubleCollectionData::ITEM_CHANGED = "DoubleCollectionData::ITEM_CHANGED";
const char* const DoubleCollectionData::ITEM_REMOVED = "DoubleCollectionData::ITEM_REMOVED";
const char* const DoubleCollectionData::ITEMSET_CHANGED = "DoubleCollectionData::ITEMSET_CHANGED";

DoubleCollectionData::DoubleCollectionData() = default;
DoubleCollectionData::DoubleCollectionData(const DoubleCollectionData& other) = default;
DoubleCollectionData& DoubleCollectionData::operator=(const DoubleCollectionData& other) = default;
DoubleCollectionData::~DoubleCollectionData() = default;

_krv::StringMixer DoubleCollectionData::classId()
{
    return "DoubleCollectionData";
}

} // namespace krv
