/*
 * Negates the mixed derivative response to find dark-above-bright edges, without applying
 * m_weight; the second derivative's share starts at 0.03 until setBalance replaces it.
 */
#include "layerSeg/CostFunctionISe.h"

namespace krv::oct {

CostFunctionISe::CostFunctionISe()
{
    m_maxStepX = 1;
    m_maxStepZ = 2;
    m_derivativeWeight = 0.03f;
}

void CostFunctionISe::setBalance(float balance)
{
    m_derivativeWeight = clampBalance(balance);
}

void CostFunctionISe::computeCosts(const krv::DynamicVector<float>& profile,
                                   krv::DynamicVector<float>& costs) const
{
    // Dark above bright: the negated response.
    computeMixedCosts(profile, costs, m_derivativeWeight, -1.0);
}

} // namespace krv::oct
