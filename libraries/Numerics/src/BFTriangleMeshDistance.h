#pragma once

#include "DistanceFunction.h"
#include "TVector3d.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <vector>

// The distance to a triangle mesh by visiting every triangle on each query.
class KRV_NUMERICS_EXPORT BFTriangleMeshDistance : public DistanceFunction
{
public:
    BFTriangleMeshDistance() = default;
    BFTriangleMeshDistance(const BFTriangleMeshDistance&) = default;
    BFTriangleMeshDistance& operator=(const BFTriangleMeshDistance&) = default;

    // Both answer false, writing nothing, for a mesh without triangles or
    // with a vertex index outside the vertex list. Ties keep the earlier
    // triangle.
    bool getDistance(const Vector3d& point, double& distance) const override;
    bool getNearestPoint(const Vector3d& point, Vector3d& nearest) const override;

    // Copies both lists.
    virtual void setMesh(std::vector<Vector3d>& vertices,
                         std::vector<TVector3d<unsigned int>>& triangles);

private:
    bool isValid() const;

    std::vector<Vector3d> m_vertices;
    std::vector<TVector3d<unsigned int>> m_triangles;
};
