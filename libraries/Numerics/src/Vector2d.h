/*
 * Declares a value type for 2-D points and directions, with operators for arithmetic and
 * comparison and free functions for use in expressions. Members such as normalize and swap change
 * the object, while normalized and the free normalize return a changed copy. Equality is tolerant
 * but the orderings compare exact lengths, so the two families don't form one consistent order.
 */
#pragma once

#include "krvNumericsExport.h"

#include <iosfwd>

// A forward declaration is enough here because the stream operators take references only; users of
// them include the Qt header themselves.
class QDataStream;

// A plain 2-D column vector of doubles.
class KRV_NUMERICS_EXPORT Vector2d
{
public:
    Vector2d() = default;
    Vector2d(double x, double y) : m_x(x), m_y(y) {}
    // Reads two consecutive values; explicit, so that a bare pointer never turns into a vector
    // unnoticed.
    explicit Vector2d(const float* values);
    explicit Vector2d(const double* values);

    // The non-const forms return references into the object, so v.x() = 1.0 writes the component.
    double& x() { return m_x; }
    double& y() { return m_y; }
    double x() const { return m_x; }
    double y() const { return m_y; }

    // Index 0 is x; every other index is y.
    double& operator[](int index) { return index == 0 ? m_x : m_y; }
    double operator[](int index) const { return index == 0 ? m_x : m_y; }

    void swap(Vector2d& other);

    Vector2d operator+() const { return *this; }
    Vector2d operator-() const { return {-m_x, -m_y}; }
    Vector2d operator+(const Vector2d& b) const { return {m_x + b.m_x, m_y + b.m_y}; }
    Vector2d operator-(const Vector2d& b) const { return {m_x - b.m_x, m_y - b.m_y}; }
    Vector2d& operator+=(const Vector2d& b);
    Vector2d& operator-=(const Vector2d& b);
    Vector2d operator*(double s) const { return {m_x * s, m_y * s}; }
    Vector2d& operator*=(double s);
    // There is no check for a zero divisor; IEEE arithmetic then yields infinities or NaN.
    Vector2d operator/(double s) const { return {m_x / s, m_y / s}; }
    Vector2d& operator/=(double s);
    // Dot product.
    double operator^(const Vector2d& b) const { return m_x * b.m_x + m_y * b.m_y; }

    // Uses the geometry tolerance and so is not transitive: a can equal b and b equal c while a
    // and c differ. Don't use it to key a hash or a set.
    int operator==(const Vector2d& b) const;
    int operator!=(const Vector2d& b) const { return !(*this == b); }
    // Orderings compare lengths only.
    int operator<(const Vector2d& b) const { return length() < b.length(); }
    // (1, 0) and (0, 1) satisfy both <= and >= yet are not ==, as their lengths agree but their
    // components don't.
    int operator<=(const Vector2d& b) const { return length() <= b.length(); }
    int operator>(const Vector2d& b) const { return length() > b.length(); }
    int operator>=(const Vector2d& b) const { return length() >= b.length(); }
    int equal(const Vector2d& b, double tolerance) const;
    int zero() const;
    bool isSingular(double tolerance) const;

    double length() const;
    double length2() const { return m_x * m_x + m_y * m_y; }
    double distance(const Vector2d& b) const { return (*this - b).length(); }
    double distance2(const Vector2d& b) const { return (*this - b).length2(); }

    // Scales to the given length and returns the old one; a vector shorter
    // than the geometry tolerance is left alone and 0.0 returned.
    double normalize(double length = 1.0);
    Vector2d normalized() const;

private:
    double m_x = 0.0;
    double m_y = 0.0;
};

KRV_NUMERICS_EXPORT Vector2d operator*(double s, const Vector2d& v);
KRV_NUMERICS_EXPORT void swap(Vector2d& a, Vector2d& b);
KRV_NUMERICS_EXPORT double length(const Vector2d& v);
KRV_NUMERICS_EXPORT double length2(const Vector2d& v);
KRV_NUMERICS_EXPORT Vector2d normalize(const Vector2d& v);
KRV_NUMERICS_EXPORT Vector2d normalize(const Vector2d& v, double length);
// Same as a ^ b, but without the precedence trap: ^ binds more loosely than + and ==, so a ^ b + c
// means a ^ (b + c).
KRV_NUMERICS_EXPORT double dot(const Vector2d& a, const Vector2d& b);
KRV_NUMERICS_EXPORT double det(const Vector2d& a, const Vector2d& b);
// Unsigned, in radians: swapping a and b gives the same value. The sign of det tells the direction
// of the turn.
KRV_NUMERICS_EXPORT double angle(const Vector2d& a, const Vector2d& b);

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Vector2d& v);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Vector2d& v);
KRV_NUMERICS_EXPORT QDataStream& operator<<(QDataStream& out, const Vector2d& v);
KRV_NUMERICS_EXPORT QDataStream& operator>>(QDataStream& in, Vector2d& v);
