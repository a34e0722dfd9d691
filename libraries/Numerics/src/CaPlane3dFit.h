#pragma once

#include "CaLeastSquares.h"
#include "Plane3d.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <vector>

// Least-squares plane: a point of the plane and its normal. The caller gives
// a start estimate with a non-zero normal.
class KRV_NUMERICS_EXPORT CaPlane3dFit : public CaLeastSquares
{
public:
    explicit CaPlane3dFit(const int& numPoints);

    // An index outside the points is ignored.
    void setPoint(const int& i, const Vector3d& p);
    void setEstimate(const Plane3d& plane);
    using CaLeastSquares::setEstimate;
    Plane3d getPlane() const { return m_plane; }

    void compute() override;

protected:
    int fcn(int m, int n, const double* x, double* fvec, int* iflag) override;

private:
    std::vector<Vector3d> m_points;
    Plane3d m_plane;
};
