/*
 * Finds the point of a triangle mesh closest to a query point, and the distance to it, by
 * comparing all triangles. getDistance builds on getNearestPoint, which has isValid check the
 * whole mesh first; setMesh stores whatever it gets, so a bad mesh shows only when a query fails.
 */
#include "BFTriangleMeshDistance.h"

#include "MatchingUtils.h"

#include <algorithm>
#include <cmath>

void BFTriangleMeshDistance::setMesh(std::vector<Vector3d>& vertices,
                                     std::vector<TVector3d<unsigned int>>& triangles)
{
    m_vertices = vertices;
    m_triangles = triangles;
}

bool BFTriangleMeshDistance::isValid() const
{
    const std::size_t count = m_vertices.size();
    return !m_triangles.empty()
           && std::all_of(m_triangles.begin(), m_triangles.end(),
                          [count](const TVector3d<unsigned int>& t) {
                              // The indices are unsigned, so an upper bound is enough: with 4
                              // vertices, 3 passes and 4 fails.
                              return t.x < count && t.y < count && t.z < count;
                          });
}

bool BFTriangleMeshDistance::getNearestPoint(const Vector3d& point, Vector3d& nearest) const
{
    if (!isValid())
        return false;
    double best = 0.0;
    // Lets the first candidate win at any distance, so best needs no artificially large start
    // value.
    bool first = true;
    for (const TVector3d<unsigned int>& t : m_triangles) {
        Vector3d candidate;
        MatchingUtils::ClosestTrianglePoint(point, candidate, m_vertices[t.x], m_vertices[t.y],
                                            m_vertices[t.z]);
        const double distance2 = point.distance2(candidate);
        if (first || distance2 < best) {
            best = distance2;
            nearest = candidate;
            first = false;
        }
    }
    return true;
}

bool BFTriangleMeshDistance::getDistance(const Vector3d& point, double& distance) const
{
    Vector3d nearest(0, 0, 0);
    if (!getNearestPoint(point, nearest))
        return false;
    const Vector3d d = point - nearest;
    distance = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
    return true;
}
