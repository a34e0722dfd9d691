/*
 * Holds one slice's placement and pixel bytes, and copies them deeply. The copy paths set the
 * plain fields first and then hand over to copyDataFrom(), which sizes the new buffer through
 * size() and depth() from the fields just copied. No two slices therefore share a pixel buffer,
 * and changing one leaves the other's bytes alone.
 */
#include "ImageProcessing/CaImageSlice.h"

#include <algorithm>
#include <cstring>

CaImageSlice::CaImageSlice() = default;

CaImageSlice::CaImageSlice(const CaImageSlice& source)
    : m_rowVector(source.m_rowVector)
    , m_columnVector(source.m_columnVector)
    , m_spacing(source.m_spacing)
    , m_sliceThickness(source.m_sliceThickness)
    , m_dimensions(source.m_dimensions)
    , m_origin(source.m_origin)
    , m_normalVector(source.m_normalVector)
    , m_gantryTilt(source.m_gantryTilt)
    , m_pixelEncoding(source.m_pixelEncoding)
{
    copyDataFrom(source);
}

CaImageSlice::CaImageSlice(const CaImageSlice* source)
    : m_spacing(source->m_spacing)
    , m_sliceThickness(source->m_sliceThickness)
    , m_dimensions(source->m_dimensions)
    , m_origin(source->m_origin)
    , m_normalVector(source->m_normalVector)
    , m_gantryTilt(source->m_gantryTilt)
    , m_pixelEncoding(source->m_pixelEncoding)
{
    copyDataFrom(*source);
}

CaImageSlice& CaImageSlice::operator=(const CaImageSlice& source)
{
    if (&source == this)
        return *this;
    m_rowVector = source.m_rowVector;
    m_columnVector = source.m_columnVector;
    m_spacing = source.m_spacing;
    m_sliceThickness = source.m_sliceThickness;
    m_dimensions = source.m_dimensions;
    m_origin = source.m_origin;
    m_normalVector = source.m_normalVector;
    m_gantryTilt = source.m_gantryTilt;
    m_pixelEncoding = source.m_pixelEncoding;
    // Has to follow the assignments of m_dimensions and m_pixelEncoding: the byte count is taken
    // from this slice, not from the source.
    copyDataFrom(source);
    return *this;
}

CaImageSlice::~CaImageSlice() = default;

int CaImageSlice::depth() const
{
    switch (m_pixelEncoding) {
    case CaPixelTraits::PIXEL_CHAR:
    case CaPixelTraits::PIXEL_UCHAR: return 1;
    case CaPixelTraits::PIXEL_SHORT:
    case CaPixelTraits::PIXEL_USHORT: return 2;
    case CaPixelTraits::PIXEL_INT:
    case CaPixelTraits::PIXEL_UINT:
    // The long encodings count as four bytes whatever the platform's long is, matching the 32-bit
    // elements that CaImageT uses for them.
    case CaPixelTraits::PIXEL_LONG:
    case CaPixelTraits::PIXEL_ULONG: return 4;
    default: return 0;
    }
}

int CaImageSlice::size() const
{
    // Multiplied as long long, so that a product beyond the int range is noticed rather than
    // wrapped: 512 x 512 at 2 bytes gives 524288, while 70000 x 70000 at 1 byte gives 4900000000
    // and is reported as 0.
    const long long bytes = (long long)m_dimensions.x * m_dimensions.y * depth();
    return bytes < 0 || bytes > 2147483647LL ? 0 : int(bytes);
}

void CaImageSlice::setRowVector(const Vector3d& v)
{
    m_rowVector = v;
    m_rowVector.normalize(1.0);
}

void CaImageSlice::setColumnVector(const Vector3d& v)
{
    m_columnVector = v;
    m_columnVector.normalize(1.0);
}

void CaImageSlice::setNormalVector(const Vector3d& v)
{
    m_normalVector = v;
    m_normalVector.normalize(1.0);
}

void CaImageSlice::copyDataFrom(const CaImageSlice& source)
{
    if (!source.m_data) {
        m_data.reset();
        return;
    }
    const int bytes = std::max(size(), 0);
    std::unique_ptr<unsigned char[]> copy(new unsigned char[std::size_t(bytes)]);
    std::memcpy(copy.get(), source.m_data.get(), std::size_t(bytes));
    // The old buffer stays until the copy is complete, so an allocation that throws leaves m_data
    // as it was.
    m_data = std::move(copy);
}
