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
    krv::DynamicVector<float> first;
    krv::DynamicVector<float> second;
    computeResponses(profile, first, second);
    for (std::size_t i = 0; i < profile.size(); ++i)
        costs[i] = static_cast<float>(-mixResponses(first[i], second[i], m_derivativeWeight));
}

} // namespace krv::oct
