/*
 * Builds ready-made parameter sets for the segmentation steps. Each function creates a fresh props
 * object, attaches the caller's mask, switches on the terms it wants and returns the object by
 * value, so a caller can adjust its result without affecting others. Terms not mentioned keep the
 * defaults of the props class.
 */
#include "layerSeg/StepSettings.h"

namespace krv::oct::stepSettings {

namespace {

// Both inner-layer steps regularise the shapes of the inner layers alike.
InnerStepProps innerShapes(const MaskMatrixPtr& mask)
{
    // A change to these numbers reaches both innerFineConstant and innerHumanHealthy.
    InnerStepProps props;
    props.setMaskMatrix(mask);
    props.setShapeRegGCL(true, 9000, 430);
    props.setShapeRegINL(true, 9300, 400);
    props.setShapeRegONL(true, 8500, 580);
    return props;
}

} // namespace

ILMStepProps ilmFine(const MaskMatrixPtr& mask)
{
    ILMStepProps props;
    props.setMaskMatrix(mask);
    props.setShapeRegILM(true, 4000, 800);
    return props;
}

OuterStepProps bmFine(const MaskMatrixPtr& mask)
{
    OuterStepProps props;
    props.setMaskMatrix(mask);
    props.setShapeRegBM(true, 4000, 800);
    return props;
}

OuterStepProps iseIrpeFineDrusen(const MaskMatrixPtr& mask)
{
    OuterStepProps props;
    props.setMaskMatrix(mask);
    props.setShapeRegISe(true, 900, 0);
    props.setShapeRegIRPE(true, 900, 0);
    // The last arguments here and for IRPE to BM are expected distances, 4 and 11; the direct ISe
    // to BM term is switched off.
    props.setDistRegISeIRPE(true, 1.0f, 4);
    props.setDistRegISeBM(false, 0.0f);
    props.setDistRegIRPEBM(true, 0.35f, 11);
    return props;
}

OuterStepProps peFineConstant(const MaskMatrixPtr& mask, float rpeThicknessVarWeight)
{
    OuterStepProps props;
    props.setMaskMatrix(mask);
    props.setShapeRegBM(true, 5000, 900);
    props.setShapeRegISe(true, 5000, 900);
    // Only this weight comes from the caller; rpeHumanHealthy fixes it at 0.025 and uses other BM
    // shape values.
    props.setDistRegISeBM(true, rpeThicknessVarWeight);
    return props;
}

OuterStepProps rpeHumanHealthy(const MaskMatrixPtr& mask)
{
    OuterStepProps props;
    props.setMaskMatrix(mask);
    props.setShapeRegBM(true, 1260, 0);
    props.setShapeRegISe(true, 5000, 900);
    props.setDistRegISeBM(true, 0.025f);
    return props;
}

// Takes the four distance weights from distProps and leaves the inter-surface range off, its
// factor of 2.9 being passed all the same.
InnerStepProps innerFineConstant(const MaskMatrixPtr& mask, const InnerDistProps& distProps)
{
    InnerStepProps props = innerShapes(mask);
    props.setDistRegILMGCL(true, distProps.ilm2gclDistVarWeight);
    props.setDistRegGCLINL(true, distProps.gcl2inlDistVarWeight);
    props.setDistRegINLONL(true, distProps.inl2onlDistVarWeight);
    props.setDistRegONLISe(true, distProps.onl2iseDistVarWeight);
    props.setSearchRange(true, 2.7f);
    props.setInterSurfDistRange(false, 2.9f);
    return props;
}

// Same shapes and search range as innerFineConstant, but with fixed distance weights and the
// inter-surface range switched on.
InnerStepProps innerHumanHealthy(const MaskMatrixPtr& mask)
{
    InnerStepProps props = innerShapes(mask);
    props.setDistRegILMGCL(true, 0.049f);
    props.setDistRegGCLINL(true, 0.073f);
    props.setDistRegINLONL(true, 0.049f);
    props.setDistRegONLISe(true, 0.026f);
    props.setSearchRange(true, 2.7f);
    props.setInterSurfDistRange(true, 2.9f);
    return props;
}

} // namespace krv::oct::stepSettings
