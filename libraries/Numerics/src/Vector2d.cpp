/*
 * Gives a pair of doubles its tolerant comparison, in-place arithmetic, normalising, angles and
 * stream input and output. Equality and the zero test check each component against the shared
 * geometryEpsilon, while normalising checks the length against it. The free functions for length,
 * normalising, swapping and the dot product forward to the members. Both stream readers fill local
 * variables first and assign the vector at the end.
 */
#include "Vector2d.h"

#include "GeometryTolerance.h"
#include "TextReading.h"

#include <QDataStream>

#include <cmath>
#include <istream>
#include <ostream>
#include <utility>

using krv::geometryEpsilon;

Vector2d::Vector2d(const float* values)
    : m_x(values[0]), m_y(values[1])
{
}

Vector2d::Vector2d(const double* values)
    : m_x(values[0]), m_y(values[1])
{
}

void Vector2d::swap(Vector2d& other)
{
    std::swap(m_x, other.m_x);
    std::swap(m_y, other.m_y);
}

Vector2d& Vector2d::operator+=(const Vector2d& b)
{
    m_x += b.m_x;
    m_y += b.m_y;
    return *this;
}

Vector2d& Vector2d::operator-=(const Vector2d& b)
{
    m_x -= b.m_x;
    m_y -= b.m_y;
    return *this;
}

Vector2d& Vector2d::operator*=(double s)
{
    m_x *= s;
    m_y *= s;
    return *this;
}

Vector2d& Vector2d::operator/=(double s)
{
    m_x /= s;
    m_y /= s;
    return *this;
}

int Vector2d::operator==(const Vector2d& b) const
{
    return equal(b, geometryEpsilon);
}

// The test is strict and per component, so a tolerance of 0.0 matches nothing, not even the vector
// itself, and a NaN component never matches.
int Vector2d::equal(const Vector2d& b, double tolerance) const
{
    return std::fabs(m_x - b.m_x) < tolerance && std::fabs(m_y - b.m_y) < tolerance;
}

int Vector2d::zero() const
{
    return isSingular(geometryEpsilon);
}

bool Vector2d::isSingular(double tolerance) const
{
    return std::fabs(m_x) < tolerance && std::fabs(m_y) < tolerance;
}

double Vector2d::length() const
{
    return std::sqrt(length2());
}

double Vector2d::normalize(double newLength)
{
    // For example (3, 4) with newLength 10 has old length 5 and factor 0.2 * 10 = 2, so it becomes
    // (6, 8) and 5 is returned.
    const double oldLength = length();
    if (oldLength < geometryEpsilon)
        return 0.0;
    *this *= (1.0 / oldLength) * newLength;
    return oldLength;
}

Vector2d Vector2d::normalized() const
{
    Vector2d result(*this);
    result.normalize(1.0);
    return result;
}

Vector2d operator*(double s, const Vector2d& v)
{
    return v * s;
}

void swap(Vector2d& a, Vector2d& b)
{
    a.swap(b);
}

double length(const Vector2d& v)
{
    return v.length();
}

double length2(const Vector2d& v)
{
    return v.length2();
}

Vector2d normalize(const Vector2d& v)
{
    return v.normalized();
}

Vector2d normalize(const Vector2d& v, double newLength)
{
    Vector2d result(v);
    result.normalize(newLength);
    return result;
}

double dot(const Vector2d& a, const Vector2d& b)
{
    return a ^ b;
}

// Positive when b lies counter-clockwise of a: (1, 0) and (0, 1) give 1, swapped they give -1.
double det(const Vector2d& a, const Vector2d& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

double angle(const Vector2d& a, const Vector2d& b)
{
    // An exact test, not a tolerant one: it keeps 0 / 0 out of the division below.
    if ((a.x() == 0.0 && a.y() == 0.0) || (b.x() == 0.0 && b.y() == 0.0))
        return 0.0;
    return std::acos((a ^ b) / (a.length() * b.length()));
}

std::ostream& operator<<(std::ostream& out, const Vector2d& v)
{
    return out << "[" << v.x() << ", " << v.y() << "]";
}

std::istream& operator>>(std::istream& in, Vector2d& v)
{
    double x = 0.0;
    double y = 0.0;
    krv::text::readPair(in, x, y, "([", ")]");
    // A failed read leaves v as it was.
    if (!in.fail())
        v = Vector2d(x, y);
    return in;
}

QDataStream& operator<<(QDataStream& out, const Vector2d& v)
{
    return out << v.x() << v.y();
}

QDataStream& operator>>(QDataStream& in, Vector2d& v)
{
    double x = 0.0;
    double y = 0.0;
    in >> x >> y;
    // Assigned whatever the stream's status, so the caller has to check that.
    v = Vector2d(x, y);
    return in;
}
