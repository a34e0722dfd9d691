/*
 * Builds a plane circle, measures how far points lie from its line and prints it as centre /
 * radius.
 */
#include "Circle2d.h"

#include <cmath>
#include <ostream>

Circle2d::Circle2d(const Vector2d& center, double radius)
    : m_radius(radius), m_center(center)
{
}

Circle2d::Circle2d(double x, double y, double radius)
    : Circle2d(Vector2d(x, y), radius)
{
}

double Circle2d::getSignedDistanceTo(const Vector2d& p) const
{
    // For radius 2 about the origin, (5, 0) gives 3 and (0.5, 0) gives -1.5.
    return (p - m_center).length() - m_radius;
}

double Circle2d::getDistanceTo(const Vector2d& p) const
{
    return std::fabs(getSignedDistanceTo(p));
}

std::ostream& operator<<(std::ostream& out, const Circle2d& circle)
{
    const Vector2d& c = circle.getCenter();
    return out << "[" << c.x() << ", " << c.y() << " / " << circle.getRadius() << "]";
}
