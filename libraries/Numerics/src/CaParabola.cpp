/*
 * Builds a coefficient list that is never empty and prints it in ascending powers: 1, 2, 3 appears
 * as 1 + 2x^1 + 3x^2.
 */
#include "CaParabola.h"

#include <ostream>
#include <utility>

CaParabola::CaParabola(unsigned int order)
    : m_coefficients(static_cast<std::size_t>(order) + 1, 0.0)
{
}

CaParabola::CaParabola(std::vector<double> coefficients)
    : m_coefficients(std::move(coefficients))
{
    // order() is size() - 1 and would wrap round on an empty list.
    if (m_coefficients.empty())
        m_coefficients.push_back(0.0);
}

std::ostream& operator<<(std::ostream& out, const CaParabola& parabola)
{
    out << parabola.coeff(0);
    for (unsigned int k = 1; k <= parabola.order(); ++k)
        out << " + " << parabola.coeff(k) << "x^" << k;
    return out;
}
