#pragma once

#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <iosfwd>

class Plane3d;

// A circle in space: its center, the normal of its plane and its radius.
class KRV_NUMERICS_EXPORT Circle3d
{
public:
    Circle3d() = default; // radius 1 about the origin in the x-y plane
    // The normal is normalised.
    Circle3d(const Vector3d& center, const Vector3d& normal, double radius);
    Circle3d(double cx, double cy, double cz, double nx, double ny, double nz, double radius);
    virtual ~Circle3d() = default;

    const Vector3d& getCenter() const { return m_center; }
    void setCenter(const Vector3d& center) { m_center = center; }
    const Vector3d& getNormal() const { return m_normal; }
    // Taken as given, not normalised.
    void setNormal(const Vector3d& normal) { m_normal = normal; }
    double getRadius() const { return m_radius; }
    void setRadius(double radius) { m_radius = radius; }

    Plane3d getPlane() const;
    // Distance of x from the nearest point of the circle line.
    double getDistanceTo(const Vector3d& x) const;

private:
    double m_radius = 1.0;
    Vector3d m_center;
    Vector3d m_normal{0.0, 0.0, 1.0};
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Circle3d& circle);
