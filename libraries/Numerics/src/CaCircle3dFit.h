#pragma once

#include "CaLeastSquares.h"
#include "Circle3d.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <vector>

// Least-squares circle in space: centre, normal and radius.
class KRV_NUMERICS_EXPORT CaCircle3dFit : public CaLeastSquares
{
public:
    explicit CaCircle3dFit(int numPoints);

    void setPoint(int i, const Vector3d& p) { m_points[i] = p; }
    void setEstimate(const Circle3d& circle);
    using CaLeastSquares::setEstimate;
    // The normal is the fitted one, not scaled to unit length.
    const Circle3d& getCircle() const { return m_circle; }

    void compute() override;

protected:
    int fcn(int m, int n, const double* x, double* fvec, int* iflag) override;

private:
    std::vector<Vector3d> m_points;
    Circle3d m_circle;
};
