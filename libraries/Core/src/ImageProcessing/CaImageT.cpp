/*
 * Implements the typed voxel buffer behind the CaImage interface, with memory obtained as late as
 * possible. getData(), getDataSize() and the two extreme searches go through loadData(), which
 * settles the geometry, allocates the buffer and, for an image with slices and a builder, has the
 * builder write the voxels into it. Copies and assignments take over the base state first and then
 * duplicate the pixels if the source has them. getValue() and setValue() work on the existing
 * buffer and do not load anything.
 */
#include "ImageProcessing/CaImageT.h"

#include "Base/LogLine.h"
#include "ImageProcessing/CaVolumeBuilder.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

namespace {

const char* const sourceFile = "libraries\\core\\src\\imageprocessing\\CaImageT";

// The start values of the extremes are the limits of the type; for the
// floating types the largest finite values.
template <typename T>
T largestValue()
{
    return std::numeric_limits<T>::max();
}

template <typename T>
T smallestStart()
{
    // For floating types numeric_limits::min() is the smallest positive normal value, so a maximum
    // search starting there would miss negative samples; the negated max() is used instead.
    return std::numeric_limits<T>::is_integer ? std::numeric_limits<T>::min()
                                              : -std::numeric_limits<T>::max();
}

} // namespace

template <typename T, CaPixelTraits::PixelDataType Id>
CaImageT<T, Id>::CaImageT(ImageType imageType, const TVector3d<int>& dimensions,
                          const TVector3d<double>& spacing, const std::string& name)
    : CaImage(imageType, dimensions, spacing, name)
{
}

template <typename T, CaPixelTraits::PixelDataType Id>
CaImageT<T, Id>::CaImageT(const SliceList& slices, CaVolumeBuilder* builder,
                          const std::string& name)
    : CaImage(slices, builder, name)
{
}

// Copies no pixels, since the source may have another element type; m_data starts empty and is
// filled on the first access.
template <typename T, CaPixelTraits::PixelDataType Id>
CaImageT<T, Id>::CaImageT(const CaImage& source)
    : CaImage(source)
{
}

template <typename T, CaPixelTraits::PixelDataType Id>
CaImageT<T, Id>::CaImageT(const CaImageT& source)
    : CaImage(source)
{
    copyData(source);
}

template <typename T, CaPixelTraits::PixelDataType Id>
CaImageT<T, Id>::~CaImageT() = default;

template <typename T, CaPixelTraits::PixelDataType Id>
CaImageT<T, Id>& CaImageT<T, Id>::operator=(const CaImageT& source)
{
    if (&source == this)
        return *this;
    // The geometry and image type must be in place before copyData(), because allocateData() sizes
    // the buffer from this image's own fields.
    copyImage(source);
    freeData();
    copyData(source);
    return *this;
}

template <typename T, CaPixelTraits::PixelDataType Id>
std::unique_ptr<CaImage> CaImageT<T, Id>::clone() const
{
    return std::make_unique<CaImageT>(*this);
}

template <typename T, CaPixelTraits::PixelDataType Id>
void* CaImageT<T, Id>::getData()
{
    // The result of loadData() is not looked at: a plain image reports false there and yet has a
    // buffer afterwards, whose values are unset until the caller writes them.
    if (!hasData())
        loadData();
    return m_data.get();
}

template <typename T, CaPixelTraits::PixelDataType Id>
int CaImageT<T, Id>::getDataSize()
{
    if (!hasData())
        loadData();
    if (!hasData())
        return 0;
    // The cast to int relies on the limit that allocateData() puts on the byte count.
    return int(elementCount() * sizeof(T));
}

template <typename T, CaPixelTraits::PixelDataType Id>
double CaImageT<T, Id>::getMinValue()
{
    loadData();
    // Without a buffer or voxels this start value is returned, so the minimum of an empty image
    // lies above its maximum. A NaN sample fails the comparison below and is passed over.
    T result = largestValue<T>();
    if (m_data) {
        const std::size_t count = std::size_t(std::max(m_dimensions.x, 0))
            * std::size_t(std::max(m_dimensions.y, 0)) * std::size_t(std::max(m_dimensions.z, 0));
        for (std::size_t i = 0; i < count; ++i)
            if (m_data[i] < result)
                result = m_data[i];
    }
    return double(result);
}

template <typename T, CaPixelTraits::PixelDataType Id>
double CaImageT<T, Id>::getMaxValue()
{
    loadData();
    T result = smallestStart<T>();
    if (m_data) {
        const std::size_t count = std::size_t(std::max(m_dimensions.x, 0))
            * std::size_t(std::max(m_dimensions.y, 0)) * std::size_t(std::max(m_dimensions.z, 0));
        for (std::size_t i = 0; i < count; ++i)
            if (m_data[i] > result)
                result = m_data[i];
    }
    return double(result);
}

template <typename T, CaPixelTraits::PixelDataType Id>
bool CaImageT<T, Id>::allocateData()
{
    // An existing buffer is kept without comparing its size to the current geometry, so code that
    // changes the dimensions has to call freeData() first.
    if (m_data)
        return true;
    m_numberOfChannels = getChannelsFromType(m_imageType);
    if (m_numberOfChannels < 1) {
        krv::LogLine("ERROR", sourceFile, 146)
            << "Cannot allocate image data. Number of image channels are not defined.";
        return false;
    }
    // Sizes are reported as signed 32-bit byte counts.
    const auto& d = m_dimensions;
    // The product is formed in double so that it cannot wrap before the comparison. With 16-bit
    // scalar voxels, 512 x 512 x 4096 needs 2147483648 bytes, one more than the int maximum, and
    // is refused.
    if (d.x < 0 || d.y < 0 || d.z < 0
        || double(d.x) * d.y * d.z * m_numberOfChannels * sizeof(T)
            > double(std::numeric_limits<int>::max())) {
        krv::LogLine("ERROR", sourceFile, 150)
            << "Cannot allocate image data. The dimensions " << d << " do not fit.";
        return false;
    }
    // The nothrow form turns a lack of memory into a null pointer and thus a false result. The
    // elements are left uninitialised.
    m_data.reset(new (std::nothrow) T[elementCount()]);
    return m_data != nullptr;
}

template <typename T, CaPixelTraits::PixelDataType Id>
bool CaImageT<T, Id>::loadData()
{
    if (m_data)
        return true;
    // Must run before allocateData(): the dimensions of a slice-built image may be unknown until
    // the builder has filled them in.
    initGeometry();
    allocateData();
    if (m_slices.empty())
        return false;
    // Slices without a builder cannot be turned into voxels: the image then
    // behaves as a plain one.
    if (!m_builder || !m_data)
        return false;
    m_builder->reconstruct(m_data.get());
    return true;
}

template <typename T, CaPixelTraits::PixelDataType Id>
void CaImageT<T, Id>::freeData()
{
    m_data.reset();
}

template <typename T, CaPixelTraits::PixelDataType Id>
T CaImageT<T, Id>::getValue(unsigned x, unsigned y, unsigned z, unsigned c) const
{
    return m_data[indexOf(x, y, z, c)];
}

template <typename T, CaPixelTraits::PixelDataType Id>
bool CaImageT<T, Id>::setValue(unsigned x, unsigned y, unsigned z, unsigned c, const T& value)
{
    // The indices are unsigned, so a negative int passed by a caller arrives as a huge value and
    // is refused here as well.
    if (x >= unsigned(m_dimensions.x) || y >= unsigned(m_dimensions.y)
        || z >= unsigned(m_dimensions.z)) {
        krv::LogLine("ERROR", sourceFile, 327) << " Index out of range ";
        return false;
    }
    if (c >= unsigned(m_numberOfChannels)) {
        krv::LogLine("ERROR", sourceFile, 332) << " Index out of range ";
        return false;
    }
    if (!m_data) {
        krv::LogLine("ERROR", sourceFile, 336) << "The image has no pixel data to write to.";
        return false;
    }
    m_data[indexOf(x, y, z, c)] = value;
    return true;
}

template <typename T, CaPixelTraits::PixelDataType Id>
void CaImageT<T, Id>::copyData(const CaImageT& source)
{
    if (hasData())
        freeData();
    // A source that has not loaded its pixels is left that way, and so is the copy. The earlier
    // freeData() matters because allocateData() would otherwise keep a buffer of the old size.
    if (!source.hasData() || !allocateData())
        return;
    const std::size_t bytes = elementCount() * sizeof(T);
    std::ostringstream line;
    line << "*** copying " << bytes << " bytes";
    std::cout << line.str() << std::endl;
    std::memcpy(m_data.get(), source.m_data.get(), bytes);
}

template <typename T, CaPixelTraits::PixelDataType Id>
std::size_t CaImageT<T, Id>::indexOf(unsigned x, unsigned y, unsigned z, unsigned c) const
{
    // Channels vary fastest, then x, y and z. In a 4 x 3 RGB volume, x 1, y 2, z 1, c 2 gives ((1
    // * 3 + 2) * 4 + 1) * 3 + 2 = 65. Starting from std::size_t(z) keeps the whole calculation in
    // that type.
    return ((std::size_t(z) * unsigned(m_dimensions.y) + y) * unsigned(m_dimensions.x) + x)
        * unsigned(m_numberOfChannels)
        + c;
}

// The member definitions live in this source file, so other files can link just the instantiations
// listed here. A new pixel type needs a line here and a matching extern declaration in the header.
template class CaImageT<std::int8_t>;
template class CaImageT<std::uint8_t>;
template class CaImageT<std::int16_t>;
template class CaImageT<std::uint16_t>;
template class CaImageT<std::int32_t>;
template class CaImageT<std::uint32_t>;
template class CaImageT<std::int32_t, CaPixelTraits::PIXEL_LONG>;
template class CaImageT<std::uint32_t, CaPixelTraits::PIXEL_ULONG>;
template class CaImageT<float>;
template class CaImageT<double>;
