#pragma once

#include "CaLeastSquares.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <vector>

// Least-squares sphere; the result is read as parameters 0..2 (centre) and 3
// (radius).
class KRV_NUMERICS_EXPORT CaSphereFit : public CaLeastSquares
{
public:
    explicit CaSphereFit(int numPoints);

    // Copies numPoints points from the array.
    void setPoints(const Vector3d* points);

protected:
    int fcn(int m, int n, const double* x, double* fvec, int* iflag) override;

private:
    std::vector<Vector3d> m_points;
};
