/*
 * Fits a circle to points of the plane with three parameters: centre x, centre y and radius.
 * setEstimate() fills them, the base class iterates over fcn() and, once useJacobian(true) was
 * called, over jacobian(), and compute() copies the result into m_circle.
 */
#include "CaCircle2dFit.h"

#include <algorithm>

CaCircle2dFit::CaCircle2dFit(int numPoints)
    : CaLeastSquares(numPoints, 3), m_points(static_cast<std::size_t>(std::max(numPoints, 0)))
{
}

void CaCircle2dFit::setEstimate(const Circle2d& circle)
{
    setEstimate(0, circle.getCenter().x());
    setEstimate(1, circle.getCenter().y());
    setEstimate(2, circle.getRadius());
}

void CaCircle2dFit::compute()
{
    CaLeastSquares::compute();
    m_circle.setCenter(Vector2d(getResult(0), getResult(1)));
    m_circle.setRadius(getResult(2));
}

int CaCircle2dFit::fcn(int m, int, const double* x, double* fvec, int*)
{
    const Vector2d center(x[0], x[1]);
    for (int i = 0; i < m; ++i)
        fvec[i] = getWeight(i) * ((center - m_points[i]).length() - x[2]);
    return 0;
}

int CaCircle2dFit::jacobian(int m, int, const double* x, double* fjac, int ldfjac, int*)
{
    const Vector2d center(x[0], x[1]);
    for (int i = 0; i < m; ++i) {
        const Vector2d offset = center - m_points[i];
        const double d = offset.length();
        const double w = getWeight(i);
        // The matrix is stored by columns: parameter k of residual i lies at i + k * ldfjac. For a
        // point exactly on the centre the direction is undefined, so 0 stands in for the division
        // by 0.
        fjac[i] = d == 0.0 ? 0.0 : w * offset.x() / d;
        fjac[i + ldfjac] = d == 0.0 ? 0.0 : w * offset.y() / d;
        fjac[i + 2 * ldfjac] = -w;
    }
    return 0;
}
