/*
 * Gives the tomography volume a class id and a factory of its own on top of Image3DData; copying
 * is defaulted and no further state or behaviour is added.
 */
#include "DataItems/CTData.h"

#include "DataItems/DataItemFactory.h"

namespace {

using CTDataFactory = DataItemFactory<CTData, &createImage3DDataFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(CTDataFactory)

CTData::CTData() = default;
CTData::CTData(const CTData& other) = default;
CTData& CTData::operator=(const CTData& other) = default;
CTData::~CTData() = default;

_krv::StringMixer CTData::classId()
{
    return "CTData";
}

_krv::StringMixer CTData::getClassId() const
{
    return classId();
}

bool CTData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Image3DData::isA(id);
}
