#pragma once

#include "krvCoreExport.h"

#include "ImageLib/CompressedImageT.h"
#include "ImageLib/ImageT.h"
#include "ImageLib/PixelTypes.h"
#include "ImageLib/Vector3.h"

#include <array>
#include <type_traits>

// Decoding of the packed YUV formats into uncompressed images. The source's
// groups cover consecutive pixels in buffer order; the decoders fill the
// target's pixels that the groups cover and leave the rest as they are. They
// check nothing: the target must have at least as many pixels as the groups
// cover, which Image::convertTo ensures by passing a target of the source's
// dimensions.
namespace krv {

// 0 for 0..368, i - 368 for 369..623, 255 for 624..938: a signed result v of
// -368..570 is clamped to a byte by reading entry v + 368.
KRV_CORE_EXPORT extern const std::array<types::UInt8, 939> yuvClampTable;

// Groups of a packed image of these dimensions, pixels per group 2, 4 or 8.
// Pixels past the last whole group have no bytes.
template <int PixelsPerGroup>
int getNumberOfGroups(const Vector3<int>& dimensions)
{
    static_assert(PixelsPerGroup == 2 || PixelsPerGroup == 4 || PixelsPerGroup == 8,
                  "the packed formats group 2, 4 or 8 pixels");
    // An image that exists holds fewer than 2^31 pixels; the product is taken
    // in 64 bits so that no other dimensions overflow.
    const long long pixels = static_cast<long long>(dimensions.x) * dimensions.y * dimensions.z;
    return static_cast<int>(pixels / PixelsPerGroup);
}

// Studio range (black 16, white 235), ITU-R BT.601 in 8-bit fixed point.
KRV_CORE_EXPORT void decodeToRGB24(const CompressedImageT<types::CbYCrY>& source,
                                   ImageT<types::RGB24>& target);
KRV_CORE_EXPORT void decodeToRGB24(const CompressedImageT<types::YCbYCr>& source,
                                   ImageT<types::RGB24>& target);
KRV_CORE_EXPORT void decodeToRGB24(const CompressedImageT<types::CbYYCrYY>& source,
                                   ImageT<types::RGB24>& target);
KRV_CORE_EXPORT void decodeToRGB24(const CompressedImageT<types::Y41P>& source,
                                   ImageT<types::RGB24>& target);
// The studio equations without the luma offset: luma 0 is black and every
// luma from 219 on white.
KRV_CORE_EXPORT void decodeToRGB24(const CompressedImageT<types::YUYV>& source,
                                   ImageT<types::RGB24>& target);
// Full range (JPEG/JFIF) in 10-bit fixed point.
KRV_CORE_EXPORT void decodeToRGB24(const CompressedImageT<types::PbYYPrYY>& source,
                                   ImageT<types::RGB24>& target);
// Writes bytes B, G, R of each pixel; the fourth byte keeps what it held.
KRV_CORE_EXPORT void decodeToBGR32(const CompressedImageT<types::PbYYPrYY>& source,
                                   ImageT<types::BGR32>& target);

// Grey from luma alone: studio luma stretched to 0..255 and clamped; YUYV
// luma copied as it is.
KRV_CORE_EXPORT void decodeLumaToUInt8(const CompressedImageT<types::CbYCrY>& source,
                                       ImageT<types::UInt8>& target);
KRV_CORE_EXPORT void decodeLumaToUInt8(const CompressedImageT<types::YCbYCr>& source,
                                       ImageT<types::UInt8>& target);
KRV_CORE_EXPORT void decodeLumaToUInt8(const CompressedImageT<types::CbYYCrYY>& source,
                                       ImageT<types::UInt8>& target);
KRV_CORE_EXPORT void decodeLumaToUInt8(const CompressedImageT<types::Y41P>& source,
                                       ImageT<types::UInt8>& target);
KRV_CORE_EXPORT void decodeLumaToUInt8(const CompressedImageT<types::YUYV>& source,
                                       ImageT<types::UInt8>& target);

// Luma in the unit range, single precision and not clamped: studio luma as
// (Y - 16) / 219, YUYV luma as Y / 255.
KRV_CORE_EXPORT void decodeLumaToFloat(const CompressedImageT<types::CbYCrY>& source,
                                       ImageT<types::Float>& target);
KRV_CORE_EXPORT void decodeLumaToFloat(const CompressedImageT<types::YCbYCr>& source,
                                       ImageT<types::Float>& target);
KRV_CORE_EXPORT void decodeLumaToFloat(const CompressedImageT<types::Y41P>& source,
                                       ImageT<types::Float>& target);
KRV_CORE_EXPORT void decodeLumaToFloat(const CompressedImageT<types::YUYV>& source,
                                       ImageT<types::Float>& target);

namespace detail {

// Decodes the source into a new RGB24 image of its dimensions and spacing,
// converts that to the target's pixel type and copies the result's pixels
// into the target. Fails as the uncompressed conversion from RGB24 to the
// target's type does.
KRV_CORE_EXPORT void convertViaRGB24(const CompressedImageT<types::CbYCrY>& source, Image& target);
KRV_CORE_EXPORT void convertViaRGB24(const CompressedImageT<types::YCbYCr>& source, Image& target);
KRV_CORE_EXPORT void convertViaRGB24(const CompressedImageT<types::CbYYCrYY>& source, Image& target);
KRV_CORE_EXPORT void convertViaRGB24(const CompressedImageT<types::Y41P>& source, Image& target);
KRV_CORE_EXPORT void convertViaRGB24(const CompressedImageT<types::YUYV>& source, Image& target);
KRV_CORE_EXPORT void convertViaRGB24(const CompressedImageT<types::PbYYPrYY>& source, Image& target);

} // namespace detail

// Every pair of packed format and uncompressed target that no decoder above
// serves goes through a temporary RGB24 image.
template <typename F, typename T>
void convertViaRGB24(const CompressedImageT<F>& source, ImageT<T>& target)
{
    detail::convertViaRGB24(source, target);
}

// The route of one packed format to one uncompressed type: a direct decoder
// where there is one, else through RGB24.
template <typename F, typename T>
void decodePacked(const CompressedImageT<F>& source, ImageT<T>& target)
{
    using namespace types;
    constexpr bool studio = std::is_same_v<F, CbYCrY> || std::is_same_v<F, YCbYCr>
                            || std::is_same_v<F, CbYYCrYY> || std::is_same_v<F, Y41P>;
    constexpr bool yuyv = std::is_same_v<F, YUYV>;
    constexpr bool fullRange = std::is_same_v<F, PbYYPrYY>;
    if constexpr (std::is_same_v<T, RGB24>)
        decodeToRGB24(source, target);
    else if constexpr (std::is_same_v<T, UInt8> && (studio || yuyv))
        decodeLumaToUInt8(source, target);
    else if constexpr (std::is_same_v<T, Float> && (studio || yuyv)
                       && !std::is_same_v<F, CbYYCrYY>)
        decodeLumaToFloat(source, target);
    else if constexpr (std::is_same_v<T, BGR32> && fullRange)
        decodeToBGR32(source, target);
    else
        convertViaRGB24(source, target);
}

} // namespace krv
