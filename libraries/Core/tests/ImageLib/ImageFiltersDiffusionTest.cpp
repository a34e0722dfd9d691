/*
 * Checks anisotropicFilter and distanceMap on small volumes, largely of type Double. The filter
 * returns a new image, so its tests compare that result with known numbers, with the input or with
 * a second run. distanceMap writes into the image it is given, so its tests read that same image
 * after the call. Both are also handed images they cannot use and must answer with
 * InvalidArgument.
 */
#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageFilters.h"

#include "Base/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImageFilters;
using krv::ImagePtr;
using krv::Vector3;
using krv::test::makeImageOf;
using krv::test::valuesOf;

namespace {

const ImageFilters::ANISOTROPIC_Mode exponential = ImageFilters::ANISOTROPIC_EXPONENTIAL;
const ImageFilters::ANISOTROPIC_Mode rational = ImageFilters::ANISOTROPIC_RATIONAL;

// The list may be empty where the start values do not matter, as for the turned image that
// distanceMap overwrites.
ImagePtr doubles(const Vector3<int>& dimensions, std::initializer_list<double> values)
{
    return makeImageOf<double>(ImageBase::Double, dimensions, values);
}

// Within half a unit of the 15th significant digit of the expected value.
void expectFifteenDigits(double actual, double expected, int index)
{
    // The unit follows the size of the expected value: for 0.84 the exponent is -1, the unit 1e-15
    // and the tolerance 5e-16. An expected 0 would leave a tolerance of 0.
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - 14);
    EXPECT_NEAR(actual, expected, 0.5 * unit) << "index " << index;
}

} // namespace

TEST(ImageFiltersDiffusion, OnePassOverThreeVoxelsMatchesTheKnownValues)
{
    // With equal spacing the neighbours on one x side weigh 1 + 4/2 + 4/3 = 4.3333 together. The
    // first voxel loses 0.1 * 0.5 * 4.3333 and ends at 0.7833. The second value, 0.2104, follows
    // only if the pass already uses that new 0.7833 and not the old 1, so the visiting order is
    // part of the result.
    const ImagePtr input = doubles({3, 1, 1}, {1, 0, 0});
    const ImagePtr rationalResult = ImageFilters::anisotropicFilter(input, 0.1, 1, 1.0, rational);
    EXPECT_EQ(valuesOf<double>(*rationalResult),
              (std::vector<double>{0.7833333333333334, 0.21036322947150976, 0.08729438808997486}));

    const ImagePtr exponentialResult = ImageFilters::anisotropicFilter(input, 0.1, 1, 1.0, exponential);
    // For a difference of 1 the conductance is exp(-1), so the first voxel ends at 1 - 0.1 *
    // 0.3679 * 4.3333 = 0.8406. These numbers carry 15 digits, hence the tolerance in place of
    // plain equality.
    const double expected[] = {0.840585575492375, 0.179696016981405, 0.0753940188297313};
    for (int i = 0; i < 3; ++i)
        expectFifteenDigits(valuesOf<double>(*exponentialResult)[i], expected[i], i);

    // The input stays as it was.
    EXPECT_EQ(valuesOf<double>(*input), (std::vector<double>{1, 0, 0}));
}

TEST(ImageFiltersDiffusion, ZStepsAreWeightedByTheSpacingRatioAndYSpacingIsIgnored)
{
    // r = 2: the z face weighs 1/4, the four z edges 1/5, the four corners
    // 1/(2 + 4); every neighbour at z = 1 differs by -1 with conductance 1/2.
    const ImagePtr input = doubles({1, 1, 2}, {1, 0});
    // The 7 is there to be ignored: no term of the expected sum contains it, so a filter that used
    // the y spacing would miss the value.
    input->setSpacing({1.0, 7.0, 2.0});
    const std::vector<double> result =
        valuesOf<double>(*ImageFilters::anisotropicFilter(input, 0.1, 1, 1.0, rational));
    // The bracket adds up to 1.7167, so the sum is -0.8583 and the first voxel ends near 0.9142.
    const double sum = -0.5 * (0.25 + 4 * 0.2 + 4 / 6.0);
    EXPECT_NEAR(result[0], 1.0 + 0.1 * sum, 1e-15);
}

TEST(ImageFiltersDiffusion, CasesWithoutFlowReturnAnExactCopy)
{
    struct Case
    {
        const char* what;
        std::vector<double> values;
        unsigned int iterations;
        ImageFilters::ANISOTROPIC_Mode mode;
    };
    const Case cases[] = {
        {"no pass", {3, -1, 8, 0.5, 2, 9, 1, 4}, 0, rational},
        {"an unknown mode conducts nothing", {3, -1, 8, 0.5, 2, 9, 1, 4}, 3, ImageFilters::ANISOTROPIC_Mode(0)},
        {"a constant image", std::vector<double>(8, 2.5), 5, exponential},
    };
    for (const Case& c : cases) {
        const ImagePtr input = Image::create(ImageBase::Double, Vector3<int>(2, 2, 2));
        // The copy follows the length of the list, not the size of the image, so a case must
        // supply exactly the 8 values of a 2 x 2 x 2 volume.
        std::copy(c.values.begin(), c.values.end(), static_cast<double*>(input->getData()));
        input->setSpacing({0.5, 0.5, 1.5});
        input->setOrigin(Vector3d(1, 2, 3));
        const ImagePtr result = ImageFilters::anisotropicFilter(input, 0.2, c.iterations, 2.0, c.mode);
        // This compares the pointers, not the pixels: even when nothing flows, the caller gets an
        // image of its own.
        EXPECT_NE(result, input) << c.what;
        EXPECT_EQ(valuesOf<double>(*result), c.values) << c.what;
        EXPECT_EQ(result->getSpacing(), input->getSpacing()) << c.what;
        EXPECT_TRUE(result->getOrigin() == input->getOrigin()) << c.what;
    }
}

TEST(ImageFiltersDiffusion, DiffusionSmoothsButKeepsAStrongEdgeSharperThanAWeakOne)
{
    // A step of height 1 and one of height 10 with the same passes: relative
    // to its height the strong edge loses less under a conductance of 1.
    const auto afterDiffusion = [](double height) {
        // Rows are 8 voxels long, so i % 8 is x and the step lies between x = 3 and x = 4. Indices
        // 3 and 4 of the result are the two sides of it in the first row.
        const ImagePtr step = Image::create(ImageBase::Double, Vector3<int>(8, 4, 4));
        double* v = static_cast<double*>(step->getData());
        for (int i = 0; i < step->getNumberOfPixels(); ++i)
            v[i] = i % 8 < 4 ? 0.0 : height;
        const std::vector<double> r = valuesOf<double>(*ImageFilters::anisotropicFilter(step, 0.05, 10, 1.0, exponential));
        return (r[4] - r[3]) / height; // across the edge in the first row
    };
    const double weak = afterDiffusion(1.0);
    const double strong = afterDiffusion(10.0);
    // The exponential conductance is exp(-d * d) here: about 0.37 for the step of 1, but
    // exp(-100), practically nothing, for the step of 10.
    EXPECT_LT(weak, 1.0);
    EXPECT_GT(strong, weak);
}

TEST(ImageFiltersDiffusion, ImagesAndParametersTheFilterCannotUseAreRefused)
{
    const ImagePtr single = Image::create(ImageBase::Float, Vector3<int>(3, 1, 1));
    const ImagePtr bytes = Image::create(ImageBase::UInt8, Vector3<int>(3, 1, 1));
    const ImagePtr good = doubles({3, 1, 1}, {1, 0, 0});
    const ImagePtr noXSpacing = doubles({3, 1, 1}, {1, 0, 0});
    // setSpacing takes the 0 without complaint, so the refusal has to come from the filter. Each
    // bad spacing gets an image of its own, to keep the cases independent.
    noXSpacing->setSpacing({0.0, 1.0, 1.0});
    const ImagePtr noZSpacing = doubles({3, 1, 1}, {1, 0, 0});
    noZSpacing->setSpacing({1.0, 1.0, 0.0});
    struct Case
    {
        const char* what;
        ImagePtr image;
        double conductance;
    };
    // NaN needs its own case because its ordered comparisons are all false: a test for
    // "conductance <= 0" would let it pass.
    const Case cases[] = {
        {"null image", ImagePtr(), 1.0},
        {"Float image", single, 1.0},
        {"UInt8 image", bytes, 1.0},
        {"conductance 0", good, 0.0},
        {"conductance NaN", good, std::numeric_limits<double>::quiet_NaN()},
        {"x spacing 0", noXSpacing, 1.0},
        {"z spacing 0", noZSpacing, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_THROW(ImageFilters::anisotropicFilter(c.image, 0.1, 1, c.conductance, rational),
                     krv::InvalidArgument)
            << c.what;
}

TEST(ImageFiltersDistanceMap, EveryVoxelGetsTheWorldDistanceToTheNearestPoint)
{
    // No distance is negative, so a voxel that was left unwritten would still show its -5.
    const ImagePtr pair = doubles({2, 1, 1}, {-5, -5});
    pair->setSpacing({2.0, 1.0, 1.0});
    pair->setOrigin(Vector3d(10, 0, 0));
    // Voxel 0 lies on the point at x = 10, and voxel 1 at 10 + 1 * 2 = 12, which is 2 away.
    ImageFilters::distanceMap(pair, {{10.0, 0.0, 0.0}});
    EXPECT_EQ(valuesOf<double>(*pair), (std::vector<double>{0.0, 2.0}));

    // The orientation turns the scaled index before the origin is added:
    // with x along world y, voxel (1, 0, 0) lies at the origin + (0, 1, 0).
    const ImagePtr turned = doubles({2, 1, 1}, {});
    turned->setOrigin(Vector3d(1, 2, 3));
    turned->setOrientation(Matrix3x3(0, 0, 0, 1, 0, 0, 0, 0, 1));
    // The voxels lie at (1, 2, 3) and (1, 3, 3); the point coincides with the second, hence 1 and
    // 0.
    ImageFilters::distanceMap(turned, {{1.0, 3.0, 3.0}});
    EXPECT_EQ(valuesOf<double>(*turned), (std::vector<double>{1.0, 0.0}));

    // The nearest of several points, in a volume.
    const ImagePtr volume = Image::create(ImageBase::Double, Vector3<int>(3, 2, 2));
    // The far point comes last, so a loop that kept the latest distance instead of the smallest
    // would fail. Index 11 is (1 * 2 + 1) * 3 + 2, the voxel (2, 1, 1).
    ImageFilters::distanceMap(volume, {{0, 0, 0}, {2, 1, 1}, {50, 50, 50}});
    const std::vector<double> v = valuesOf<double>(*volume);
    EXPECT_EQ(v[0], 0.0);                 // (0, 0, 0)
    EXPECT_EQ(v[11], 0.0);                // (2, 1, 1)
    EXPECT_DOUBLE_EQ(v[1], 1.0);          // (1, 0, 0)
    EXPECT_DOUBLE_EQ(v[2], std::sqrt(2.0)); // (2, 0, 0): sqrt(0 + 1 + 1) from (2, 1, 1)
}

TEST(ImageFiltersDistanceMap, WithoutPointsEveryVoxelGetsTheLargestDistance)
{
    const ImagePtr image = Image::create(ImageBase::Double, Vector3<int>(2, 2, 1));
    ImageFilters::distanceMap(image, {});
    // The number is the square root of the largest double, so its square still fits into a double.
    EXPECT_EQ(valuesOf<double>(*image), std::vector<double>(4, 1.3407807929942596e154));
}

TEST(ImageFiltersDistanceMap, OnlyDoubleImagesAreWritten)
{
    for (ImageBase::PixelTypeId type : {ImageBase::UInt8, ImageBase::Float, ImageBase::RGB24}) {
        const ImagePtr image = Image::create(type, Vector3<int>(2, 1, 1));
        // The pattern and the copy of the bytes show that a refused image is left untouched, not
        // just that the call throws.
        krv::test::fillBytes(*image, 5);
        const std::vector<unsigned char> before = krv::test::bytesOf(*image);
        EXPECT_THROW(ImageFilters::distanceMap(image, {{0, 0, 0}}), krv::InvalidArgument) << type;
        EXPECT_EQ(krv::test::bytesOf(*image), before) << type;
    }
    // The null image is refused even though there is no point to measure from.
    EXPECT_THROW(ImageFilters::distanceMap(ImagePtr(), {}), krv::InvalidArgument);
}
