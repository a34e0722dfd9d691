#pragma once

#include "layerSeg/ILMStepProps.h"
#include "layerSeg/InnerDistProps.h"
#include "layerSeg/InnerStepProps.h"
#include "layerSeg/OuterStepProps.h"

// The parameter record each step slot builds for its search: the record's
// defaults with the groups that step sets.
namespace krv::oct::stepSettings {

ILMStepProps ilmFine(const MaskMatrixPtr& mask);
OuterStepProps bmFine(const MaskMatrixPtr& mask);
OuterStepProps iseIrpeFineDrusen(const MaskMatrixPtr& mask);
OuterStepProps peFineConstant(const MaskMatrixPtr& mask, float rpeThicknessVarWeight);
OuterStepProps rpeHumanHealthy(const MaskMatrixPtr& mask);
InnerStepProps innerFineConstant(const MaskMatrixPtr& mask, const InnerDistProps& distProps);
InnerStepProps innerHumanHealthy(const MaskMatrixPtr& mask);

} // namespace krv::oct::stepSettings
