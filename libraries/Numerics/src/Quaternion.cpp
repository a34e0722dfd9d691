/*
 * Implements rotation quaternions whose constructors all end in normalize(), either directly or by
 * delegating to the four-component one. Arithmetic builds its results through that constructor, so
 * they come out scaled and with a non-negative scalar part. The mutable accessors and index
 * operators write raw components, so an object can leave the unit state until normalize() or a
 * copy restores it.
 */
#include "Quaternion.h"

#include "GeometryTolerance.h"
#include "IndexCheck.h"
#include "Matrix3x3.h"
#include "TransMatrix3d.h"
#include "Vector3d.h"

#include <cmath>
#include <ostream>

namespace {

const char subscriptIndexError[] = "Error:[Quaternion::operator[]] Index out of range!";
const char callIndexError[] = "Error:[Quaternion::operator()] Index out of range!";

} // namespace

Quaternion::Quaternion(double x, double y, double z, double w)
    : m_q{x, y, z, w}
{
    normalize();
}

Quaternion::Quaternion(const double* values)
    : Quaternion(values[0], values[1], values[2], values[3])
{
}

// Copying normalises too, unlike assignment, so passing or returning a copy can change the
// components of a quaternion that was edited by hand.
Quaternion::Quaternion(const Quaternion& other)
    : Quaternion(other.m_q)
{
}

Quaternion::Quaternion(const Vector3d& vector, double w)
    : Quaternion(vector.x(), vector.y(), vector.z(), w)
{
}

Quaternion::Quaternion(const Matrix3x3& m)
    : m_q{0.0, 0.0, 0.0, 0.0}
{
    // Below this square a component is too small to divide by and the next
    // one is taken instead: rotations within about 8 degrees of a half turn
    // count as exact half turns.
    constexpr double limit = 0.005;
    double& x = m_q[0];
    double& y = m_q[1];
    double& z = m_q[2];
    double& w = m_q[3];
    // For a rotation matrix the trace equals 4w^2 - 1. A quarter turn has trace 1, so w2 = 0.5 and
    // w = 0.7071.
    const double w2 = (1.0 + m[0][0] + m[1][1] + m[2][2]) / 4.0;
    if (w2 > limit) {
        w = std::sqrt(w2);
        x = (m[1][2] - m[2][1]) / (4.0 * w);
        y = (m[2][0] - m[0][2]) / (4.0 * w);
        z = (m[0][1] - m[1][0]) / (4.0 * w);
    } else {
        // With w taken as 0, the diagonal gives x^2 and the off-diagonal entries are 2xy and 2xz,
        // which yields y and z with matching signs.
        const double x2 = -(m[1][1] + m[2][2]) / 2.0;
        if (x2 > limit) {
            x = std::sqrt(x2);
            y = m[0][1] / (2.0 * x);
            z = m[0][2] / (2.0 * x);
        } else {
            // Here x counts as 0 as well. A half turn about y has the diagonal (-1, 1, -1), so x2
            // = 0, y2 = 1 and the result is (0, 1, 0, 0).
            const double y2 = (1.0 - m[2][2]) / 2.0;
            if (y2 > limit) {
                y = std::sqrt(y2);
                z = m[1][2] / (2.0 * y);
            } else {
                z = 1.0;
            }
        }
    }
    // The branches that drop small components leave a length slightly off 1, which is corrected
    // here.
    normalize();
}

Quaternion::Quaternion(const TransMatrix3d& t)
    : Quaternion(t.getRotation())
{
}

Quaternion Quaternion::identity()
{
    return {};
}

double& Quaternion::operator[](int i)
{
    return krv::index::checked(m_q, i, 4, subscriptIndexError);
}

double Quaternion::operator[](int i) const
{
    return krv::index::checkedCopy(m_q, i, 4, subscriptIndexError);
}

double& Quaternion::operator()(int i)
{
    return krv::index::checked(m_q, i, 4, callIndexError);
}

double Quaternion::operator()(int i) const
{
    return krv::index::checkedCopy(m_q, i, 4, callIndexError);
}

Quaternion Quaternion::operator*(const Quaternion& b) const
{
    const Quaternion& a = *this;
    return {a.w() * b.x() + b.w() * a.x() + a.y() * b.z() - a.z() * b.y(),
            a.w() * b.y() + b.w() * a.y() + a.z() * b.x() - a.x() * b.z(),
            a.w() * b.z() + b.w() * a.z() + a.x() * b.y() - a.y() * b.x(),
            a.w() * b.w() - a.x() * b.x() - a.y() * b.y() - a.z() * b.z()};
}

Quaternion& Quaternion::operator*=(const Quaternion& b)
{
    return *this = normalized() * b;
}

// The sum is scaled back to unit length: identity plus identity is the identity again. Chained
// sums therefore differ from adding all the terms and scaling once.
Quaternion Quaternion::operator+(const Quaternion& b) const
{
    return {x() + b.x(), y() + b.y(), z() + b.z(), w() + b.w()};
}

Quaternion Quaternion::operator-(const Quaternion& b) const
{
    return {x() - b.x(), y() - b.y(), z() - b.z(), w() - b.w()};
}

Quaternion& Quaternion::operator+=(const Quaternion& b)
{
    return *this = *this + b;
}

Quaternion& Quaternion::operator-=(const Quaternion& b)
{
    return *this = *this - b;
}

double Quaternion::operator^(const Quaternion& b) const
{
    return x() * b.x() + y() * b.y() + z() * b.z() + w() * b.w();
}

// For a unit quaternion this is the inverse rotation.
Quaternion Quaternion::conjugate() const
{
    return {-x(), -y(), -z(), w()};
}

double Quaternion::length() const
{
    return std::sqrt(*this ^ *this);
}

// q and -q describe the same rotation, so the sign is free to choose. The flip comes before the
// early return so that it also applies when the length is already 1. For (0, 0, 0, -2) the result
// is (0, 0, 0, 1) and the return value 2.
double Quaternion::normalize()
{
    if (w() < 0.0)
        for (double& component : m_q)
            component = -component;
    const double l = length();
    if (std::fabs(l - 1.0) < krv::geometryEpsilon)
        return 1.0;
    for (double& component : m_q)
        component /= l;
    return l;
}

Quaternion Quaternion::normalized() const
{
    // The copy constructor does the normalising.
    return Quaternion(*this);
}

Quaternion::operator TransMatrix3d() const
{
    // The formulas below need unit length, since any other length would scale the matrix by its
    // square. The copy ensures this without changing the object.
    const Quaternion q(*this);
    const double x = q.x();
    const double y = q.y();
    const double z = q.z();
    const double w = q.w();
    return {x * x + w * w - y * y - z * z, 2.0 * (x * y - z * w), 2.0 * (x * z + y * w),
            2.0 * (x * y + z * w), w * w - x * x + y * y - z * z, 2.0 * (y * z - x * w),
            2.0 * (x * z - y * w), 2.0 * (y * z + x * w), w * w - x * x - y * y + z * z};
}

std::ostream& operator<<(std::ostream& out, const Quaternion& q)
{
    return out << "[" << q.x() << " " << q.y() << " " << q.z() << " " << q.w() << "]";
}
