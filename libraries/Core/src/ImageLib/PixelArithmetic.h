#pragma once

#include "ImageLib/krvPixelConversions.h"

#include <cstdint>
#include <type_traits>

// Arithmetic in a scalar pixel's own value type, as the image tools define
// it: integers wrap modulo their width (computed in unsigned arithmetic, so
// that no overflow is undefined), floating types round in their own
// precision. Internal to the library.
namespace krv::detail {

template <typename T>
constexpr bool isIntegerPixel = std::is_integral_v<T>;

template <typename T>
using WrappingType = std::make_unsigned_t<decltype(T() + T())>;

template <typename T>
T wrappingAdd(T a, T b)
{
    if constexpr (isIntegerPixel<T>)
        return static_cast<T>(WrappingType<T>(a) + WrappingType<T>(b));
    else
        return a + b;
}

template <typename T>
T wrappingSubtract(T a, T b)
{
    if constexpr (isIntegerPixel<T>)
        return static_cast<T>(WrappingType<T>(a) - WrappingType<T>(b));
    else
        return a - b;
}

template <typename T>
T wrappingMultiply(T a, T b)
{
    if constexpr (isIntegerPixel<T>)
        return static_cast<T>(WrappingType<T>(a) * WrappingType<T>(b));
    else
        return a * b;
}

// A double into the pixel type: integers truncated toward zero and then
// reduced to their width (never clamped; NaN gives 0 and values beyond the
// 64-bit range its ends), floating types rounded to nearest.
template <typename T>
T fromDouble(double value)
{
    if constexpr (isIntegerPixel<T>)
        return static_cast<T>(static_cast<std::uint64_t>(truncateToInt64(value)));
    else
        return static_cast<T>(value);
}

} // namespace krv::detail
