#pragma once

#include "Vector3d.h"
#include "krvNumericsExport.h"

// The distance from a point in space to a surface, and the surface point
// nearest to it.
class KRV_NUMERICS_EXPORT DistanceFunction
{
public:
    virtual ~DistanceFunction();
    virtual bool getDistance(const Vector3d& point, double& distance) const = 0;
    virtual bool getNearestPoint(const Vector3d& point, Vector3d& nearest) const = 0;
};
