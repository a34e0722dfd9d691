/*
 * Scores a dark-above-bright edge by negating the mixed derivative response and multiplying it by
 * m_weight, which a subclass can change.
 */
#include "layerSeg/CostFunctionILM.h"

namespace krv::oct {

CostFunctionILM::CostFunctionILM()
{
    m_kernelLength = 7;
    // Has to follow the length, so that the kernels get seven taps.
    buildKernels();
    m_maxStepX = 2;
    m_maxStepZ = 15;
    m_weight = 1.0f;
    m_derivativeWeight = 0.0f;
}

void CostFunctionILM::setBalance(float balance)
{
    m_derivativeWeight = clampBalance(balance);
}

void CostFunctionILM::computeCosts(const krv::DynamicVector<float>& profile,
                                   krv::DynamicVector<float>& costs) const
{
    // Dark above bright: the negated response, then weighted.
    computeMixedCosts(profile, costs, m_derivativeWeight, -1.0);
    for (std::size_t i = 0; i < profile.size(); ++i)
        costs[i] *= m_weight;
}

} // namespace krv::oct
