/*
 * Scores the rows of an intensity profile by the base class's mix of first- and second-derivative
 * responses, scaled by about 1.3; the second derivative's share starts at 0.03 until setBalance
 * replaces it.
 */
#include "layerSeg/CostFunctionGCL.h"

namespace krv::oct {

namespace {

// 1.3 is the single-precision value, widened.
const double kFactor = static_cast<double>(1.3f);

} // namespace

CostFunctionGCL::CostFunctionGCL()
{
    m_maxStepX = 1;
    m_maxStepZ = 10;
    m_derivativeWeight = 0.03f;
}

void CostFunctionGCL::setBalance(float balance)
{
    m_derivativeWeight = clampBalance(balance);
}

void CostFunctionGCL::computeCosts(const krv::DynamicVector<float>& profile,
                                   krv::DynamicVector<float>& costs) const
{
    computeMixedCosts(profile, costs, m_derivativeWeight, kFactor);
}

} // namespace krv::oct
