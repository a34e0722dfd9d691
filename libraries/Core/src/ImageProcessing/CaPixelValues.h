#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace legacypixels {

// The plain numeric conversion between element types: integers keep their
// low bits, floating values are truncated toward zero. A floating value
// beyond the 64-bit range saturates there and NaN gives 0 before the
// narrowing, where the language would leave the result undefined.
template <typename T, typename V>
T plainConversion(V value)
{
    if constexpr (std::is_integral<T>::value && std::is_floating_point<V>::value) {
        const double v = double(value);
        if (std::isnan(v))
            return T(0);
        if (v >= 9223372036854775807.0)
            return T(std::uint64_t(INT64_MAX));
        if (v <= -9223372036854775808.0)
            return T(std::uint64_t(INT64_MIN));
        return T(std::uint64_t(std::int64_t(v)));
    } else {
        return static_cast<T>(value);
    }
}

} // namespace legacypixels
