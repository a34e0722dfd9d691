/*
 * Gives an image volume a class id of its own and registers its factory, while the handling of the
 * volume itself comes from Image3DData.
 */
#include "DataItems/MRIData.h"

#include "DataItems/DataItemFactory.h"

namespace {

using MRIDataFactory = DataItemFactory<MRIData, &createImage3DDataFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(MRIDataFactory)

MRIData::MRIData() = default;
MRIData::MRIData(const MRIData& other) = default;
MRIData& MRIData::operator=(const MRIData& other) = default;
MRIData::~MRIData() = default;

_krv::StringMixer MRIData::classId()
{
    return "MRIData";
}

_krv::StringMixer MRIData::getClassId() const
{
    return classId();
}

bool MRIData::isA(const _krv::StringMixer& id) const
{
    // Other ids are passed up, so the item also answers to those its base accepts.
    return id == classId() || Image3DData::isA(id);
}
