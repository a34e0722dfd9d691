/*
 * Describes a circle in space and measures a point's distance from its line by splitting the
 * offset into a part along the plane normal and a part within the plane.
 */
#include "Circle3d.h"

#include "Plane3d.h"

#include <cmath>
#include <ostream>

Circle3d::Circle3d(const Vector3d& center, const Vector3d& normal, double radius)
    : m_radius(radius), m_center(center), m_normal(normal.normalized())
{
}

Circle3d::Circle3d(double cx, double cy, double cz, double nx, double ny, double nz,
                   double radius)
    : Circle3d(Vector3d(cx, cy, cz), Vector3d(nx, ny, nz), radius)
{
}

Plane3d Circle3d::getPlane() const
{
    return {m_center, m_normal};
}

double Circle3d::getDistanceTo(const Vector3d& x) const
{
    const Plane3d plane = getPlane();
    const double height = plane.getDistanceTo(x);
    const double rho = (m_center - plane.getProjectionPoint(x)).length();
    const double radial = rho - m_radius;
    // The two parts are perpendicular, so Pythagoras joins them: with radius 2, a point 6 from the
    // axis and 3 above the plane has radial 4 and distance 5.
    return std::sqrt(radial * radial + height * height);
}

std::ostream& operator<<(std::ostream& out, const Circle3d& circle)
{
    return out << "center: " << circle.getCenter() << "normal: " << circle.getNormal()
               << "radius: " << circle.getRadius();
}
