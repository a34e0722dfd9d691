/*
 * Mixes the two derivative responses row by row and scales them by about 1.3, with a
 * second-derivative share of 0.03 until setBalance replaces it.
 */
#include "layerSeg/CostFunctionONL.h"

namespace krv::oct {

namespace {

// 1.3 is the single-precision value, widened.
const double kFactor = static_cast<double>(1.3f);

} // namespace

CostFunctionONL::CostFunctionONL()
{
    m_maxStepX = 1;
    m_maxStepZ = 10;
    m_derivativeWeight = 0.03f;
}

void CostFunctionONL::setBalance(float balance)
{
    m_derivativeWeight = clampBalance(balance);
}

void CostFunctionONL::computeCosts(const krv::DynamicVector<float>& profile,
                                   krv::DynamicVector<float>& costs) const
{
    // costs is not resized here, so the caller has to size it to the profile.
    krv::DynamicVector<float> first;
    krv::DynamicVector<float> second;
    computeResponses(profile, first, second);
    for (std::size_t i = 0; i < profile.size(); ++i)
        costs[i] = static_cast<float>(kFactor * mixResponses(first[i], second[i], m_derivativeWeight));
}

} // namespace krv::oct
