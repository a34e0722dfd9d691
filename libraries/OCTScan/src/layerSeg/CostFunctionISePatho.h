#pragma once

#include "layerSeg/CostFunctionISe.h"

namespace krv::oct {

// The ISe costs with the loose step limits that drusen need.
class CostFunctionISePatho : public CostFunctionISe
{
public:
    CostFunctionISePatho();
};

} // namespace krv::oct
