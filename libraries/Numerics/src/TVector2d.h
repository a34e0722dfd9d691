#pragma once

// Two consecutive components of one type, such as the pixel counts of a slice.
template <typename T>
struct TVector2d
{
    TVector2d() = default;
    TVector2d(T x_, T y_) : x(x_), y(y_) {}

    bool operator==(const TVector2d& b) const { return x == b.x && y == b.y; }
    bool operator!=(const TVector2d& b) const { return !(*this == b); }

    T x = T();
    T y = T();
};
