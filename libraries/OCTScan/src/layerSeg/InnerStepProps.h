/*
 * Bundles a mask with the regularisation and range settings of the inner layers into one copyable,
 * comparable value. Shape groups belong to a single surface and carry one weight each for x and z,
 * distance groups belong to a pair of neighbouring surfaces and carry one weight, and the range
 * groups carry a factor on a standard deviation.
 */
#pragma once

#include "layerSeg/StepPropsGroups.h"

namespace krv::oct {

// The settings the inner-layer steps hand to their searches.
class InnerStepProps
{
public:
    void setMaskMatrix(const MaskMatrixPtr& mask) { m_maskMatrix = mask; }
    MaskMatrixPtr getMaskMatrix() const { return m_maskMatrix; }

    void setShapeRegGCL(bool enabled, std::uint32_t weightX, std::uint32_t weightZ);
    void getShapeRegGCL(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const;
    void setShapeRegINL(bool enabled, std::uint32_t weightX, std::uint32_t weightZ);
    void getShapeRegINL(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const;
    void setShapeRegONL(bool enabled, std::uint32_t weightX, std::uint32_t weightZ);
    void getShapeRegONL(bool& enabled, std::uint32_t& weightX, std::uint32_t& weightZ) const;
    void setDistRegILMGCL(bool enabled, float weight);
    void getDistRegILMGCL(bool& enabled, float& weight) const;
    void setDistRegGCLINL(bool enabled, float weight);
    void getDistRegGCLINL(bool& enabled, float& weight) const;
    void setDistRegINLONL(bool enabled, float weight);
    void getDistRegINLONL(bool& enabled, float& weight) const;
    void setDistRegONLISe(bool enabled, float weight);
    void getDistRegONLISe(bool& enabled, float& weight) const;
    void setInterSurfDistRange(bool enabled, float stdDevFactor);
    void getInterSurfDistRange(bool& enabled, float& stdDevFactor) const;
    void setSearchRange(bool enabled, float stdDevFactor);
    void getSearchRange(bool& enabled, float& stdDevFactor) const;

    bool operator==(const InnerStepProps& o) const;
    // The negation of ==, so the two operators cannot disagree.
    bool operator!=(const InnerStepProps& o) const { return !(*this == o); }

private:
    MaskMatrixPtr m_maskMatrix;
    ShapeRegGroup m_shapeRegGCL;
    ShapeRegGroup m_shapeRegINL;
    ShapeRegGroup m_shapeRegONL;
    DistRegGroup m_distRegILMGCL;
    DistRegGroup m_distRegGCLINL;
    DistRegGroup m_distRegINLONL;
    DistRegGroup m_distRegONLISe;
    // Unlike the other groups, this one sets its own starting values: a new object has the
    // distance range switched on with a factor of 2.7.
    StdDevRangeGroup m_interSurfDistRange{true, 2.7f};
    // Starts with the defaults of StdDevRangeGroup, not with the values given to the group above.
    StdDevRangeGroup m_searchRange;
};

} // namespace krv::oct
