/*
 * Tests the setting records of the segmentation steps and the functions that fill them. The first
 * test reads the defaults of new records. The second builds each expected record by calling
 * setters on a default one and compares it as a whole with the result of a stepSettings function,
 * so a group that such a function changes unexpectedly also makes the comparison fail.
 */
#include "layerSeg/StepSettings.h"

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

// Gives a new mask object on each call; two calls never return the same handle, which the last
// check of the file depends on.
MaskMatrixPtr someMask()
{
    return MaskMatrixPtr::create(2, 3);
}

TEST(StepSettingsTest, RecordsStartFromTheirDefaults)
{
    // The getters write into these variables. They start at values other than the defaults, so the
    // first read of each shows that something was written.
    bool enabled = true;
    std::uint32_t x = 1, z = 1, distance = 0;
    float weight = 1.0f, factor = 0.0f;

    const ILMStepProps ilm;
    EXPECT_FALSE(ilm.getMaskMatrix());
    ilm.getShapeRegILM(enabled, x, z);
    EXPECT_EQ(std::make_tuple(enabled, x, z), std::make_tuple(false, 0u, 0u));

    const InnerStepProps inner;
    inner.getInterSurfDistRange(enabled, factor);
    EXPECT_EQ(std::make_tuple(enabled, factor), std::make_tuple(true, 2.7f));
    inner.getDistRegONLISe(enabled, weight);
    EXPECT_EQ(std::make_tuple(enabled, weight), std::make_tuple(false, 0.0f));

    const OuterStepProps outer;
    outer.getDistRegIRPEBM(enabled, weight, distance);
    // The distance defaults to 5 even while the group is switched off.
    EXPECT_EQ(std::make_tuple(enabled, weight, distance), std::make_tuple(false, 0.0f, 5u));
    outer.getDistRegISeIRPE(enabled, weight, distance);
    EXPECT_EQ(std::make_tuple(enabled, distance), std::make_tuple(false, 5u));
}

TEST(StepSettingsTest, EachStepSetsItsGroupsOnTheDefaults)
{
    const MaskMatrixPtr mask = someMask();

    ILMStepProps ilm;
    ilm.setMaskMatrix(mask);
    ilm.setShapeRegILM(true, 4000, 800);
    EXPECT_EQ(stepSettings::ilmFine(mask), ilm);

    OuterStepProps bm;
    bm.setMaskMatrix(mask);
    bm.setShapeRegBM(true, 4000, 800);
    EXPECT_EQ(stepSettings::bmFine(mask), bm);

    OuterStepProps drusen;
    drusen.setMaskMatrix(mask);
    drusen.setShapeRegISe(true, 900, 0);
    drusen.setShapeRegIRPE(true, 900, 0);
    // Shape settings for BM are left out on purpose of the comparison: they have to stay at their
    // defaults here. The distances 4 and 11 below replace the default of 5.
    drusen.setDistRegISeIRPE(true, 1.0f, 4);
    drusen.setDistRegIRPEBM(true, 0.35f, 11);
    EXPECT_EQ(stepSettings::iseIrpeFineDrusen(mask), drusen);

    OuterStepProps pe;
    pe.setMaskMatrix(mask);
    pe.setShapeRegBM(true, 5000, 900);
    pe.setShapeRegISe(true, 5000, 900);
    // The weight is the caller's argument handed through, unlike rpeHumanHealthy below, which
    // takes just the mask and sets 0.025 itself.
    pe.setDistRegISeBM(true, 0.2f);
    EXPECT_EQ(stepSettings::peFineConstant(mask, 0.2f), pe);

    OuterStepProps rpe;
    rpe.setMaskMatrix(mask);
    rpe.setShapeRegBM(true, 1260, 0);
    rpe.setShapeRegISe(true, 5000, 900);
    rpe.setDistRegISeBM(true, 0.025f);
    EXPECT_EQ(stepSettings::rpeHumanHealthy(mask), rpe);

    InnerStepProps inner;
    inner.setMaskMatrix(mask);
    inner.setShapeRegGCL(true, 9000, 430);
    inner.setShapeRegINL(true, 9300, 400);
    inner.setShapeRegONL(true, 8500, 580);
    inner.setDistRegILMGCL(true, 0.049f);
    inner.setDistRegGCLINL(true, 0.073f);
    inner.setDistRegINLONL(true, 0.049f);
    inner.setDistRegONLISe(true, 0.026f);
    inner.setSearchRange(true, 2.7f);
    // Replaces the default factor of 2.7 seen in the first test.
    inner.setInterSurfDistRange(true, 2.9f);
    EXPECT_EQ(stepSettings::innerHumanHealthy(mask), inner);

    // The second, fourth, sixth and eighth values, 0.01 to 0.04, are the weights that come back in
    // the expected record. The other values have no counterpart in it.
    InnerDistProps mouse{19.5f, 0.01f, 50.7f, 0.02f, 39.0f, 0.03f, 85.8f, 0.04f, 7.8f, 156.0f, 7.8f, 156.0f};
    // Continues with the record from the previous check, so its shape settings and search range
    // are expected from innerFineConstant as well.
    inner.setDistRegILMGCL(true, 0.01f);
    inner.setDistRegGCLINL(true, 0.02f);
    inner.setDistRegINLONL(true, 0.03f);
    inner.setDistRegONLISe(true, 0.04f);
    inner.setInterSurfDistRange(false, 2.9f);
    EXPECT_EQ(stepSettings::innerFineConstant(mask, mouse), inner);
    // The records compare the mask by identity: a step hands on the mask it got.
    EXPECT_NE(stepSettings::innerFineConstant(someMask(), mouse), inner);
}

} // namespace
} // namespace krv::oct
