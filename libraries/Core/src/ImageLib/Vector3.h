#pragma once

#include <cmath>

namespace krv {

// A small value of three components: image dimensions and indices over int,
// spacings over double, continuous positions over float.
template <typename T>
struct Vector3
{
    T x = T(0);
    T y = T(0);
    T z = T(0);

    constexpr Vector3() = default;
    constexpr Vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    constexpr Vector3 operator*(T s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(T s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& b) { return *this = *this + b; }
    Vector3& operator-=(const Vector3& b) { return *this = *this - b; }
    Vector3& operator*=(T s) { return *this = *this * s; }
    Vector3& operator/=(T s) { return *this = *this / s; }

    constexpr bool operator==(const Vector3& b) const { return x == b.x && y == b.y && z == b.z; }
    constexpr bool operator!=(const Vector3& b) const { return !(*this == b); }

    double length() const
    {
        return std::sqrt(double(x) * double(x) + double(y) * double(y) + double(z) * double(z));
    }

    // Scales the vector to the given length and returns its old length. A
    // vector of (nearly) no length has no direction and is left as it is.
    double normalize(double newLength = 1.0)
    {
        const double oldLength = length();
        if (oldLength > 1e-9)
            *this = Vector3(T(x * newLength / oldLength), T(y * newLength / oldLength),
                            T(z * newLength / oldLength));
        return oldLength;
    }
};

template <typename T>
constexpr Vector3<T> operator*(T s, const Vector3<T>& v)
{
    return v * s;
}

} // namespace krv
