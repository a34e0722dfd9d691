#pragma once

#include "CaLeastSquares.h"
#include "CaParabola.h"
#include "Vector2d.h"
#include "krvNumericsExport.h"

#include <vector>

// Least-squares polynomial y = p(x) through points of the plane; parameter k
// is the coefficient c_k.
class KRV_NUMERICS_EXPORT CaParabolaFit : public CaLeastSquares
{
public:
    explicit CaParabolaFit(unsigned int numPoints);
    CaParabolaFit(unsigned int numPoints, unsigned int order);

    void setPoint(unsigned int i, const Vector2d& p) { m_points[i] = p; }
    // The first numPoints points are fitted. A shorter list stops the
    // minimisation at once (stop condition Unknown).
    void setPoints(const std::vector<Vector2d>& points) { m_points = points; }
    const CaParabola& getParabola() const { return m_parabola; }

    void compute() override;

protected:
    int fcn(int m, int n, const double* x, double* fvec, int* iflag) override;

private:
    std::vector<Vector2d> m_points;
    CaParabola m_parabola;
};
