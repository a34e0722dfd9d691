#pragma once

#include "krvNumericsExport.h"

#include <iosfwd>
#include <vector>

// A polynomial c_0 + c_1 x + ... + c_order x^order; it always holds at least
// one coefficient.
class KRV_NUMERICS_EXPORT CaParabola
{
public:
    explicit CaParabola(unsigned int order = 2);
    // An empty list is taken as the zero polynomial of order 0.
    explicit CaParabola(std::vector<double> coefficients);
    CaParabola(const CaParabola&) = default;
    CaParabola& operator=(const CaParabola&) = default;
    virtual ~CaParabola() = default;

    // k lies in 0..order and is not checked.
    double& coeff(unsigned int k) { return m_coefficients[k]; }
    double coeff(unsigned int k) const { return m_coefficients[k]; }
    unsigned int order() const { return static_cast<unsigned int>(m_coefficients.size() - 1); }

private:
    std::vector<double> m_coefficients;
};

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const CaParabola& parabola);
