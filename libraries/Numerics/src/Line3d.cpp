#include "Line3d.h"

#include "GeometryTolerance.h"
#include "Plane3d.h"
#include "TextReading.h"

#include <cmath>
#include <istream>
#include <ostream>

Line3d::Line3d(const Vector3d& a, const Vector3d& b)
    : m_position(a), m_direction(b - a)
{
}

Vector3d Line3d::operator[](int i) const
{
    if (i == 0)
        return m_position;
    if (i == 1)
        return m_position + m_direction;
    return {};
}

double Line3d::length() const
{
    return m_direction.length();
}

Vector3d Line3d::getMiddlePoint() const
{
    return getPointOnLine(0.5);
}

Vector3d Line3d::getPointOnLine(double s) const
{
    return m_position + s * m_direction;
}

double Line3d::getAngle(const Line3d& other) const
{
    const Vector3d& e = other.m_direction;
    const double c = (m_direction ^ e) / (m_direction.length() * e.length());
    // Rounding can push the cosine of parallel lines past +-1.
    if (std::isnan(c) || c > 1.0 || c < -1.0)
        return 0.0;
    return std::acos(c);
}

double Line3d::getDistanceTo(const Vector3d& x) const
{
    return (m_direction * (x - m_position)).length() / m_direction.length();
}

double Line3d::getDistanceTo(const Line3d& other) const
{
    const Vector3d& e = other.m_direction;
    const Vector3d normal = m_direction * e;
    const double normalLength = normal.length();
    // Parallel lines (the sine of their angle below the tolerance) leave the
    // skew-line formula without a common normal.
    if (normalLength <= krv::geometryEpsilon * m_direction.length() * e.length())
        return getDistanceTo(other.m_position);
    return std::fabs(m_direction ^ (e * (other.m_position - m_position))) / normalLength;
}

Vector3d Line3d::getProjectionPoint(const Vector3d& x) const
{
    // u points from x towards the line; which of +-u reaches it is checked
    // with an absolute slack of 0.1 in the caller's units.
    Vector3d u = ((x - m_position) * m_direction) * m_direction;
    u.normalize(1.0);
    const double h = getDistanceTo(x);
    const Vector3d candidate = x + h * u;
    if (getDistanceTo(candidate) < 0.1)
        return candidate;
    return x - h * u;
}

double Line3d::getProjectionAngle(const Line3d& other, const Plane3d& plane) const
{
    const auto projected = [&plane](const Line3d& line) {
        return Line3d(plane.getProjectionPoint(line[0]), plane.getProjectionPoint(line[1]));
    };
    return projected(*this).getAngle(projected(other));
}

std::ostream& operator<<(std::ostream& out, const Line3d& line)
{
    return out << "[" << line.getPosition() << line.getDirection() << "]";
}

std::istream& operator>>(std::istream& in, Line3d& line)
{
    Vector3d a;
    Vector3d b;
    krv::text::readPair(in, a, b, "[(", "])");
    if (!in.fail())
        line = Line3d(a, a + b);
    return in;
}
