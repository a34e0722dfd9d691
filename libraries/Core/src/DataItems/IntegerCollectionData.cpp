#include "DataItems/IntegerCollectionData.h"

#include "DataItems/DataItemFactory.h"

template class krv::CollectionDataT<int, krv::IntegerCollectionData>;

namespace krv {

namespace {

using IntegerCollectionDataFactory = DataItemFactory<IntegerCollectionData, &createFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(IntegerCollectionDataFactory)

const char* const IntegerCollectionData::ITEM_ADDED = "IntegerCollectionData::ITEM_ADDED";
const char* const IntegerCollectionData::ITEM_CHANGED = "IntegerCollectionData::ITEM_CHANGED";
const char* const IntegerCollectionData::ITEM_REMOVED = "IntegerCollectionData::ITEM_REMOVED";
const char* const IntegerCollectionData::ITEMSET_CHANGED = "IntegerCollectionData::ITEMSET_CHANGED";

IntegerCollectionData::IntegerCollectionData() = default;
IntegerCollectionData::IntegerCollectionData(const IntegerCollectionData& other) = default;
IntegerCollectionData& IntegerCollectionData::operator=(const IntegerCollectionData& other) = default;
IntegerCollectionData::~IntegerCollectionData() = default;

_krv::StringMixer IntegerCollectionData::classId()
{
    return "IntegerCollectionData";
}

} // namespace krv
