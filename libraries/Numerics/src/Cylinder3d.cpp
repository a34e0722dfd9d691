/*
 * Stores a cylinder's axis point, direction and radius unchanged and prints them in that order,
 * with no separator between the fields.
 */
#include "Cylinder3d.h"

#include <ostream>

Cylinder3d::Cylinder3d(const Vector3d& position, const Vector3d& direction, double radius)
    : m_radius(radius), m_position(position), m_direction(direction)
{
}

std::ostream& operator<<(std::ostream& out, const Cylinder3d& cylinder)
{
    return out << "position: " << cylinder.getPosition() << "direction: "
               << cylinder.getDirection() << "radius: " << cylinder.getRadius();
}
