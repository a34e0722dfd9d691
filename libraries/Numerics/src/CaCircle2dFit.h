#pragma once

#include "CaLeastSquares.h"
#include "Circle2d.h"
#include "Vector2d.h"
#include "krvNumericsExport.h"

#include <vector>

// Least-squares circle in the plane; the residual is the signed, weighted
// distance from the circle line (negative inside).
class KRV_NUMERICS_EXPORT CaCircle2dFit : public CaLeastSquares
{
public:
    explicit CaCircle2dFit(int numPoints);

    void setPoint(int i, const Vector2d& p) { m_points[i] = p; }
    void setEstimate(const Circle2d& circle);
    using CaLeastSquares::setEstimate;
    const Circle2d& getCircle() const { return m_circle; }

    void compute() override;

protected:
    bool haveJacobian() const override { return true; }
    int jacobian(int m, int n, const double* x, double* fjac, int ldfjac, int* iflag) override;
    int fcn(int m, int n, const double* x, double* fvec, int* iflag) override;

private:
    std::vector<Vector2d> m_points;
    Circle2d m_circle;
};
