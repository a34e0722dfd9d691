#pragma once

#include "layerSeg/CostFunction.h"

namespace krv::oct {

// Dark above bright (the inner limiting membrane): the negated first-derivative
// response, scaled by the cost weight. Seven-tap kernels.
class CostFunctionILM : public CostFunction
{
public:
    CostFunctionILM();

    void setBalance(float balance) override;
    void computeCosts(const krv::DynamicVector<float>& profile,
                      krv::DynamicVector<float>& costs) const override;

protected:
    // Share of the second-derivative response, within [-1, 1].
    float m_derivativeWeight = 0.0f;
};

} // namespace krv::oct
