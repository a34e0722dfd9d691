#pragma once

#include "krvCoreExport.h"

#include "ImageLib/ImageT.h"
#include "ImageLib/krvPixelTraits.h"

#include <cmath>
#include <cstdint>
#include <limits>

// Per-pixel conversions between the sixteen uncompressed pixel types. The
// arithmetic of each supported pair is fixed to the bit: stored results and
// the segmentation's cost images depend on it. Integer results wrap, never
// saturate; truncation goes toward zero; rounding to the nearest integer
// sends halves to the even neighbour.
namespace krv {

namespace detail {

// Prints the pair and the assertion text on standard output and throws
// krv::WatchdogException.
[[noreturn]] KRV_CORE_EXPORT void failUnsupportedConversion(const char* sourceName,
                                                            const char* targetName);

// Truncates toward zero into 64 bits. Values outside the 64-bit range go to
// its nearest end and NaN to 0, so that no input has undefined behaviour.
inline std::int64_t truncateToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Nearest integer, halves to the even neighbour, into 64 bits.
inline std::int64_t roundToInt64(double value)
{
    return truncateToInt64(std::nearbyint(value));
}

// The low 8, 16 or 32 bits of a 64-bit integer, as two's complement.
inline types::UInt8 low8(std::int64_t value)
{
    return static_cast<types::UInt8>(static_cast<std::uint64_t>(value));
}

inline types::UInt16 low16(std::int64_t value)
{
    return static_cast<types::UInt16>(static_cast<std::uint64_t>(value));
}

// Unsigned to signed of the same width is two's complement on every
// compiler we build with.
inline types::Int32 low32(std::int64_t value)
{
    return static_cast<types::Int32>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The low 8 bits of the truncated product with 255, taken in double or in
// single precision.
inline types::UInt8 truncatedByteOfUnit(types::Double value)
{
    return low8(truncateToInt64(value * 255));
}

inline types::UInt8 truncatedByteOfUnitSingle(types::Float value)
{
    const types::Float scaled = value * 255.0f;
    return low8(truncateToInt64(scaled));
}

// Luminance of 8-bit (or raw 5/6-bit) channels; the order of the sums is
// part of the result.
template <typename S>
double grey(const S& pixel)
{
    const double r = pixel.r;
    const double g = pixel.g;
    const double b = pixel.b;
    return (0.59 * g + 0.3 * r) + 0.11 * b;
}

template <typename D, typename S>
D truncatedGrey(const S& pixel)
{
    return static_cast<D>(grey(pixel));
}

// The decimal literal, not 1/255: it differs in its last bits.
constexpr double greyToUnit = 0.003921568627451;

template <typename S>
types::Float unitGrey(const S& pixel)
{
    return static_cast<types::Float>(grey(pixel) * greyToUnit);
}

// Integer luminance 30 R + 59 G + 11 B (0-25500) of an RGB24 pixel.
inline int weightedSum(const types::RGB24& s)
{
    return 30 * s.r + 59 * s.g + 11 * s.b;
}

constexpr double weightedSumToUnit = 3.921568627e-5;
// The single-precision value nearest the decimal, not the double rounded again.
constexpr float weightedSumToUnitFloat = 3.921568627e-5f;

template <typename D>
inline void setGrey(D& target, types::UInt8 value)
{
    target.r = value;
    target.g = value;
    target.b = value;
}

// Bytes of the byte-per-channel colour types, whatever their order.
template <typename D, typename S>
inline void copyRGB(const S& source, D& target)
{
    target.r = source.r;
    target.g = source.g;
    target.b = source.b;
}

inline types::UInt8 clampToByte(int value)
{
    return static_cast<types::UInt8>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace detail

// Every pair without a conversion of its own is unsupported: it fails on its
// first pixel (and so never on an image without pixels).
template <typename S, typename D>
void convertPixel(const S&, D&)
{
    detail::failUnsupportedConversion(PixelTraits<S>::name, PixelTraits<D>::name);
}

#define KRV_DETAIL_CONVERSION(S, D) \
    template <>                     \
    inline void convertPixel<types::S, types::D>(const types::S& source, types::D& target)

// Scalar to scalar: the value as it is.
KRV_DETAIL_CONVERSION(UInt8, UInt16) { target = source; }
KRV_DETAIL_CONVERSION(UInt8, Double) { target = source; }
KRV_DETAIL_CONVERSION(Int16, Float) { target = source; }
KRV_DETAIL_CONVERSION(UInt16, Int32) { target = source; }
KRV_DETAIL_CONVERSION(UInt16, Float) { target = source; }
KRV_DETAIL_CONVERSION(UInt16, Double) { target = source; }
KRV_DETAIL_CONVERSION(Int32, Double) { target = source; }
KRV_DETAIL_CONVERSION(Float, Double) { target = source; }

// Scalar to scalar: to the nearest single-precision value.
KRV_DETAIL_CONVERSION(Int32, Float) { target = static_cast<types::Float>(source); }
KRV_DETAIL_CONVERSION(Double, Float) { target = static_cast<types::Float>(source); }

// Scalar to scalar: the low bits.
KRV_DETAIL_CONVERSION(UInt16, UInt8) { target = detail::low8(source); }
KRV_DETAIL_CONVERSION(Int32, UInt16) { target = detail::low16(source); }

// Scalar to scalar: unit range to 8 bits and back.
KRV_DETAIL_CONVERSION(UInt8, Float) { target = static_cast<types::Float>(source / 255.0); }
KRV_DETAIL_CONVERSION(Float, UInt8)
{
    const types::Float scaled = source * 255.0f;
    target = detail::low8(detail::roundToInt64(scaled));
}
KRV_DETAIL_CONVERSION(Double, UInt8) { target = detail::truncatedByteOfUnit(source); }

// Scalar to scalar: not scaled.
KRV_DETAIL_CONVERSION(Float, UInt16) { target = detail::low16(detail::roundToInt64(source)); }
KRV_DETAIL_CONVERSION(Double, UInt16) { target = detail::low16(detail::truncateToInt64(source)); }
KRV_DETAIL_CONVERSION(Double, Int32) { target = detail::low32(detail::truncateToInt64(source)); }

// Scalar to colour: one value in all three channels.
KRV_DETAIL_CONVERSION(UInt8, RGB24) { detail::setGrey(target, source); }
KRV_DETAIL_CONVERSION(UInt16, RGB24) { detail::setGrey(target, detail::low8(source)); }
KRV_DETAIL_CONVERSION(UInt16, RGB32) { detail::setGrey(target, detail::low8(source)); }
KRV_DETAIL_CONVERSION(UInt16, BGR32) { detail::setGrey(target, detail::low8(source)); }
KRV_DETAIL_CONVERSION(Float, RGB24) { detail::setGrey(target, detail::truncatedByteOfUnitSingle(source)); }
KRV_DETAIL_CONVERSION(Float, BGR32) { detail::setGrey(target, detail::truncatedByteOfUnitSingle(source)); }
KRV_DETAIL_CONVERSION(Double, RGB24) { detail::setGrey(target, detail::truncatedByteOfUnit(source)); }

// Colour to scalar: luminance, truncated.
KRV_DETAIL_CONVERSION(RGB24, UInt8) { target = detail::truncatedGrey<types::UInt8>(source); }
KRV_DETAIL_CONVERSION(BGR24, UInt8) { target = detail::truncatedGrey<types::UInt8>(source); }
KRV_DETAIL_CONVERSION(RGB32, UInt8) { target = detail::truncatedGrey<types::UInt8>(source); }
KRV_DETAIL_CONVERSION(BGR32, UInt8) { target = detail::truncatedGrey<types::UInt8>(source); }
KRV_DETAIL_CONVERSION(RGB32, UInt16) { target = detail::truncatedGrey<types::UInt16>(source); }
KRV_DETAIL_CONVERSION(RGB16, UInt8) { target = detail::truncatedGrey<types::UInt8>(source); }

// Colour to scalar: luminance in the unit range.
KRV_DETAIL_CONVERSION(BGR24, Float) { target = detail::unitGrey(source); }
KRV_DETAIL_CONVERSION(RGB32, Float) { target = detail::unitGrey(source); }
KRV_DETAIL_CONVERSION(BGR32, Float) { target = detail::unitGrey(source); }
KRV_DETAIL_CONVERSION(RGBA32, Float) { target = detail::unitGrey(source); }
KRV_DETAIL_CONVERSION(RGB16, Float) { target = detail::unitGrey(source); }

// Colour to scalar: luminance weighted by alpha, in single precision.
KRV_DETAIL_CONVERSION(RGBA32, UInt8)
{
    const types::Float weighted =
        static_cast<types::Float>(detail::grey(source))
        * static_cast<types::Float>(source.a) / 255.0f;
    target = detail::low8(detail::truncateToInt64(weighted));
}

// Colour to scalar: integer luminance.
KRV_DETAIL_CONVERSION(RGB24, Int16) { target = static_cast<types::Int16>(detail::weightedSum(source)); }
KRV_DETAIL_CONVERSION(RGB24, UInt16) { target = static_cast<types::UInt16>(detail::weightedSum(source)); }
KRV_DETAIL_CONVERSION(RGB24, Int32) { target = detail::weightedSum(source); }
KRV_DETAIL_CONVERSION(RGB24, Float)
{
    target = static_cast<types::Float>(detail::weightedSum(source))
             * detail::weightedSumToUnitFloat;
}
KRV_DETAIL_CONVERSION(RGB24, Double) { target = detail::weightedSum(source) * detail::weightedSumToUnit; }

// Colour to colour: bytes moved, the spare byte of 32-bit targets untouched.
KRV_DETAIL_CONVERSION(RGB24, BGR24) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(BGR24, RGB24) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(RGB24, RGB32) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(RGB24, BGR32) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(BGR24, BGR32) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(BGR32, RGB32) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(RGB32, RGB24) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(RGBA32, RGB24) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(RGB32, BGR32) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(RGBA32, BGR32) { detail::copyRGB(source, target); }
KRV_DETAIL_CONVERSION(RGB24, RGBA32)
{
    detail::copyRGB(source, target);
    target.a = 255;
}
KRV_DETAIL_CONVERSION(RGBA32, BGRA32)
{
    detail::copyRGB(source, target);
    target.a = source.a;
}
KRV_DETAIL_CONVERSION(RGBA32, ARGB32)
{
    detail::copyRGB(source, target);
    target.a = source.a;
}
KRV_DETAIL_CONVERSION(ARGB32, BGRA32)
{
    detail::copyRGB(source, target);
    target.a = source.a;
}
KRV_DETAIL_CONVERSION(RGB16, BGR16) { detail::copyRGB(source, target); }

// Colour to colour: BT.601 YCbCr to RGB in 8-bit fixed point, with the luma
// taken as it is (no black offset of 16).
KRV_DETAIL_CONVERSION(YUV444, RGB24)
{
    const int d = source.cb - 128;
    const int e = source.cr - 128;
    const int c = 298 * source.y;
    // >> of a negative int is an arithmetic shift (rounds toward minus infinity).
    target.r = detail::clampToByte((c + 409 * e + 128) >> 8);
    target.g = detail::clampToByte((c - 100 * d - 208 * e + 128) >> 8);
    target.b = detail::clampToByte((c + 516 * d + 128) >> 8);
}

#undef KRV_DETAIL_CONVERSION

// Converts pixel i of the source into pixel i of the target, in buffer
// order. Both images have the same dimensions.
template <typename S, typename D>
void convertPixels(const ImageT<S>& source, ImageT<D>& target)
{
    const S* in = static_cast<const S*>(source.getData());
    D* out = static_cast<D*>(target.getData());
    const int count = source.getNumberOfPixels();
    for (int i = 0; i < count; ++i)
        convertPixel(in[i], out[i]);
}

} // namespace krv
