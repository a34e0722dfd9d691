#pragma once

#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <iosfwd>

// An infinite cylinder: a point of its axis, the axis direction (not
// normalised) and its radius.
class KRV_NUMERICS_EXPORT Cylinder3d
{
public:
    Cylinder3d() = default; // radius 1 about the y axis
    Cylinder3d(const Vector3d& position, const Vector3d& direction, double radius);
    virtual ~Cylinder3d() = default;

    const Vector3d& getPosition() const { return m_position; }
    void setPosition(const Vector3d& position) { m_position = position; }
    const Vector3d& getDirection() const { return m_direction; }
    void setDirection(const Vector3d& direction) { m_direction = direction; }
    double getRadius() const { return m_radius; }
    void setRadius(double radius) { m_radius = radius; }

private:
    double m_radius = 1.0;
    Vector3d m_position;
    Vector3d m_direction{0.0, 1.0, 0.0};
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Cylinder3d& cylinder);
