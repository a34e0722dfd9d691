/*
 * Implements an item that decodes its surface on demand: loadSurface finds a decoder through the
 * item's URIs, keeps the result in a shared pointer and raises a flag that turns later calls into
 * an immediate success.
 */
#include "DataItems/SurfaceData.h"

#include "DataItems/DataItemFactory.h"
#include "IO/CodecManager.h"
#include "IO/SurfaceDecoder.h"

#include <memory>

namespace {

using SurfaceDataFactory = DataItemFactory<SurfaceData, &createTrackableDataFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(SurfaceDataFactory)

SurfaceData::SurfaceData() = default;
// Flag and pointer are copied together: a copy of a loaded item does not decode again, while a
// copy made earlier decodes for itself.
SurfaceData::SurfaceData(const SurfaceData& other) = default;
SurfaceData& SurfaceData::operator=(const SurfaceData& other) = default;
SurfaceData::~SurfaceData() = default;

_krv::StringMixer SurfaceData::classId()
{
    return "SurfaceData";
}

_krv::StringMixer SurfaceData::getClassId() const
{
    return classId();
}

bool SurfaceData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || TrackableData::isA(id);
}

CaError SurfaceData::loadSurface()
{
    if (m_loaded)
        return CaError::nullError;
    CaError error;
    const std::unique_ptr<SurfaceDecoder> decoder = CodecManager::getSurfaceDecoder(getUris(), error);
    if (error != CaError::nullError || !decoder)
        return error;
    m_surface = decoder->decode(error);
    if (error != CaError::nullError)
        return error;
    // Raised only after the decoder reported no error; raising it earlier would make a failed load
    // look finished.
    m_loaded = true;
    return CaError::nullError;
}
