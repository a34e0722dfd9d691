#pragma once

#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <iosfwd>
#include <vector>

class Line3d;
class TransMatrix3d;

// A plane through `position` with the unit `normal`. A plane built from three
// points keeps them as its defining points.
class KRV_NUMERICS_EXPORT Plane3d
{
public:
    Plane3d() = default; // through the origin, normal (0, 0, 1)
    // The normal is normalised.
    Plane3d(const Vector3d& position, const Vector3d& normal);
    // Through a, normal along (b - a) x (c - a).
    Plane3d(const Vector3d& a, const Vector3d& b, const Vector3d& c);
    // The x-y plane of the transform's frame.
    explicit Plane3d(const TransMatrix3d& t);

    void setValue(const TransMatrix3d& t);

    const Vector3d& getPosition() const { return m_position; }
    void setPosition(const Vector3d& position) { m_position = position; }
    const Vector3d& getNormal() const { return m_normal; }
    // The normal is normalised.
    void setNormal(const Vector3d& normal);
    void negate();
    // False when i > 2 or when the plane has no defining points.
    bool getPoint(unsigned i, Vector3d& out) const;

    // Signed: positive on the side the normal points to.
    double getDistanceTo(const Vector3d& x) const;
    double getAbsoluteDistanceTo(const Vector3d& x) const;
    // The undefined vector when the line is parallel to the plane.
    Vector3d getIntersectionPoint(const Line3d& line) const;
    // The undefined vector when the normal is shorter than the tolerance.
    Vector3d getProjectionPoint(const Vector3d& x) const;
    // The common point of three planes; false (out unchanged) when there is
    // none.
    bool intersect(const Plane3d& b, const Plane3d& c, Vector3d& out) const;
    // The common line of two planes; false (out unchanged) when they are
    // parallel.
    bool intersect(const Plane3d& b, Line3d& out) const;
    // Normalises this plane's normal as a side effect. Opposite normals count
    // as different planes.
    bool isSamePlaneAs(Plane3d other, float tolerance);

private:
    friend KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Plane3d& plane);

    Vector3d m_position;
    Vector3d m_normal{0.0, 0.0, 1.0};
    std::vector<Vector3d> m_points;
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Plane3d& plane);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Plane3d& plane);
