#pragma once

#include <QMetaType>

#include <cmath>

namespace krv {

// A small value of two components: positions on the localizer, pixel
// spacings of 2-D images, scale factors.
template <typename T>
struct Vector2
{
    T x = T(0);
    T y = T(0);

    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}

    constexpr Vector2 operator+(const Vector2& b) const { return {x + b.x, y + b.y}; }
    constexpr Vector2 operator-(const Vector2& b) const { return {x - b.x, y - b.y}; }
    constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(T s) const { return {x / s, y / s}; }
    Vector2& operator+=(const Vector2& b) { return *this = *this + b; }
    Vector2& operator-=(const Vector2& b) { return *this = *this - b; }
    Vector2& operator*=(T s) { return *this = *this * s; }
    Vector2& operator/=(T s) { return *this = *this / s; }

    constexpr bool operator==(const Vector2& b) const { return x == b.x && y == b.y; }
    constexpr bool operator!=(const Vector2& b) const { return !(*this == b); }

    double length() const { return std::sqrt(double(x) * double(x) + double(y) * double(y)); }

    // Scales the vector to the given length and returns its old length. A
    // vector of (nearly) no length has no direction and is left as it is.
    double normalize(double newLength = 1.0)
    {
        const double oldLength = length();
        if (oldLength > 1e-9)
            *this = Vector2(T(x * newLength / oldLength), T(y * newLength / oldLength));
        return oldLength;
    }
};

template <typename T>
constexpr Vector2<T> operator*(T s, const Vector2<T>& v)
{
    return v * s;
}

using Vector2d = Vector2<double>;

} // namespace krv

// Positions travel through queued signals and variants under this name.
Q_DECLARE_METATYPE(krv::Vector2d)
