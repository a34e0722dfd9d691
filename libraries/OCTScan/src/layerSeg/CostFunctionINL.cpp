/*
 * Scores the rows of a profile by the mixed derivative response, doubled; the second derivative's
 * share starts at 0.03 until setBalance replaces it.
 */
#include "layerSeg/CostFunctionINL.h"

namespace krv::oct {

namespace {

const double kFactor = 2.0;

} // namespace

CostFunctionINL::CostFunctionINL()
{
    m_maxStepX = 1;
    m_maxStepZ = 10;
    m_derivativeWeight = 0.03f;
}

void CostFunctionINL::setBalance(float balance)
{
    m_derivativeWeight = clampBalance(balance);
}

void CostFunctionINL::computeCosts(const krv::DynamicVector<float>& profile,
                                   krv::DynamicVector<float>& costs) const
{
    computeMixedCosts(profile, costs, m_derivativeWeight, kFactor);
}

} // namespace krv::oct
