/*
 * Carries a mask and one shape regularisation group as a single value, so that two sets of ILM
 * settings can be compared with one test.
 */
#pragma once

#include "layerSeg/StepPropsGroups.h"

namespace krv::oct {

// The settings the fine ILM step hands to its search.
class ILMStepProps
{
public:
    void setMaskMatrix(const MaskMatrixPtr& mask) { m_maskMatrix = mask; }
    MaskMatrixPtr getMaskMatrix() const { return m_maskMatrix; }

    void setShapeRegILM(bool enabled, std::uint32_t weightX, std::uint32_t weightZ);
    void getShapeRegILM(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const;

    bool operator==(const ILMStepProps& o) const;
    // Defined through ==, so a field added there counts here too.
    bool operator!=(const ILMStepProps& o) const { return !(*this == o); }

private:
    MaskMatrixPtr m_maskMatrix;
    ShapeRegGroup m_shapeRegILM;
};

} // namespace krv::oct
