/*
 * Fits a plane given by a position in parameters 0 to 2 and a normal in 3 to 5. The base minimises
 * fcn() with numerical derivatives, then compute() copies the result into m_plane.
 */
#include "CaPlane3dFit.h"

#include <algorithm>
#include <cmath>

CaPlane3dFit::CaPlane3dFit(const int& numPoints)
    : CaLeastSquares(numPoints, 6), m_points(static_cast<std::size_t>(std::max(numPoints, 0)))
{
}

void CaPlane3dFit::setPoint(const int& i, const Vector3d& p)
{
    // Matches the size of m_points; other indices are ignored.
    if (i >= 0 && i < getNumPoints())
        m_points[static_cast<std::size_t>(i)] = p;
}

void CaPlane3dFit::setEstimate(const Plane3d& plane)
{
    for (int k = 0; k < 3; ++k) {
        setEstimate(k, plane.getPosition()[k]);
        setEstimate(3 + k, plane.getNormal()[k]);
    }
}

void CaPlane3dFit::compute()
{
    CaLeastSquares::compute();
    m_plane.setPosition(Vector3d(getResult(0), getResult(1), getResult(2)));
    m_plane.setNormal(Vector3d(getResult(3), getResult(4), getResult(5)));
}

int CaPlane3dFit::fcn(int m, int, const double* x, double* fvec, int*)
{
    Plane3d plane;
    plane.setPosition(Vector3d(x[0], x[1], x[2]));
    plane.setNormal(Vector3d(x[3], x[4], x[5]));
    // The dot product measures the offset along the normal, and fabs treats both sides alike:
    // normal (0, 0, 1), position (0, 0, 2) and point (5, 5, -1) give 3.
    for (int i = 0; i < m; ++i)
        fvec[i] = std::fabs(plane.getNormal() ^ (m_points[i] - plane.getPosition()));
    return 0;
}
