#include "ImageLib/ImageBase.h"

#include "Base/GUID.h"

#include "TransMatrix3d.h"

#include <cstdint>

namespace krv {

ImageBase::ImageBase() : ImageBase(static_cast<PixelTypeId>(-1), Vector3<int>()) {}

ImageBase::ImageBase(PixelTypeId pixelTypeId, const Vector3<int>& dimensions)
    : m_pixelTypeId(pixelTypeId), m_dimensions(dimensions), m_guid(GUID::guid())
{
}

ImageBase::ImageBase(const ImageBase& other) = default;

ImageBase& ImageBase::operator=(const ImageBase& other)
{
    m_spacing = other.m_spacing;
    m_origin = other.m_origin;
    m_orientation = other.m_orientation;
    m_guid = GUID::guid();
    return *this;
}

ImageBase::~ImageBase() = default;

TransMatrix3d ImageBase::getLocation() const
{
    return TransMatrix3d(m_orientation, m_origin);
}

void ImageBase::setLocation(const TransMatrix3d& location)
{
    m_origin = location.getTranslation();
    m_orientation = location.getRotation();
}

int ImageBase::getNumberOfPixels() const
{
    // Images hold at most 2^31 - 1 bytes and at least one byte per pixel, so
    // the 64-bit product of an existing image always fits.
    return static_cast<int>(std::int64_t(m_dimensions.x) * m_dimensions.y * m_dimensions.z);
}

int ImageBase::getLineSizeInBytes() const
{
    const int rows = getRows();
    return rows == 0 ? 0 : getSizeInBytes() / rows;
}

} // namespace krv
