#pragma once

#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <iosfwd>

class Plane3d;

// A straight line through `position` along `direction`. The direction is not
// normalised: the line is also the segment from p to p + d.
class KRV_NUMERICS_EXPORT Line3d
{
public:
    Line3d() = default;
    // The line through both points: p = a, d = b - a.
    Line3d(const Vector3d& a, const Vector3d& b);

    const Vector3d& getPosition() const { return m_position; }
    const Vector3d& getDirection() const { return m_direction; }
    void setPosition(const Vector3d& position) { m_position = position; }
    void setDirection(const Vector3d& direction) { m_direction = direction; }

    // 0 gives p, 1 gives p + d, any other index (0, 0, 0).
    Vector3d operator[](int i) const;
    double length() const;
    Vector3d getMiddlePoint() const;
    Vector3d getPointOnLine(double s) const;

    // Radians; 0.0 when the cosine is not a number or rounds outside [-1, 1].
    double getAngle(const Line3d& other) const;
    // Distance of x from the infinite line.
    double getDistanceTo(const Vector3d& x) const;
    // Distance of the two infinite lines; for parallel lines, the distance of
    // the other line's position from this line.
    double getDistanceTo(const Line3d& other) const;
    // The foot of the perpendicular from x.
    Vector3d getProjectionPoint(const Vector3d& x) const;
    // The angle between both lines after projecting them onto the plane.
    double getProjectionAngle(const Line3d& other, const Plane3d& plane) const;

private:
    Vector3d m_position;
    Vector3d m_direction;
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Line3d& line);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Line3d& line);
