/*
 * Holds a mask and six groups of regularisation settings as plain values, with no dependence
 * between them and no order in which they must be set. Each group is written and read as a whole
 * through its own pair of methods. Shape groups weight x and z separately, while distance groups
 * tie two boundaries together.
 */
#pragma once

#include "layerSeg/StepPropsGroups.h"

namespace krv::oct {

// The settings the BM, ISe and inner RPE, PE and RPE steps hand to their
// searches.
class OuterStepProps
{
public:
    void setMaskMatrix(const MaskMatrixPtr& mask) { m_maskMatrix = mask; }
    MaskMatrixPtr getMaskMatrix() const { return m_maskMatrix; }

    void setShapeRegISe(bool enabled, std::uint32_t weightX, std::uint32_t weightZ);
    void getShapeRegISe(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const;
    void setShapeRegBM(bool enabled, std::uint32_t weightX, std::uint32_t weightZ);
    void getShapeRegBM(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const;
    void setShapeRegIRPE(bool enabled, std::uint32_t weightX, std::uint32_t weightZ);
    void getShapeRegIRPE(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const;
    // This pair takes no distance, whereas the two pairs involving IRPE do.
    void setDistRegISeBM(bool enabled, float weight);
    void getDistRegISeBM(bool& enabled, float& weight) const;
    void setDistRegISeIRPE(bool enabled, float weight, std::uint32_t distance);
    void getDistRegISeIRPE(bool& enabled, float& weight, std::uint32_t& distance) const;
    void setDistRegIRPEBM(bool enabled, float weight, std::uint32_t distance);
    void getDistRegIRPEBM(bool& enabled, float& weight, std::uint32_t& distance) const;

    bool operator==(const OuterStepProps& o) const;
    bool operator!=(const OuterStepProps& o) const { return !(*this == o); }

private:
    // Shared with whoever set it: the getter returns the pointer, not a copy of the matrix.
    MaskMatrixPtr m_maskMatrix;
    ShapeRegGroup m_shapeRegISe;
    ShapeRegGroup m_shapeRegBM;
    ShapeRegGroup m_shapeRegIRPE;
    DistRegGroup m_distRegISeBM;
    DistRegWithDistanceGroup m_distRegISeIRPE;
    DistRegWithDistanceGroup m_distRegIRPEBM;
};

} // namespace krv::oct
