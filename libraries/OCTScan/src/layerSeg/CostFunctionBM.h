#pragma once

#include "layerSeg/CostFunction.h"

namespace krv::oct {

// Bright above dark (Bruch's membrane): the mixed response scaled by the cost
// weight; the rows near both ends of the range repeat an inner row, where the
// padded profile does not reach far enough for the kernel.
class CostFunctionBM : public CostFunction
{
public:
    CostFunctionBM();

    void setBalance(float balance) override;
    void computeCosts(const krv::DynamicVector<float>& profile,
                      krv::DynamicVector<float>& costs) const override;
    // As the base filter, but entries outside the filtered range keep what
    // the result held before.
    void filterProfile(const krv::DynamicVector<float>& profile,
                       const krv::DynamicVector<float>& kernel,
                       krv::DynamicVector<float>& result) const override;

protected:
    // Share of the second-derivative response, within [-1, 1].
    float m_derivativeWeight = 0.0f;
};

} // namespace krv::oct
