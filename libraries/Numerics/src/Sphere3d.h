#pragma once

#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <iosfwd>

// A sphere. The default one stands for "no sphere yet": an undefined center
// and a negative radius.
class KRV_NUMERICS_EXPORT Sphere3d
{
public:
    Sphere3d() = default;
    Sphere3d(const Vector3d& center, const double& radius);
    virtual ~Sphere3d() = default;

    Vector3d getPosition() const { return m_center; }
    void setPosition(const Vector3d& center) { m_center = center; }
    double getRadius() const { return m_radius; }
    void setRadius(const double& radius) { m_radius = radius; }

    // Negative inside.
    double getDistanceTo(const Vector3d& x) const;
    // The surface counts as inside.
    bool isPointInside(const Vector3d& x) const;

private:
    Vector3d m_center = Vector3d::undefined();
    double m_radius = -1.0;
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Sphere3d& sphere);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Sphere3d& sphere);
