#pragma once

#include "layerSeg/CostFunction.h"

namespace krv::oct {

// Dark above bright (the inner-segment ellipsoid line): the negated mixed
// response, mostly first derivative; tight step limits for healthy eyes.
class CostFunctionISe : public CostFunction
{
public:
    CostFunctionISe();

    void setBalance(float balance) override;
    void computeCosts(const krv::DynamicVector<float>& profile,
                      krv::DynamicVector<float>& costs) const override;

protected:
    // Share of the second-derivative response, within [-1, 1].
    float m_derivativeWeight = 0.0f;
};

} // namespace krv::oct
