#pragma once

// Three consecutive components of one type: triangle vertex indices, volume
// dimensions, voxel sizes. Index 0 is x, 1 is y, 2 is z; not checked.
template <typename T>
struct TVector3d
{
    TVector3d() = default;
    TVector3d(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    T& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    const T& operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }

    bool operator==(const TVector3d& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const TVector3d& b) const { return !(*this == b); }

    T x = T();
    T y = T();
    T z = T();
};
