/*
 * Inherits the ISe costs and balance, changing just the step limits.
 */
#include "layerSeg/CostFunctionISePatho.h"

namespace krv::oct {

CostFunctionISePatho::CostFunctionISePatho()
{
    m_maxStepX = 3;
    m_maxStepZ = 15;
}

} // namespace krv::oct
