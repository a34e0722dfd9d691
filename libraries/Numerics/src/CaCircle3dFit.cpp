/*
 * Fits a circle in space through seven parameters: centre in 0 to 2, normal in 3 to 5, radius in
 * 6. Estimate, residuals and result share this order. No Jacobian is supplied, so the base
 * differentiates fcn() numerically.
 */
#include "CaCircle3dFit.h"

#include <algorithm>
#include <cmath>

CaCircle3dFit::CaCircle3dFit(int numPoints)
    : CaLeastSquares(numPoints, 7), m_points(static_cast<std::size_t>(std::max(numPoints, 0)))
{
}

void CaCircle3dFit::setEstimate(const Circle3d& circle)
{
    for (int k = 0; k < 3; ++k) {
        setEstimate(k, circle.getCenter()[k]);
        setEstimate(3 + k, circle.getNormal()[k]);
    }
    setEstimate(6, circle.getRadius());
}

void CaCircle3dFit::compute()
{
    CaLeastSquares::compute();
    m_circle.setCenter(Vector3d(getResult(0), getResult(1), getResult(2)));
    m_circle.setNormal(Vector3d(getResult(3), getResult(4), getResult(5)));
    m_circle.setRadius(getResult(6));
}

int CaCircle3dFit::fcn(int m, int, const double* x, double* fvec, int*)
{
    const Circle3d circle(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
    const Vector3d& center = circle.getCenter();
    const Vector3d& normal = circle.getNormal();
    for (int i = 0; i < m; ++i) {
        // h is the height above the circle's plane and radial the error within it, the two legs of
        // a right triangle. With a unit normal, radius 5, h 3 and rho 9 give sqrt(4 * 4 + 3 * 3) =
        // 5.
        const double h = normal ^ (m_points[i] - center);
        const Vector3d inPlane = m_points[i] - normal * h;
        const double rho = (inPlane - center).length();
        const double radial = rho - circle.getRadius();
        fvec[i] = std::sqrt(radial * radial + h * h);
    }
    return 0;
}
