/*
 * Holds a plane circle as centre and radius; the signed distance is the basic measure and the
 * unsigned one is its magnitude.
 */
#pragma once

#include "Vector2d.h"
#include "krvNumericsExport.h"

#include <iosfwd>

// A circle in the plane.
class KRV_NUMERICS_EXPORT Circle2d
{
public:
    Circle2d() = default; // radius 1 about the origin
    Circle2d(const Vector2d& center, double radius);
    Circle2d(double x, double y, double radius);
    virtual ~Circle2d() = default;

    const Vector2d& getCenter() const { return m_center; }
    void setCenter(const Vector2d& center) { m_center = center; }
    double getRadius() const { return m_radius; }
    // Stored unchecked; the distances subtract it as it stands, so their sign rule needs a radius
    // that is not negative.
    void setRadius(double radius) { m_radius = radius; }

    // Negative inside the circle.
    double getSignedDistanceTo(const Vector2d& p) const;
    double getDistanceTo(const Vector2d& p) const;

private:
    double m_radius = 1.0;
    Vector2d m_center;
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Circle2d& circle);
