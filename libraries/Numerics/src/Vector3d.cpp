/*
 * Gives a triple of doubles its arithmetic, tolerant comparison, products, angles and stream input
 * and output, together with an "undefined" state encoded in x alone. The compound operators build
 * a complete new value through the plain operators and then assign it. Text output and input share
 * the mark "?" for an undefined vector, whereas the binary form simply carries the infinite x.
 * Normalising underlies the construction of orthogonal unit vectors, which relies on its length
 * threshold.
 */
#include "Vector3d.h"

#include "GeometryTolerance.h"
#include "TextReading.h"

#include <QDataStream>

#include <cmath>
#include <istream>
#include <ostream>
#include <utility>

using krv::geometryEpsilon;

Vector3d::Vector3d(const float* values)
    : m_x(values[0]), m_y(values[1]), m_z(values[2])
{
}

Vector3d::Vector3d(const double* values)
    : m_x(values[0]), m_y(values[1]), m_z(values[2])
{
}

Vector3d Vector3d::undefined()
{
    return {HUGE_VAL, 0.0, 0.0};
}

// Only x is overwritten; y and z keep their values, and assigning a finite x makes the vector
// defined again.
void Vector3d::setUndefined()
{
    m_x = HUGE_VAL;
}

int Vector3d::isDefined() const
{
    // Only +infinity in x counts. A NaN or minus infinity there, or an infinite y or z, still
    // reads as defined, so test before doing arithmetic that could change x, such as scaling by
    // 0.0 or a negative number.
    return m_x != HUGE_VAL;
}

void Vector3d::convertToArray(float* values) const
{
    // Narrowing to float keeps about seven significant digits; the array needs room for three
    // values.
    values[0] = static_cast<float>(m_x);
    values[1] = static_cast<float>(m_y);
    values[2] = static_cast<float>(m_z);
}

void Vector3d::convertToArray(double* values) const
{
    values[0] = m_x;
    values[1] = m_y;
    values[2] = m_z;
}

void Vector3d::swap(Vector3d& other)
{
    std::swap(m_x, other.m_x);
    std::swap(m_y, other.m_y);
    std::swap(m_z, other.m_z);
}

Vector3d& Vector3d::operator+=(const Vector3d& b)
{
    return *this = *this + b;
}

Vector3d& Vector3d::operator-=(const Vector3d& b)
{
    return *this = *this - b;
}

Vector3d& Vector3d::operator*=(double s)
{
    return *this = *this * s;
}

Vector3d& Vector3d::operator/=(double s)
{
    return *this = *this / s;
}

Vector3d Vector3d::operator*(const Vector3d& b) const
{
    // Right-handed: (1, 0, 0) * (0, 1, 0) gives (0, 0, 1). Swapping the operands flips the sign.
    return {m_y * b.m_z - m_z * b.m_y, m_z * b.m_x - m_x * b.m_z, m_x * b.m_y - m_y * b.m_x};
}

Vector3d& Vector3d::operator*=(const Vector3d& b)
{
    // The product must be complete before the assignment, since each result component needs two
    // old ones; this also keeps v *= v correct.
    return *this = *this * b;
}

int Vector3d::operator==(const Vector3d& b) const
{
    return equal(b, geometryEpsilon);
}

int Vector3d::equal(const Vector3d& b, double tolerance) const
{
    // Two undefined vectors don't compare equal: infinity minus infinity is NaN, which fails the
    // test. Use isDefined to detect that state.
    return std::fabs(m_x - b.m_x) < tolerance && std::fabs(m_y - b.m_y) < tolerance
           && std::fabs(m_z - b.m_z) < tolerance;
}

int Vector3d::zero() const
{
    return isSingular(geometryEpsilon);
}

bool Vector3d::isSingular(double tolerance) const
{
    return std::fabs(m_x) < tolerance && std::fabs(m_y) < tolerance && std::fabs(m_z) < tolerance;
}

double Vector3d::length() const
{
    return std::sqrt(length2());
}

double Vector3d::normalize(double newLength)
{
    const double oldLength = length();
    if (oldLength < geometryEpsilon)
        return 0.0;
    *this *= (1.0 / oldLength) * newLength;
    return oldLength;
}

Vector3d Vector3d::normalized() const
{
    Vector3d result(*this);
    result.normalize(1.0);
    return result;
}

Vector3d Vector3d::makeAnOrthogonalTo(const Vector3d& v)
{
    // Tolerant test: every component below geometryEpsilon counts as zero length. Past this point
    // the largest component is at least the tolerance.
    if (v.zero())
        return {};
    const double ax = std::fabs(v.m_x);
    const double ay = std::fabs(v.m_y);
    const double az = std::fabs(v.m_z);
    Vector3d result;
    // Zeroes the component of smallest magnitude, swaps the other two and negates one, so the dot
    // product with v cancels. For (3, 1, 2), y is smallest and the result is (2, 0, -3): 3 * 2 - 2
    // * 3 = 0. Keeping the largest component also keeps the length above the threshold at which
    // normalize gives up.
    if (ax > ay)
        result = az >= ay ? Vector3d(v.m_z, 0.0, -v.m_x) : Vector3d(v.m_y, -v.m_x, 0.0);
    else
        result = az >= ax ? Vector3d(0.0, v.m_z, -v.m_y) : Vector3d(v.m_y, -v.m_x, 0.0);
    result.normalize(1.0);
    return result;
}

Vector3d operator*(double s, const Vector3d& v)
{
    return v * s;
}

void swap(Vector3d& a, Vector3d& b)
{
    a.swap(b);
}

double length(const Vector3d& v)
{
    return v.length();
}

double length2(const Vector3d& v)
{
    return v.length2();
}

Vector3d normalize(const Vector3d& v)
{
    return v.normalized();
}

Vector3d normalize(const Vector3d& v, double newLength)
{
    Vector3d result(v);
    result.normalize(newLength);
    return result;
}

double dot(const Vector3d& a, const Vector3d& b)
{
    return a ^ b;
}

Vector3d cross(const Vector3d& a, const Vector3d& b)
{
    return a * b;
}

double spatProduct(const Vector3d& a, const Vector3d& b, const Vector3d& c)
{
    // The signed volume of the parallelepiped spanned by a, b and c: 1 for the x, y and z unit
    // vectors in that order, -1 with two of them swapped, 0 when they are coplanar. The brackets
    // keep the cross product visibly first.
    return a ^ (b * c);
}

double cosAngle(const Vector3d& a, const Vector3d& b)
{
    // Both vectors need a non-zero length, otherwise this divides 0 by 0.
    return (a ^ b) / (b.length() * a.length());
}

double angle(const Vector3d& a, const Vector3d& b)
{
    // Rounding can push the cosine of (anti)parallel vectors past +-1.
    const double c = cosAngle(a, b);
    if (c > 1.0)
        return 0.0;
    if (c < -1.0)
        return 3.141592653589793;
    return std::acos(c);
}

Vector3d abs(const Vector3d& v)
{
    return {std::fabs(v.x()), std::fabs(v.y()), std::fabs(v.z())};
}

std::ostream& operator<<(std::ostream& out, const Vector3d& v)
{
    if (!v.isDefined())
        return out << "?";
    return out << "[" << v.x() << ", " << v.y() << ", " << v.z() << "]";
}

std::istream& operator>>(std::istream& in, Vector3d& v)
{
    using namespace krv::text;
    // Three forms are accepted: "?", a bracketed triple, and three bare numbers separated by white
    // space. The first character picks the form.
    const char c = readChar(in);
    if (c == '?') {
        v.setUndefined();
        return in;
    }
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    if (isOneOf(c, "([")) {
        const char next = readChar(in);
        // A "?" inside brackets fails the stream, and v is already marked undefined by then.
        if (next == '?') {
            v.setUndefined();
            in.setstate(std::ios::failbit);
            return in;
        }
        putBack(in, next);
        readTripleBody(in, x, y, z, ")]");
    } else {
        // The character may be the first digit or sign of x, so it goes back before the numbers
        // are read.
        putBack(in, c);
        in >> x >> y >> z;
    }
    if (!in.fail())
        v = Vector3d(x, y, z);
    return in;
}

QDataStream& operator<<(QDataStream& out, const Vector3d& v)
{
    // No tag or count is written, so the reader must take x, y, z in this order with the same
    // floating-point precision set on the QDataStream.
    return out << v.x() << v.y() << v.z();
}

QDataStream& operator>>(QDataStream& in, Vector3d& v)
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    in >> x >> y >> z;
    v = Vector3d(x, y, z);
    return in;
}
