/*
 * Declares a value type for 3-D points and directions, with operators for arithmetic, both
 * products and comparison. Multiplication is overloaded: a double scales, another vector gives the
 * cross product, and ^ gives the dot product. Member functions such as normalize, swap and
 * setUndefined change the object, while normalized and the free functions other than swap and the
 * stream readers leave their vector arguments alone. Code that may receive an undefined vector
 * should ask isDefined first, because the arithmetic doesn't check for it.
 */
#pragma once

#include "krvNumericsExport.h"

#include <iosfwd>

class QDataStream;

// A plain 3-D column vector of doubles. A vector whose x is +infinity is
// "undefined": operations without a result return it.
class KRV_NUMERICS_EXPORT Vector3d
{
public:
    Vector3d() = default;
    Vector3d(double x, double y, double z) : m_x(x), m_y(y), m_z(z) {}
    // Reads three consecutive values, so the pointer must refer to at least that many.
    explicit Vector3d(const float* values);
    explicit Vector3d(const double* values);

    // The returned vector has y and z set to 0.0, unlike setUndefined, which leaves them as they
    // are.
    static Vector3d undefined();
    void setUndefined();
    int isDefined() const;

    // These references give direct write access, so storing +infinity through x() also makes the
    // vector undefined.
    double& x() { return m_x; }
    double& y() { return m_y; }
    double& z() { return m_z; }
    double x() const { return m_x; }
    double y() const { return m_y; }
    double z() const { return m_z; }

    // Index 0 is x, 1 is y; every other index is z.
    double& operator[](int index) { return index == 0 ? m_x : index == 1 ? m_y : m_z; }
    // No range check: -1 or 7 reads z just as 2 does.
    double operator[](int index) const { return index == 0 ? m_x : index == 1 ? m_y : m_z; }

    void convertToArray(float* values) const;
    void convertToArray(double* values) const;
    void swap(Vector3d& other);

    Vector3d operator+() const { return *this; }
    Vector3d operator-() const { return {-m_x, -m_y, -m_z}; }
    // An undefined operand added to a finite vector gives an undefined sum, since x stays
    // +infinity.
    Vector3d operator+(const Vector3d& b) const { return {m_x + b.m_x, m_y + b.m_y, m_z + b.m_z}; }
    Vector3d operator-(const Vector3d& b) const { return {m_x - b.m_x, m_y - b.m_y, m_z - b.m_z}; }
    Vector3d& operator+=(const Vector3d& b);
    Vector3d& operator-=(const Vector3d& b);
    Vector3d operator*(double s) const { return {m_x * s, m_y * s, m_z * s}; }
    Vector3d& operator*=(double s);
    Vector3d operator/(double s) const { return {m_x / s, m_y / s, m_z / s}; }
    Vector3d& operator/=(double s);
    // Cross product.
    Vector3d operator*(const Vector3d& b) const;
    // Replaces this vector by this x b, with this vector as the left operand; the order matters
    // because the cross product is anticommutative.
    Vector3d& operator*=(const Vector3d& b);
    // Dot product.
    double operator^(const Vector3d& b) const { return m_x * b.m_x + m_y * b.m_y + m_z * b.m_z; }

    // Equal means within the geometry tolerance in each component, so equality doesn't carry over
    // a chain of nearly equal vectors.
    int operator==(const Vector3d& b) const;
    int operator!=(const Vector3d& b) const { return !(*this == b); }
    // Orderings compare lengths only.
    int operator<(const Vector3d& b) const { return length() < b.length(); }
    // Compares lengths without a tolerance: (1, 0, 0) and (0, 0, 1) are both <= and >= each other
    // but not ==.
    int operator<=(const Vector3d& b) const { return length() <= b.length(); }
    int operator>(const Vector3d& b) const { return length() > b.length(); }
    int operator>=(const Vector3d& b) const { return length() >= b.length(); }
    int equal(const Vector3d& b, double tolerance) const;
    int zero() const;
    // True when each component is below the tolerance, so the length itself may exceed it by a
    // factor of up to the square root of 3.
    bool isSingular(double tolerance) const;

    double length() const;
    // Avoids the square root, which suits comparing distances; compare against a squared limit.
    double length2() const { return m_x * m_x + m_y * m_y + m_z * m_z; }
    double distance(const Vector3d& b) const { return (*this - b).length(); }
    double distance2(const Vector3d& b) const { return (*this - b).length2(); }

    // Scales to the given length and returns the old one; a vector shorter
    // than the geometry tolerance is left alone and 0.0 returned.
    double normalize(double length = 1.0);
    Vector3d normalized() const;

    // A unit vector orthogonal to v; (0, 0, 0) for a vector of zero length.
    static Vector3d makeAnOrthogonalTo(const Vector3d& v);

private:
    double m_x = 0.0;
    double m_y = 0.0;
    double m_z = 0.0;
};

KRV_NUMERICS_EXPORT Vector3d operator*(double s, const Vector3d& v);
KRV_NUMERICS_EXPORT void swap(Vector3d& a, Vector3d& b);
KRV_NUMERICS_EXPORT double length(const Vector3d& v);
KRV_NUMERICS_EXPORT double length2(const Vector3d& v);
KRV_NUMERICS_EXPORT Vector3d normalize(const Vector3d& v);
KRV_NUMERICS_EXPORT Vector3d normalize(const Vector3d& v, double length);
KRV_NUMERICS_EXPORT double dot(const Vector3d& a, const Vector3d& b);
KRV_NUMERICS_EXPORT Vector3d cross(const Vector3d& a, const Vector3d& b);
// a ^ (b x c), unchanged when the three arguments are rotated cyclically.
KRV_NUMERICS_EXPORT double spatProduct(const Vector3d& a, const Vector3d& b, const Vector3d& c);
// In radians and unsigned, so swapping a and b makes no difference.
KRV_NUMERICS_EXPORT double angle(const Vector3d& a, const Vector3d& b);
KRV_NUMERICS_EXPORT double cosAngle(const Vector3d& a, const Vector3d& b);
KRV_NUMERICS_EXPORT Vector3d abs(const Vector3d& v);

// The number of digits follows the stream's precision, six by default, so a text round trip can
// lose digits.
KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Vector3d& v);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Vector3d& v);
KRV_NUMERICS_EXPORT QDataStream& operator<<(QDataStream& out, const Vector3d& v);
KRV_NUMERICS_EXPORT QDataStream& operator>>(QDataStream& in, Vector3d& v);
