#pragma once

#include "CaLeastSquares.h"
#include "Cylinder3d.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <vector>

// Least-squares infinite cylinder: a point of the axis, its direction and the
// radius. Fitted with finite differences; the caller gives a start estimate
// with a non-zero direction.
class KRV_NUMERICS_EXPORT CaCylinderFit : public CaLeastSquares
{
public:
    explicit CaCylinderFit(int numPoints);

    void setPoint(int i, const Vector3d& p) { m_points[i] = p; }
    // The direction has unit length.
    const Cylinder3d& getCylinder() const { return m_cylinder; }

    void compute() override;

protected:
    int fcn(int m, int n, const double* x, double* fvec, int* iflag) override;

private:
    std::vector<Vector3d> m_points;
    Cylinder3d m_cylinder;
};
