/*
 * Gives the base-class minimiser its sphere residuals: for the trial centre and radius, how far
 * each stored point lies from the sphere surface, inside or outside alike.
 */
#include "CaSphereFit.h"

#include <algorithm>
#include <cmath>

CaSphereFit::CaSphereFit(int numPoints)
    : CaLeastSquares(numPoints, 4), m_points(static_cast<std::size_t>(std::max(numPoints, 0)))
{
}

void CaSphereFit::setPoints(const Vector3d* points)
{
    std::copy(points, points + m_points.size(), m_points.begin());
}

int CaSphereFit::fcn(int m, int, const double* x, double* fvec, int*)
{
    const Vector3d center(x[0], x[1], x[2]);
    for (int i = 0; i < m; ++i)
        fvec[i] = std::fabs((m_points[i] - center).length() - x[3]);
    return 0;
}
