/*
 * Measures how points lie relative to a sphere from their offset to its center, and writes and
 * reads the sphere as a bracketed pair.
 */
#include "Sphere3d.h"

#include "TextReading.h"

#include <istream>
#include <ostream>

Sphere3d::Sphere3d(const Vector3d& center, const double& radius)
    : m_center(center), m_radius(radius)
{
}

double Sphere3d::getDistanceTo(const Vector3d& x) const
{
    return (x - m_center).length() - m_radius;
}

bool Sphere3d::isPointInside(const Vector3d& x) const
{
    // Comparing squared lengths spares the square root.
    return (x - m_center).length2() <= m_radius * m_radius;
}

std::ostream& operator<<(std::ostream& out, const Sphere3d& sphere)
{
    return out << "[ " << sphere.getPosition() << ", " << sphere.getRadius() << " ]";
}

std::istream& operator>>(std::istream& in, Sphere3d& sphere)
{
    Vector3d center;
    double radius = 0.0;
    // Locals take the input so a failed read leaves sphere unchanged.
    krv::text::readPair(in, center, radius, "[(", "])");
    if (!in.fail())
        sphere = Sphere3d(center, radius);
    return in;
}
