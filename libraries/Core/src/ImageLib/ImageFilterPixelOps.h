#pragma once

#include "ImageLib/Image.h"
#include "ImageLib/ImageT.h"
#include "ImageLib/PixelArithmetic.h"
#include "ImageLib/krvPixelTraits.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

// In-place pixel operations of the filters, for the six scalar pixel types.
// Internal to the library. Every buffer is walked once, first to last.
// Conversions from floating point to an integer pixel truncate toward zero
// and wrap (never undefined for values out of range).
namespace krv::detail {

// 2^-126, the smallest positive normal float: where every maximum starts.
constexpr float maxStartValue = 1.17549435e-38f;

template <typename T>
void fillValues(T* values, int n, int value)
{
    // Integers keep the value's low bits.
    const T filled = std::is_integral_v<T> ? static_cast<T>(static_cast<std::uint32_t>(value))
                                           : static_cast<T>(value);
    for (int i = 0; i < n; ++i)
        values[i] = filled;
}

template <typename T>
void divideValues(T* values, int n, float divisor)
{
    for (int i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, double>)
            values[i] = values[i] / double(divisor);
        else if constexpr (std::is_same_v<T, float>)
            values[i] = values[i] / divisor;
        else
            values[i] = fromDouble<T>(double(float(values[i]) / divisor));
    }
}

// The running maximum is a float. Integer pixels compare with it truncated
// to their type; a Double pixel compares with it widened and is stored back
// rounded to float.
template <typename T>
float maxValue(const T* values, int n)
{
    float m = maxStartValue;
    for (int i = 0; i < n; ++i) {
        const T p = values[i];
        if constexpr (std::is_same_v<T, double>) {
            if (p > double(m))
                m = float(p);
        } else if constexpr (std::is_same_v<T, float>) {
            if (p > m)
                m = p;
        } else {
            const T current = fromDouble<T>(double(m));
            m = float(p > current ? p : current);
        }
    }
    return m;
}

template <typename T>
void powValues(T* values, int n, float exponent)
{
    for (int i = 0; i < n; ++i)
        values[i] = fromDouble<T>(std::pow(double(values[i]), double(exponent)));
}

template <typename T>
T* typedValues(Image& image)
{
    return static_cast<T*>(image.getData());
}

// Every pixel becomes `value` in the pixel type.
inline void fillInPlace(const ImagePtr& image, int value)
{
    KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, auto& typed) {
        using T = typename decltype(tag)::type;
        fillValues(typedValues<T>(typed), typed.getNumberOfPixels(), value);
    });
}

// Every pixel p becomes p / divisor.
inline void divideInPlace(const ImagePtr& image, float divisor)
{
    KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, auto& typed) {
        using T = typename decltype(tag)::type;
        divideValues(typedValues<T>(typed), typed.getNumberOfPixels(), divisor);
    });
}

// The largest pixel value, never below 2^-126 (0 for integer images).
inline float getMax(const ImagePtr& image)
{
    return KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, auto& typed) {
        using T = typename decltype(tag)::type;
        return maxValue(typedValues<T>(typed), typed.getNumberOfPixels());
    });
}

// Every pixel p becomes p raised to the exponent (1 included).
inline void powInPlace(const ImagePtr& image, float exponent)
{
    KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, auto& typed) {
        using T = typename decltype(tag)::type;
        powValues(typedValues<T>(typed), typed.getNumberOfPixels(), exponent);
    });
}

} // namespace krv::detail
