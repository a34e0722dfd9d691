/*
 * Fits a cylinder by seven parameters: axis point in 0 to 2, direction in 3 to 5, radius in 6.
 * compute() runs the base, then copies them into m_cylinder.
 */
#include "CaCylinderFit.h"

#include <algorithm>
#include <cmath>

CaCylinderFit::CaCylinderFit(int numPoints)
    : CaLeastSquares(numPoints, 7), m_points(static_cast<std::size_t>(std::max(numPoints, 0)))
{
}

void CaCylinderFit::compute()
{
    CaLeastSquares::compute();
    m_cylinder.setPosition(Vector3d(getResult(0), getResult(1), getResult(2)));
    m_cylinder.setDirection(Vector3d(getResult(3), getResult(4), getResult(5)).normalized());
    m_cylinder.setRadius(getResult(6));
}

int CaCylinderFit::fcn(int m, int, const double* x, double* fvec, int*)
{
    const Vector3d position(x[0], x[1], x[2]);
    const Vector3d direction(x[3], x[4], x[5]);
    const double directionLength = direction.length();
    for (int i = 0; i < m; ++i) {
        // The cross product grows with the direction's length, so that is divided out: direction
        // (0, 0, 2) and offset (3, 4, 7) give 10 / 2 = 5.
        const double distance = ((m_points[i] - position) * direction).length() / directionLength;
        fvec[i] = std::fabs(distance - x[6]);
    }
    return 0;
}
