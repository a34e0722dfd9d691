/*
 * Moves the inner-layer settings in and out of small groups, each a switch with its one or two
 * parameters. Every setter replaces its whole group and every getter overwrites all its output
 * arguments, so no group is ever half updated. The groups do not influence each other, and the
 * setters may be called in any order. Values are stored as given, without a range check.
 */
#include "layerSeg/InnerStepProps.h"

namespace krv::oct {

void InnerStepProps::setShapeRegGCL(bool enabled, std::uint32_t weightX, std::uint32_t weightZ)
{
    // The brace order has to match the order in which the group takes its values; both weights
    // have the same type, so a swap of X and Z would still compile.
    m_shapeRegGCL = {enabled, weightX, weightZ};
}

void InnerStepProps::getShapeRegGCL(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const
{
    // Weights come back as stored even when the switch is off, so callers have to look at enabled
    // before they use them.
    enabled = m_shapeRegGCL.enabled;
    weightX = m_shapeRegGCL.weightX;
    weightZ = m_shapeRegGCL.weightZ;
}

void InnerStepProps::setShapeRegINL(bool enabled, std::uint32_t weightX, std::uint32_t weightZ)
{
    m_shapeRegINL = {enabled, weightX, weightZ};
}

void InnerStepProps::getShapeRegINL(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const
{
    enabled = m_shapeRegINL.enabled;
    weightX = m_shapeRegINL.weightX;
    weightZ = m_shapeRegINL.weightZ;
}

void InnerStepProps::setShapeRegONL(bool enabled, std::uint32_t weightX, std::uint32_t weightZ)
{
    m_shapeRegONL = {enabled, weightX, weightZ};
}

void InnerStepProps::getShapeRegONL(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const
{
    enabled = m_shapeRegONL.enabled;
    weightX = m_shapeRegONL.weightX;
    weightZ = m_shapeRegONL.weightZ;
}

void InnerStepProps::setDistRegILMGCL(bool enabled, float weight)
{
    // Switching the term off does not reset the weight; whatever is passed along with false is
    // kept and returned.
    m_distRegILMGCL = {enabled, weight};
}

void InnerStepProps::getDistRegILMGCL(bool& enabled, float& weight) const
{
    enabled = m_distRegILMGCL.enabled;
    weight = m_distRegILMGCL.weight;
}

void InnerStepProps::setDistRegGCLINL(bool enabled, float weight)
{
    m_distRegGCLINL = {enabled, weight};
}

void InnerStepProps::getDistRegGCLINL(bool& enabled, float& weight) const
{
    enabled = m_distRegGCLINL.enabled;
    weight = m_distRegGCLINL.weight;
}

void InnerStepProps::setDistRegINLONL(bool enabled, float weight)
{
    m_distRegINLONL = {enabled, weight};
}

void InnerStepProps::getDistRegINLONL(bool& enabled, float& weight) const
{
    enabled = m_distRegINLONL.enabled;
    weight = m_distRegINLONL.weight;
}

void InnerStepProps::setDistRegONLISe(bool enabled, float weight)
{
    m_distRegONLISe = {enabled, weight};
}

void InnerStepProps::getDistRegONLISe(bool& enabled, float& weight) const
{
    enabled = m_distRegONLISe.enabled;
    weight = m_distRegONLISe.weight;
}

void InnerStepProps::setInterSurfDistRange(bool enabled, float stdDevFactor)
{
    // Replaces both defaults set in the class, the switch as well as the factor.
    m_interSurfDistRange = {enabled, stdDevFactor};
}

void InnerStepProps::getInterSurfDistRange(bool& enabled, float& stdDevFactor) const
{
    enabled = m_interSurfDistRange.enabled;
    stdDevFactor = m_interSurfDistRange.stdDevFactor;
}

void InnerStepProps::setSearchRange(bool enabled, float stdDevFactor)
{
    m_searchRange = {enabled, stdDevFactor};
}

void InnerStepProps::getSearchRange(bool& enabled, float& stdDevFactor) const
{
    enabled = m_searchRange.enabled;
    stdDevFactor = m_searchRange.stdDevFactor;
}

bool InnerStepProps::operator==(const InnerStepProps& o) const
{
    // A group added to the class has to be added here as well, or settings that differ only in it
    // would compare equal.
    return m_maskMatrix == o.m_maskMatrix && m_shapeRegGCL == o.m_shapeRegGCL && m_shapeRegINL == o.m_shapeRegINL && m_shapeRegONL == o.m_shapeRegONL && m_distRegILMGCL == o.m_distRegILMGCL && m_distRegGCLINL == o.m_distRegGCLINL && m_distRegINLONL == o.m_distRegINLONL && m_distRegONLISe == o.m_distRegONLISe && m_interSurfDistRange == o.m_interSurfDistRange && m_searchRange == o.m_searchRange;
}

} // namespace krv::oct
