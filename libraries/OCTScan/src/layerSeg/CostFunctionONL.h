#pragma once

#include "layerSeg/CostFunction.h"

namespace krv::oct {

// Bright above dark (outer nuclear layer).
class CostFunctionONL : public CostFunction
{
public:
    CostFunctionONL();

    void setBalance(float balance) override;
    void computeCosts(const krv::DynamicVector<float>& profile,
                      krv::DynamicVector<float>& costs) const override;

protected:
    // Share of the second-derivative response, within [-1, 1].
    float m_derivativeWeight = 0.0f;
};

} // namespace krv::oct
