/*
 * Fits a polynomial whose coefficients are the base's parameters, so compute() only copies them
 * into m_parabola after the base has run. Without an estimate the search starts from the zero
 * polynomial.
 */
#include "CaParabolaFit.h"

#include <algorithm>

CaParabolaFit::CaParabolaFit(unsigned int numPoints)
    : CaParabolaFit(numPoints, 2)
{
}

CaParabolaFit::CaParabolaFit(unsigned int numPoints, unsigned int order)
    : CaLeastSquares(static_cast<int>(numPoints), static_cast<int>(order) + 1),
      m_points(numPoints),
      m_parabola(order)
{
}

void CaParabolaFit::compute()
{
    CaLeastSquares::compute();
    for (unsigned int k = 0; k <= m_parabola.order(); ++k)
        m_parabola.coeff(k) = getResult(static_cast<int>(k));
}

int CaParabolaFit::fcn(int m, int n, const double* x, double* fvec, int* iflag)
{
    // setPoints() may have installed a shorter list. The flag, not the return value, makes the
    // base stop.
    if (m_points.size() < static_cast<std::size_t>(m)) {
        std::fill(fvec, fvec + m, 0.0);
        *iflag = -1;
        return 0;
    }
    for (int i = 0; i < m; ++i) {
        const double X = m_points[static_cast<std::size_t>(i)].x();
        double value = 0.0;
        double power = 1.0;
        // power holds X^k: coefficients 1, 2, 3 at X = 2 give 1 + 4 + 12 = 17.
        for (int k = 0; k < n; ++k) {
            value += x[k] * power;
            power *= X;
        }
        fvec[i] = value - m_points[static_cast<std::size_t>(i)].y();
    }
    return 0;
}
