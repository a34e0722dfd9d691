/*
 * Stores the ILM smoothing switch and its two weights as one group, returns them through output
 * parameters, and compares whole settings objects.
 */
#include "layerSeg/ILMStepProps.h"

namespace krv::oct {

void ILMStepProps::setShapeRegILM(bool enabled, std::uint32_t weightX, std::uint32_t weightZ)
{
    m_shapeRegILM = {enabled, weightX, weightZ};
}

void ILMStepProps::getShapeRegILM(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const
{
    // Both weights are handed out even when enabled is false.
    enabled = m_shapeRegILM.enabled;
    weightX = m_shapeRegILM.weightX;
    weightZ = m_shapeRegILM.weightZ;
}

bool ILMStepProps::operator==(const ILMStepProps& o) const
{
    return m_maskMatrix == o.m_maskMatrix && m_shapeRegILM == o.m_shapeRegILM;
}

} // namespace krv::oct
