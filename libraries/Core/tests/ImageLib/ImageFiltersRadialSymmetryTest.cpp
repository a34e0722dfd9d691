#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageFilters.h"
#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImageFilters;
using krv::ImagePtr;
using krv::Vector3;
using krv::test::makeImageOf;
using krv::test::valuesOf;

namespace {

const ImageFilters::FRST_Mode negative = ImageFilters::FRST_NEGATIVE;
const ImageFilters::FRST_Mode positive = ImageFilters::FRST_POSITIVE;
const ImageFilters::FRST_Mode both = ImageFilters::FRST_Mode(3);
const ImageFilters::FRST_Mode none = ImageFilters::FRST_Mode(0);

struct Settings
{
    ImageFilters::FRST_Mode mode = both;
    float alpha = 2.0f;
    float beta = 0.0f;
    float sigmaFactor = 0.25f;
    float maxMagnitude = 1e9f;
};

// The blur announces itself on standard output; keep the test log readable.
ImagePtr transform(const ImagePtr& input, const std::vector<float>& radii, const Settings& s = {})
{
    std::ostringstream sink;
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
    struct Restore
    {
        std::streambuf* console;
        ~Restore() { std::cout.rdbuf(console); }
    } restore{console};
    return ImageFilters::FRST3D(input, radii, s.mode, s.alpha, s.beta, s.sigmaFactor, s.maxMagnitude);
}

// A bright ball of the given radius around `centre`.
template <typename T = float>
ImagePtr ballVolume(const Vector3<int>& dimensions, const Vector3<int>& centre, double radius,
                    ImageBase::PixelTypeId type = ImageBase::Float)
{
    const ImagePtr image = Image::create(type, dimensions);
    T* v = static_cast<T*>(image->getData());
    for (int z = 0, i = 0; z < dimensions.z; ++z)
        for (int y = 0; y < dimensions.y; ++y)
            for (int x = 0; x < dimensions.x; ++x, ++i) {
                const Vector3<int> d = Vector3<int>(x, y, z) - centre;
                v[i] = d.length() <= radius ? T(100) : T(0);
            }
    return image;
}

Vector3<int> positionOfMaximum(const Image& image)
{
    const std::vector<float> v = valuesOf<float>(image);
    const int i = int(std::max_element(v.begin(), v.end()) - v.begin());
    const Vector3<int>& d = image.getDimensions();
    return {i % d.x, (i / d.x) % d.y, i / (d.x * d.y)};
}

std::vector<int> nonZeroIndices(const Image& image)
{
    std::vector<int> indices;
    const std::vector<float> v = valuesOf<float>(image);
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            indices.push_back(int(i));
    return indices;
}

bool allZero(const Image& image)
{
    return nonZeroIndices(image).empty();
}

} // namespace

TEST(ImageFiltersRadialSymmetry, TheCentreOfABallRespondsMostAtItsRadius)
{
    // Off the volume's centre and in a box of three different extents, so
    // that a mix-up of axes moves the peak.
    const ImagePtr ball = ballVolume({19, 23, 21}, {8, 11, 12}, 4.0);
    for (ImageFilters::FRST_Mode mode : {positive, both}) {
        Settings s;
        s.mode = mode;
        const ImagePtr result = transform(ball, {4.0f}, s);
        ASSERT_EQ(result->getPixelTypeId(), ImageBase::Float);
        ASSERT_EQ(result->getDimensions(), Vector3<int>(29, 33, 31));
        // The border of round(4) + 1 = 5 voxels shifts the centre.
        EXPECT_EQ(positionOfMaximum(*result), Vector3<int>(13, 16, 17)) << mode;
        EXPECT_GT(valuesOf<float>(*result)[(17 * 33 + 16) * 29 + 13], 0.0f) << mode;
    }
    // Other pixel types are read through a Float copy.
    const ImagePtr bytes = ballVolume<unsigned char>({19, 23, 21}, {8, 11, 12}, 4.0, ImageBase::UInt8);
    EXPECT_EQ(positionOfMaximum(*transform(bytes, {4.0f})), Vector3<int>(13, 16, 17));
}

TEST(ImageFiltersRadialSymmetry, TheResultIsEnlargedByTheBorderAndPlacedOnTheInput)
{
    struct Case
    {
        std::vector<float> radii;
        int border;
    };
    // Halves round to the even neighbour.
    const Case cases[] = {{{}, 0}, {{0.0f}, 1}, {{0.5f}, 1}, {{2.5f}, 3}, {{3.5f}, 5}, {{1.0f, 4.0f, 2.0f}, 5}};
    const ImagePtr input = makeImageOf<float>(ImageBase::Float, {4, 3, 2}, {});
    std::fill_n(static_cast<float*>(input->getData()), 24, 1.0f);
    input->setSpacing({0.5, 1.0, 2.0});
    input->setOrigin(Vector3d(10, 20, 30));
    // The image's x axis points along world y, its y axis along world -x.
    input->setOrientation(Matrix3x3(0, -1, 0, 1, 0, 0, 0, 0, 1));
    for (const Case& c : cases) {
        const ImagePtr result = transform(input, c.radii);
        const int b = c.border;
        EXPECT_EQ(result->getDimensions(), Vector3<int>(4 + 2 * b, 3 + 2 * b, 2 + 2 * b)) << b;
        EXPECT_EQ(result->getSpacing(), input->getSpacing());
        EXPECT_TRUE(result->getOrientation() == input->getOrientation());
        // origin - R (b sx, b sy, b sz)
        const Vector3d origin = result->getOrigin();
        EXPECT_DOUBLE_EQ(origin.x(), 10 + b * 1.0) << b;
        EXPECT_DOUBLE_EQ(origin.y(), 20 - b * 0.5) << b;
        EXPECT_DOUBLE_EQ(origin.z(), 30 - b * 2.0) << b;
        // A constant image has no gradient to vote with.
        EXPECT_TRUE(allZero(*result)) << b;
    }
}

// One voxel votes: in the Float volume {0, 0, 0, 4, 0} (or its mirror)
// only x = 2 has a gradient, of 4 (or -4) along x, so its offset is
// round(+-radius) and the vote of each mode lands alone in the result.
TEST(ImageFiltersRadialSymmetry, VotesLandAtTheRoundedOffsetAlongTheGradient)
{
    struct Case
    {
        float gradientSign;
        float radius;
        ImageFilters::FRST_Mode mode;
        float beta;
        int expectedX; // in the result, border included
        bool positiveResponse;
    };
    const Case cases[] = {
        {1, 2.5f, positive, 0, 2 + 2 + 3, true},   // 2.5 rounds to 2, border 3
        {1, 1.5f, positive, 0, 2 + 2 + 3, true},   // 1.5 rounds to 2, border 3
        {1, 0.5f, positive, 0, 2 + 0 + 1, true},   // 0.5 rounds to 0, border 1
        {-1, 1.5f, positive, 0, 2 - 2 + 3, true},  // -1.5 rounds to -2
        {1, 0.0f, positive, 0, 2 + 0 + 1, true},   // radius 0 votes on itself
        {1, 2.0f, negative, 0, 2 - 2 + 3, false},  // behind the voxel, never positive
        {-1, 2.0f, negative, 0, 2 + 2 + 3, false},
        {1, 2.0f, positive, -1, 2 + 2 + 3, true},  // flat voxels vote at their own place
    };
    for (const Case& c : cases) {
        const ImagePtr input = makeImageOf<float>(ImageBase::Float, {5, 1, 1},
                                                  c.gradientSign > 0 ? std::initializer_list<float>{0, 0, 0, 4, 0}
                                                                     : std::initializer_list<float>{0, 4, 0, 0, 0});
        Settings s;
        s.mode = c.mode;
        s.alpha = 1.0f;
        s.beta = c.beta;
        s.sigmaFactor = 0.0f; // no smoothing: the vote stays where it lands
        const ImagePtr result = transform(input, {c.radius}, s);
        const Vector3<int> d = result->getDimensions();
        const int b = (d.y - 1) / 2;
        const std::vector<int> hits = nonZeroIndices(*result);
        ASSERT_EQ(hits.size(), 1u) << c.radius << " " << c.mode;
        EXPECT_EQ(hits[0], (b * d.y + b) * d.x + c.expectedX) << c.radius << " " << c.mode;
        EXPECT_EQ(valuesOf<float>(*result)[hits[0]] > 0.0f, c.positiveResponse) << c.radius;
    }
}

TEST(ImageFiltersRadialSymmetry, VotersAreLimitedByModeAndThresholds)
{
    // A ramp along x: every inner voxel has the gradient magnitude 2, the
    // two end columns 0.
    const ImagePtr ramp = Image::create(ImageBase::Float, Vector3<int>(8, 3, 3));
    float* v = static_cast<float*>(ramp->getData());
    for (int i = 0; i < ramp->getNumberOfPixels(); ++i)
        v[i] = float(i % 8);
    struct Case
    {
        const char* what;
        Settings settings;
        bool votes;
    };
    Settings noMode;
    noMode.mode = none;
    Settings largestExcluded;
    largestExcluded.maxMagnitude = -1.0f;
    Settings belowUpper;
    belowUpper.maxMagnitude = 2.0f;
    Settings negativeUpper;
    negativeUpper.maxMagnitude = -2.0f;
    Settings notAboveBeta;
    notAboveBeta.beta = 2.0f;
    const Case cases[] = {
        {"both modes", Settings(), true},
        {"no mode bit", noMode, false},
        {"-1 stands for the largest magnitude, which never votes", largestExcluded, false},
        {"the upper threshold is strict", belowUpper, false},
        {"a negative upper threshold", negativeUpper, false},
        {"the lower threshold is strict", notAboveBeta, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!allZero(*transform(ramp, {2.0f}, c.settings)), c.votes) << c.what;
}

TEST(ImageFiltersRadialSymmetry, NaNPixelsNeitherVoteNorSpread)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ImagePtr input = makeImageOf<float>(ImageBase::Float, {5, 1, 1}, {0, nan, 0, 4, 0});
    Settings s;
    s.maxMagnitude = 100.0f;
    EXPECT_TRUE(allZero(*transform(input, {2.0f}, s)));
}

// A gradient whose squared components fall into the subnormal range gets a
// magnitude that is too small, and its offset would overshoot the border.
TEST(ImageFiltersRadialSymmetry, VotesBeyondTheBorderAreDropped)
{
    const float gy = float(std::sqrt(1.49) * std::ldexp(1.0, -74) * std::sqrt(0.5));
    const ImagePtr input = makeImageOf<float>(ImageBase::Float, {1, 3, 1}, {0, 0, gy});
    const ImagePtr magnitude = krv::ImageTools::computeGradientMagnitude(
        krv::ImageTools::computeRowGradients(input), krv::ImageTools::computeColumnGradients(input),
        krv::ImageTools::computeDepthGradients(input));
    // The fixture's premise: round(20 * gy / |g|) = 24 exceeds the border 21.
    ASSERT_LT(valuesOf<float>(*magnitude)[1], 0.85f * gy);

    Settings s;
    s.maxMagnitude = 1.0f;
    s.sigmaFactor = 0.0f;
    const ImagePtr result = transform(input, {20.0f}, s);
    EXPECT_EQ(result->getDimensions(), Vector3<int>(43, 45, 43));
    EXPECT_TRUE(allZero(*result));
}

TEST(ImageFiltersRadialSymmetry, BadArgumentsAreRefusedBeforeAnyWork)
{
    const ImagePtr input = Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 4));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> badRadii = {{-1.0f}, {2.0f, -0.5f}, {nan}, {inf}, {3e9f}};
    for (const std::vector<float>& radii : badRadii)
        EXPECT_THROW(transform(input, radii), krv::InvalidArgument) << radii.back();
    for (float sigmaFactor : {-0.5f, nan, inf}) {
        Settings s;
        s.sigmaFactor = sigmaFactor;
        EXPECT_THROW(transform(input, {2.0f}, s), krv::InvalidArgument) << sigmaFactor;
    }
    EXPECT_THROW(transform(ImagePtr(), {2.0f}), krv::InvalidArgument);
}

TEST(ImageFiltersRadialSymmetry, WithoutRadiiTheResultIsZeroWithTheInputsGeometry)
{
    const ImagePtr input = Image::create(ImageBase::Int16, Vector3<int>(5, 4, 3));
    krv::test::fillBytes(*input, 3);
    input->setSpacing({0.25, 0.5, 3.0});
    input->setOrigin(Vector3d(-1, 2, 7));
    const ImagePtr result = transform(input, {});
    EXPECT_EQ(result->getPixelTypeId(), ImageBase::Float);
    EXPECT_EQ(result->getDimensions(), input->getDimensions());
    EXPECT_EQ(result->getSpacing(), input->getSpacing());
    EXPECT_TRUE(result->getOrigin() == input->getOrigin());
    EXPECT_TRUE(allZero(*result));
}

TEST(ImageFiltersRadialSymmetry, ThePlanarTransformThrowsInsteadOfEndingTheProcess)
{
    const ImagePtr input = Image::create(ImageBase::UInt8, Vector3<int>(6, 5, 2));
    krv::test::fillBytes(*input, 9);
    input->setSpacing({2.0, 2.0, 2.0});
    const ImagePtr mask = Image::create(ImageBase::UInt8, Vector3<int>(6, 5, 2));

    EXPECT_EQ(krv::test::messageOf<krv::RuntimeException>([&] {
                  ImageFilters::FRST2D(input, {3.0f}, both, mask, 1.0f, 0.0f, 0.5f);
              }),
              "This function depends on OpenCV.");
    EXPECT_THROW(ImageFilters::FRST2D(input, {-3.0f}, none, ImagePtr(), 1.0f, 0.0f, 0.5f),
                 krv::RuntimeException);

    // Still here: without radii the answer is a zero image of a new image's geometry.
    const ImagePtr zeros = ImageFilters::FRST2D(input, {}, both, mask, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(zeros->getPixelTypeId(), ImageBase::Float);
    EXPECT_EQ(zeros->getDimensions(), input->getDimensions());
    EXPECT_EQ(zeros->getSpacing(), Vector3<double>(1.0, 1.0, 1.0));
    EXPECT_TRUE(allZero(*zeros));
    EXPECT_THROW(ImageFilters::FRST2D(ImagePtr(), {}, both, mask, 1.0f, 0.0f, 0.5f), krv::InvalidArgument);
}
