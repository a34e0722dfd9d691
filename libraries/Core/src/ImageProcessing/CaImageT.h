/*
 * Gives each pixel type a concrete image class on top of the CaImage interface, which holds
 * geometry, slices and builder, while the template adds the typed buffer. Callers that know the
 * type can use getValue() and setValue(), and others go through the virtual functions and
 * getPixelDataType(). The buffer may be absent at any time before loading or after freeData(), so
 * hasData() tells its presence without causing a load, whereas getData() loads on demand.
 */
#pragma once

#include "ImageProcessing/CaImage.h"
#include "krvCoreExport.h"

#include <memory>
#include <string>

// A legacy image whose values are of type T. Id tells the two 32-bit pixel
// types that share an element type apart: CaImageT<std::int32_t> is
// PIXEL_INT, CaImageT<std::int32_t, CaPixelTraits::PIXEL_LONG> is PIXEL_LONG.
template <typename T, CaPixelTraits::PixelDataType Id = CaPixelTypeOf<T>::value>
class KRV_CORE_EXPORT CaImageT : public CaImage
{
public:
    CaImageT(ImageType imageType, const TVector3d<int>& dimensions,
             const TVector3d<double>& spacing, const std::string& name = std::string());
    CaImageT(const SliceList& slices, CaVolumeBuilder* builder,
             const std::string& name = std::string());
    explicit CaImageT(const CaImage& source);
    CaImageT(const CaImageT& source);
    ~CaImageT() override;

    using CaImage::operator=;
    // Copies the pixels too, unlike the base assignment that the using-declaration keeps visible
    // beside it.
    CaImageT& operator=(const CaImageT& source);

    std::unique_ptr<CaImage> clone() const override;
    bool hasData() const override { return m_data != nullptr; }
    void* getData() override;
    int getDataSize() override;
    CaPixelTraits::PixelDataType getPixelDataType() const override { return Id; }
    // Bytes of one channel sample, not of a whole voxel: an RGB image of unsigned char still gives
    // 1.
    int getPixelSize() const override { return int(sizeof(T)); }
    double getMinValue() override;
    double getMaxValue() override;
    bool allocateData() override;
    bool isLoaded() const override { return hasData(); }
    // False does not mean that there is no buffer: an image without slices gets one allocated and
    // still returns false on that call. Ask hasData() when the memory is what matters.
    bool loadData() override;
    void freeData() override;

    // Not range checked; the buffer must exist.
    T getValue(unsigned x, unsigned y, unsigned z, unsigned c) const;
    // Logs and returns false for an index out of range; does not allocate.
    bool setValue(unsigned x, unsigned y, unsigned z, unsigned c, const T& value);

private:
    void copyData(const CaImageT& source);
    std::size_t indexOf(unsigned x, unsigned y, unsigned z, unsigned c) const;

    // Null until allocated; the samples of a voxel lie next to each other, in the order set by
    // indexOf().
    std::unique_ptr<T[]> m_data;
};

using CaImageChar = CaImageT<std::int8_t>;
using CaImageUChar = CaImageT<std::uint8_t>;
using CaImageShort = CaImageT<std::int16_t>;
using CaImageUShort = CaImageT<std::uint16_t>;
using CaImageInt = CaImageT<std::int32_t>;
using CaImageUInt = CaImageT<std::uint32_t>;
using CaImageLong = CaImageT<std::int32_t, CaPixelTraits::PIXEL_LONG>;
using CaImageULong = CaImageT<std::uint32_t, CaPixelTraits::PIXEL_ULONG>;
using CaImageFloat = CaImageT<float>;
using CaImageDouble = CaImageT<double>;

// The image class of a pixel type.
template <CaPixelTraits::PixelDataType Id>
using CaImageOf = CaImageT<typename CaPixelElement<Id>::type, Id>;

// Keeps including files from instantiating the classes themselves; they link to the explicit
// instantiations in CaImageT.cpp, and the two lists have to match.
extern template class KRV_CORE_EXPORT CaImageT<std::int8_t>;
extern template class KRV_CORE_EXPORT CaImageT<std::uint8_t>;
extern template class KRV_CORE_EXPORT CaImageT<std::int16_t>;
extern template class KRV_CORE_EXPORT CaImageT<std::uint16_t>;
extern template class KRV_CORE_EXPORT CaImageT<std::int32_t>;
extern template class KRV_CORE_EXPORT CaImageT<std::uint32_t>;
extern template class KRV_CORE_EXPORT CaImageT<std::int32_t, CaPixelTraits::PIXEL_LONG>;
extern template class KRV_CORE_EXPORT CaImageT<std::uint32_t, CaPixelTraits::PIXEL_ULONG>;
extern template class KRV_CORE_EXPORT CaImageT<float>;
extern template class KRV_CORE_EXPORT CaImageT<double>;
