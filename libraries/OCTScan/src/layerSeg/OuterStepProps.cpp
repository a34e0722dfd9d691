/*
 * Stores and hands back the regularisation settings by group, one setter and one getter for each.
 * A setter replaces its whole group, so no value of an earlier call survives in it. The getters
 * write every output whether or not the group is enabled, which leaves it to the caller to look at
 * the flag before using the weights.
 */
#include "layerSeg/OuterStepProps.h"

namespace krv::oct {

void OuterStepProps::setShapeRegISe(bool enabled, std::uint32_t weightX, std::uint32_t weightZ)
{
    // The braces fill the group by position: both weights have the same type, so a swapped pair
    // would still compile.
    m_shapeRegISe = {enabled, weightX, weightZ};
}

void OuterStepProps::getShapeRegISe(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const
{
    enabled = m_shapeRegISe.enabled;
    weightX = m_shapeRegISe.weightX;
    weightZ = m_shapeRegISe.weightZ;
}

void OuterStepProps::setShapeRegBM(bool enabled, std::uint32_t weightX, std::uint32_t weightZ)
{
    m_shapeRegBM = {enabled, weightX, weightZ};
}

void OuterStepProps::getShapeRegBM(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const
{
    enabled = m_shapeRegBM.enabled;
    weightX = m_shapeRegBM.weightX;
    weightZ = m_shapeRegBM.weightZ;
}

void OuterStepProps::setShapeRegIRPE(bool enabled, std::uint32_t weightX, std::uint32_t weightZ)
{
    m_shapeRegIRPE = {enabled, weightX, weightZ};
}

void OuterStepProps::getShapeRegIRPE(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const
{
    enabled = m_shapeRegIRPE.enabled;
    weightX = m_shapeRegIRPE.weightX;
    weightZ = m_shapeRegIRPE.weightZ;
}

void OuterStepProps::setDistRegISeBM(bool enabled, float weight)
{
    // Turning the term off still stores the weight given with it.
    m_distRegISeBM = {enabled, weight};
}

void OuterStepProps::getDistRegISeBM(bool& enabled, float& weight) const
{
    enabled = m_distRegISeBM.enabled;
    weight = m_distRegISeBM.weight;
}

void OuterStepProps::setDistRegISeIRPE(bool enabled, float weight, std::uint32_t distance)
{
    // Unlike the ISe to BM group, this one carries a distance as well.
    m_distRegISeIRPE = {enabled, weight, distance};
}

void OuterStepProps::getDistRegISeIRPE(bool& enabled, float& weight, std::uint32_t& distance) const
{
    enabled = m_distRegISeIRPE.enabled;
    weight = m_distRegISeIRPE.weight;
    distance = m_distRegISeIRPE.distance;
}

void OuterStepProps::setDistRegIRPEBM(bool enabled, float weight, std::uint32_t distance)
{
    m_distRegIRPEBM = {enabled, weight, distance};
}

void OuterStepProps::getDistRegIRPEBM(bool& enabled, float& weight, std::uint32_t& distance) const
{
    enabled = m_distRegIRPEBM.enabled;
    weight = m_distRegIRPEBM.weight;
    distance = m_distRegIRPEBM.distance;
}

bool OuterStepProps::operator==(const OuterStepProps& o) const
{
    // Every member takes part, and operator!= is derived from this result: a setting added to the
    // class must be added here too, or two differing objects would count as equal.
    return m_maskMatrix == o.m_maskMatrix && m_shapeRegISe == o.m_shapeRegISe && m_shapeRegBM == o.m_shapeRegBM && m_shapeRegIRPE == o.m_shapeRegIRPE && m_distRegISeBM == o.m_distRegISeBM && m_distRegISeIRPE == o.m_distRegISeIRPE && m_distRegIRPEBM == o.m_distRegIRPEBM;
}

} // namespace krv::oct
