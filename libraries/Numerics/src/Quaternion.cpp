#include "Quaternion.h"

#include "GeometryTolerance.h"
#include "Matrix3x3.h"
#include "TransMatrix3d.h"
#include "Vector3d.h"

#include <cmath>
#include <iostream>

namespace {

void reportIndexError(const char* accessor)
{
    std::cout << "Error:[Quaternion::" << accessor << "] Index out of range!" << std::endl;
}

bool isValidIndex(int i)
{
    return i >= 0 && i < 4;
}

} // namespace

Quaternion::Quaternion(double x, double y, double z, double w)
    : m_x(x), m_y(y), m_z(z), m_w(w)
{
    normalize();
}

Quaternion::Quaternion(const double* values)
    : Quaternion(values[0], values[1], values[2], values[3])
{
}

Quaternion::Quaternion(const Quaternion& other)
    : Quaternion(other.m_x, other.m_y, other.m_z, other.m_w)
{
}

Quaternion::Quaternion(const Vector3d& vector, double w)
    : Quaternion(vector.x(), vector.y(), vector.z(), w)
{
}

Quaternion::Quaternion(const Matrix3x3& m)
{
    // Below this square a component is too small to divide by; the next one
    // is taken instead. Rotations within about 8 degrees of a half turn thus
    // count as exact half turns.
    constexpr double limit = 0.005;
    m_x = m_y = m_z = m_w = 0.0;
    const double w2 = (1.0 + m[0][0] + m[1][1] + m[2][2]) / 4.0;
    if (w2 > limit) {
        m_w = std::sqrt(w2);
        m_x = (m[1][2] - m[2][1]) / (4.0 * m_w);
        m_y = (m[2][0] - m[0][2]) / (4.0 * m_w);
        m_z = (m[0][1] - m[1][0]) / (4.0 * m_w);
    } else {
        const double x2 = -(m[1][1] + m[2][2]) / 2.0;
        if (x2 > limit) {
            m_x = std::sqrt(x2);
            m_y = m[0][1] / (2.0 * m_x);
            m_z = m[0][2] / (2.0 * m_x);
        } else {
            const double y2 = (1.0 - m[2][2]) / 2.0;
            if (y2 > limit) {
                m_y = std::sqrt(y2);
                m_z = m[1][2] / (2.0 * m_y);
            } else {
                m_z = 1.0;
            }
        }
    }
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
    if (!isValidIndex(i)) {
        reportIndexError("operator[]");
        return m_x;
    }
    double* components[] = {&m_x, &m_y, &m_z, &m_w};
    return *components[i];
}

double Quaternion::operator[](int i) const
{
    if (!isValidIndex(i)) {
        reportIndexError("operator[]");
        return 0.0;
    }
    const double components[] = {m_x, m_y, m_z, m_w};
    return components[i];
}

double& Quaternion::operator()(int i)
{
    if (!isValidIndex(i)) {
        reportIndexError("operator()");
        return m_x;
    }
    return (*this)[i];
}

double Quaternion::operator()(int i) const
{
    if (!isValidIndex(i)) {
        reportIndexError("operator()");
        return 0.0;
    }
    return (*this)[i];
}

Quaternion Quaternion::operator*(const Quaternion& b) const
{
    const Quaternion& a = *this;
    return {a.m_w * b.m_x + b.m_w * a.m_x + a.m_y * b.m_z - a.m_z * b.m_y,
            a.m_w * b.m_y + b.m_w * a.m_y + a.m_z * b.m_x - a.m_x * b.m_z,
            a.m_w * b.m_z + b.m_w * a.m_z + a.m_x * b.m_y - a.m_y * b.m_x,
            a.m_w * b.m_w - a.m_x * b.m_x - a.m_y * b.m_y - a.m_z * b.m_z};
}

Quaternion& Quaternion::operator*=(const Quaternion& b)
{
    return *this = normalized() * b;
}

Quaternion Quaternion::operator+(const Quaternion& b) const
{
    return {m_x + b.m_x, m_y + b.m_y, m_z + b.m_z, m_w + b.m_w};
}

Quaternion Quaternion::operator-(const Quaternion& b) const
{
    return {m_x - b.m_x, m_y - b.m_y, m_z - b.m_z, m_w - b.m_w};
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
    return m_x * b.m_x + m_y * b.m_y + m_z * b.m_z + m_w * b.m_w;
}

Quaternion Quaternion::conjugate() const
{
    return {-m_x, -m_y, -m_z, m_w};
}

double Quaternion::length() const
{
    return std::sqrt(m_x * m_x + m_y * m_y + m_z * m_z + m_w * m_w);
}

double Quaternion::normalize()
{
    if (m_w < 0.0) {
        m_x = -m_x;
        m_y = -m_y;
        m_z = -m_z;
        m_w = -m_w;
    }
    const double l = length();
    if (std::fabs(l - 1.0) < krv::geometryEpsilon)
        return 1.0;
    m_x /= l;
    m_y /= l;
    m_z /= l;
    m_w /= l;
    return l;
}

Quaternion Quaternion::normalized() const
{
    return Quaternion(*this);
}

Quaternion::operator TransMatrix3d() const
{
    const Quaternion q(*this);
    const double x = q.m_x;
    const double y = q.m_y;
    const double z = q.m_z;
    const double w = q.m_w;
    return {x * x + w * w - y * y - z * z, 2.0 * (x * y - z * w), 2.0 * (x * z + y * w),
            2.0 * (x * y + z * w), w * w - x * x + y * y - z * z, 2.0 * (y * z - x * w),
            2.0 * (x * z - y * w), 2.0 * (y * z + x * w), w * w - x * x - y * y + z * z};
}

std::ostream& operator<<(std::ostream& out, const Quaternion& q)
{
    return out << "[" << q.x() << " " << q.y() << " " << q.z() << " " << q.w() << "]";
}
