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
    krv::DynamicVector<float> first;
    krv::DynamicVector<float> second;
    computeResponses(profile, first, second);
    for (std::size_t i = 0; i < profile.size(); ++i)
        costs[i] = static_cast<float>(kFactor * mixResponses(first[i], second[i], m_derivativeWeight));
}

} // namespace krv::oct
