#pragma once

#include <iostream>
#include <stdexcept>

// Three consecutive components of one type: triangle vertex indices, volume
// dimensions, voxel sizes. Index 0 is x, 1 is y, 2 is z.
template <typename T>
struct TVector3d
{
    TVector3d() = default;
    TVector3d(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    // Any other index is reported on standard error and throws
    // std::out_of_range: handing back some component instead would let a
    // caller's indexing fault pass as valid geometry.
    T& operator[](int i) { return component(*this, i); }
    const T& operator[](int i) const { return component(*this, i); }

    bool operator==(const TVector3d& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const TVector3d& b) const { return !(*this == b); }

    T x = T();
    T y = T();
    T z = T();

private:
    template <typename Self>
    static auto& component(Self& self, int i)
    {
        if (i < 0 || i > 2) {
            std::cerr << "[TVector3d<T>::operator[]] Index out of range" << std::endl;
            throw std::out_of_range("TVector3d index out of range");
        }
        return i == 0 ? self.x : i == 1 ? self.y : self.z;
    }
};

// "[x, y, z]" in the stream's current format.
template <typename T>
std::ostream& operator<<(std::ostream& out, const TVector3d<T>& v)
{
    return out << '[' << v.x << ", " << v.y << ", " << v.z << ']';
}
