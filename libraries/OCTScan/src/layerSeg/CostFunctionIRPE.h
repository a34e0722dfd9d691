#pragma once

#include "layerSeg/CostFunctionILM.h"

namespace krv::oct {

// The inner boundary of the retinal pigment epithelium: the ILM costs at half
// weight, with a looser step limit along a B-scan.
class CostFunctionIRPE : public CostFunctionILM
{
public:
    CostFunctionIRPE();
};

} // namespace krv::oct
