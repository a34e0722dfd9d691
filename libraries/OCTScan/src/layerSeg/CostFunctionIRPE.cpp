/*
 * Keeps the ILM costs but halves them through m_weight.
 */
#include "layerSeg/CostFunctionIRPE.h"

namespace krv::oct {

CostFunctionIRPE::CostFunctionIRPE()
{
    m_maxStepX = 3;
    m_maxStepZ = 15;
    m_weight = 0.5f;
}

} // namespace krv::oct
