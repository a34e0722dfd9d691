/*
 * Tests nearest-neighbour projection of one image onto the grid of another, and resizing by
 * dimensions, by factors or by a percentage. Small images are filled from a function of the voxel
 * index, handed to CaImageUtils and read back as doubles. projectImage writes into a target that
 * the caller has already set up, geometry included, while resize returns a new image. For rotated
 * frames the expected values come from a separate computation per voxel in world coordinates.
 * Refused calls are checked through the error text captured while they run.
 */
#include "ImageProcessing/CaImageUtils.h"
#include "LegacyImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using legacytest::ErrorCapture;

namespace {

// T cannot be deduced and must be named; it picks both the pixel type and the view of the buffer.
// x runs fastest: in a 7 x 5 x 3 image, voxel (1, 2, 1) has the index (1 * 5 + 2) * 7 + 1 = 50.
template <typename T>
std::unique_ptr<CaImage> filledImage(const TVector3d<int>& d, const TVector3d<double>& spacing,
                                     const std::function<double(int, int, int)>& value)
{
    auto image = CaImage::create(CaPixelTypeOf<T>::value, CaImage::SCALAR, d, spacing);
    auto* data = static_cast<T*>(image->getData());
    for (int z = 0; z < d.z; ++z)
        for (int y = 0; y < d.y; ++y)
            for (int x = 0; x < d.x; ++x)
                data[(z * d.y + y) * d.x + x] = T(value(x, y, z));
    return image;
}

// T must match the pixel type of the image, because the raw buffer is read through it. The cast of
// d.x keeps the product from being computed in int.
template <typename T>
std::vector<double> valuesOf(CaImage& image)
{
    const auto* data = static_cast<const T*>(image.getData());
    const TVector3d<int>& d = image.getDimensions();
    return std::vector<double>(data, data + std::size_t(d.x) * d.y * d.z);
}

// Nearest-neighbour resampling written out per voxel: world position of the
// target voxel, then the source index by solving the source frame.
template <typename S, typename T>
std::vector<T> resampleByHand(CaImage& source, CaImage& target, T outside)
{
    // Inverts a copy, so the source keeps its orientation. The matrix must be invertible.
    Matrix3x3 inverse = source.getOrientation();
    inverse.invert();
    const TVector3d<int> td = target.getDimensions();
    const TVector3d<int> sd = source.getDimensions();
    const auto* in = static_cast<const S*>(source.getData());
    std::vector<T> out;
    for (int z = 0; z < td.z; ++z)
        for (int y = 0; y < td.y; ++y)
            for (int x = 0; x < td.x; ++x) {
                const TVector3d<double>& ts = target.getSpacing();
                const Vector3d world = target.getOrigin()
                    + target.getOrientation() * Vector3d(x * ts.x, y * ts.y, z * ts.z);
                // Undoes the forward mapping in reverse order: there the rotation comes first and
                // the origin is added last, so here the origin is subtracted before the inverse is
                // applied.
                const Vector3d local = inverse * (world - source.getOrigin());
                const TVector3d<double>& ss = source.getSpacing();
                // lround takes halves away from zero: 0.5 becomes 1, while -0.5 becomes -1 and
                // counts as outside. The range test has to come before the read, since these
                // indices can lie beyond the source buffer.
                const int i = int(std::lround(local.x() / ss.x));
                const int j = int(std::lround(local.y() / ss.y));
                const int k = int(std::lround(local.z() / ss.z));
                const bool inside = i >= 0 && i < sd.x && j >= 0 && j < sd.y && k >= 0 && k < sd.z;
                out.push_back(inside ? T(in[(k * sd.y + j) * sd.x + i]) : outside);
            }
    return out;
}

} // namespace

TEST(CaImageProjection, AFinerGridRepeatsTheNearestSourceVoxels)
{
    const auto source
        = filledImage<std::int16_t>(TVector3d<int>(4, 1, 1), TVector3d<double>(1, 1, 1),
                                    [](int x, int, int) { return 10 * (x + 1); });
    auto target = CaImage::create(CaPixelTraits::PIXEL_SHORT, CaImage::SCALAR,
                                  TVector3d<int>(8, 1, 1), TVector3d<double>(0.5, 1, 1));
    // Target voxel 1 lies at 0.5, halfway between two source voxels, and takes the upper one, 20.
    // Voxel 7 lies at 3.5, which rounds to index 4, past the end; it gets the outside value, -7.9
    // cut to -7 for a short.
    CaImageUtils::projectImage(*source, *target, -7.9, CaImageUtils::NEAREST_NEIGHBOR);
    EXPECT_EQ(valuesOf<std::int16_t>(*target),
              std::vector<double>({10, 20, 20, 30, 30, 40, 40, -7}));

    // The target is moved away from the source and used again, so every voxel must be overwritten
    // with the outside value and none may keep its earlier result.
    target->setOrigin(Vector3d(100, 0, 0));
    CaImageUtils::projectImage(*source, *target, 0.0, CaImageUtils::NEAREST_NEIGHBOR);
    EXPECT_EQ(valuesOf<std::int16_t>(*target), std::vector<double>(8, 0.0));
}

TEST(CaImageProjection, ValuesTakeThePlainConversionOfTheTargetType)
{
    struct Case
    {
        CaPixelTraits::PixelDataType from;
        double value;
        CaPixelTraits::PixelDataType to;
        double expected;
    };
    // Fractions are cut toward zero and integers wrap: 300 - 256 = 44, 200 - 256 = -56 and -1 +
    // 65536 = 65535. The last value would change on its way through a float or a signed 32-bit
    // integer.
    const Case cases[] = {
        {CaPixelTraits::PIXEL_FLOAT, 2.7, CaPixelTraits::PIXEL_UCHAR, 2},
        {CaPixelTraits::PIXEL_FLOAT, -2.7, CaPixelTraits::PIXEL_CHAR, -2},
        {CaPixelTraits::PIXEL_SHORT, 300, CaPixelTraits::PIXEL_UCHAR, 44},
        {CaPixelTraits::PIXEL_UCHAR, 200, CaPixelTraits::PIXEL_CHAR, -56},
        {CaPixelTraits::PIXEL_CHAR, -1, CaPixelTraits::PIXEL_USHORT, 65535},
        {CaPixelTraits::PIXEL_ULONG, 4294967295.0, CaPixelTraits::PIXEL_DOUBLE, 4294967295.0},
    };
    for (const Case& c : cases) {
        auto source = CaImage::create(c.from, CaImage::SCALAR, TVector3d<int>(1, 1, 1),
                                      TVector3d<double>(1, 1, 1));
        // The pixel type is only known at run time here, while filledImage needs it as a template
        // argument.
        visitPixelType(c.from, [&](auto tag) {
            using S = typename decltype(tag)::type;
            *static_cast<S*>(source->getData()) = S(c.value);
        });
        auto target = CaImage::create(c.to, CaImage::SCALAR, TVector3d<int>(1, 1, 1),
                                      TVector3d<double>(1, 1, 1));
        CaImageUtils::projectImage(*source, *target, 0.0, CaImageUtils::NEAREST_NEIGHBOR);
        double result = 0.0;
        visitPixelType(c.to, [&](auto tag) {
            result = double(*static_cast<typename decltype(tag)::type*>(target->getData()));
        });
        EXPECT_EQ(result, c.expected) << c.from << " " << c.value << " " << c.to;
    }
}

TEST(CaImageProjection, RotatedFramesAgreeWithResamplingByHand)
{
    // Each voxel gets its own value, from 0 to 246, so a wrong index shows up as a wrong value.
    // None is negative, which leaves -1 free to mark target voxels outside the source.
    auto source
        = filledImage<std::uint16_t>(TVector3d<int>(7, 5, 3), TVector3d<double>(0.7, 1.1, 2.0),
                                     [](int x, int y, int z) { return x + 10 * y + 100 * z; });
    source->setOrigin(Vector3d(-1.0, 0.5, 2.0));
    source->setOrientation(Matrix3x3::makeRotation(Vector3d(1, 2, 3), 0.4));
    auto target = CaImage::create(CaPixelTraits::PIXEL_FLOAT, CaImage::SCALAR,
                                  TVector3d<int>(9, 8, 6), TVector3d<double>(0.6, 0.8, 0.9));
    target->setOrigin(Vector3d(-1.3, 0.1, 1.7));
    target->setOrientation(Matrix3x3::makeRotation(Vector3d(-1, 0.5, 1), -0.3));
    CaImageUtils::projectImage(*source, *target, -1.0, CaImageUtils::NEAREST_NEIGHBOR);
    const auto expected = resampleByHand<std::uint16_t, float>(*source, *target, -1.0f);
    const auto* values = static_cast<const float*>(target->getData());
    std::size_t inside = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(values[i], expected[i]) << i;
        inside += expected[i] >= 0.0f;
    }
    // Keeps the comparison meaningful: of the 432 target voxels more than 108 must hit the source
    // and at least one must miss it.
    EXPECT_GT(inside, expected.size() / 4);
    EXPECT_LT(inside, expected.size());
}

TEST(CaImageProjection, ASourceWithoutInverseIsNotProjected)
{
    auto source = filledImage<float>(TVector3d<int>(2, 2, 1), TVector3d<double>(1, 1, 1),
                                     [](int, int, int) { return 5; });
    // The zero last row makes the determinant 0. The target must then keep its 9s; not even the
    // outside value 0 may be written.
    source->setOrientation(Matrix3x3(1, 0, 0, 0, 1, 0, 0, 0, 0));
    auto target = filledImage<float>(TVector3d<int>(2, 2, 1), TVector3d<double>(1, 1, 1),
                                     [](int, int, int) { return 9; });
    ErrorCapture errors;
    CaImageUtils::projectImage(*source, *target, 0.0, CaImageUtils::NEAREST_NEIGHBOR);
    EXPECT_EQ(valuesOf<float>(*target), std::vector<double>(4, 9.0));
    EXPECT_NE(errors.text().find("cannot be inverted"), std::string::npos);
}

TEST(CaImageResize, NewDimensionsKeepTheWorldExtent)
{
    auto image
        = filledImage<std::uint8_t>(TVector3d<int>(100, 100, 10), TVector3d<double>(0.5, 0.5, 2),
                                    [](int x, int y, int z) { return (x / 2 + y / 2 + z) % 256; });
    const auto half
        = CaImageUtils::resize(*image, TVector3d<int>(50, 50, 10), CaImageUtils::NEAREST_NEIGHBOR);
    // The spacing becomes 0.5 * 100 / 50 = 1. The first voxel centre moves by half the change, (1
    // - 0.5) / 2 = 0.25, so the outer edges stay in place. z keeps its size and therefore its
    // spacing and origin.
    EXPECT_EQ(half->getSpacing(), TVector3d<double>(1, 1, 2));
    EXPECT_EQ(half->getOrigin(), Vector3d(0.25, 0.25, 0));
    EXPECT_EQ(half->getOrientation(), Matrix3x3());
    const auto* values = static_cast<const std::uint8_t*>(half->getData());
    // New voxel (3, 4, 5) lies at 3.25, 4.25: source voxel (7, 9) rounds up.
    EXPECT_EQ(values[(5 * 50 + 4) * 50 + 3], (3 + 4 + 5) % 256);

    // A Vector3d holds one factor per axis, whereas TVector3d<int> above holds the new dimensions.
    // Factors of 1 must reproduce the buffer byte for byte.
    const auto same
        = CaImageUtils::resize(*image, Vector3d(1, 1, 1), CaImageUtils::NEAREST_NEIGHBOR);
    EXPECT_EQ(same->getDimensions(), image->getDimensions());
    EXPECT_EQ(std::memcmp(same->getData(), image->getData(), 100 * 100 * 10), 0);

    auto odd = CaImage::create(CaPixelTraits::PIXEL_FLOAT, CaImage::SCALAR,
                               TVector3d<int>(101, 101, 10), TVector3d<double>(1, 1, 1));
    // 101 * 0.5 = 50.5 is cut to 50, not rounded up.
    const auto truncated
        = CaImageUtils::resize(*odd, Vector3d(0.5, 0.5, 1), CaImageUtils::NEAREST_NEIGHBOR);
    EXPECT_EQ(truncated->getDimensions(), TVector3d<int>(50, 50, 10));
}

TEST(CaImageResize, PercentagesAverageTheSamplesOfEachFootprint)
{
    struct Case
    {
        const char* name;
        int size;
        int percentage;
        CaImageUtils::InterpolationLevel level;
        std::vector<double> expected;
    };
    // The expected values are listed row by row, for input pixels of x + size * y. The level
    // matters even at the same percentage: at 50, the second row is 9, 10 for LOW but 11, 12 for
    // MEDIUM.
    const Case cases[] = {
        {"half low", 4, 50, CaImageUtils::LOW, {5, 6, 9, 10}},
        {"half medium", 4, 50, CaImageUtils::MEDIUM, {5, 6, 11, 12}},
        {"double low", 2, 200, CaImageUtils::LOW, {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 2, 2, 3, 3}},
        {"same", 2, 100, CaImageUtils::HIGH, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        const int size = c.size;
        auto image = filledImage<std::uint8_t>(TVector3d<int>(size, size, 1),
                                               TVector3d<double>(0.5, 0.5, 2),
                                               [size](int x, int y, int) { return x + size * y; });
        const auto result = CaImageUtils::resize(image.get(), c.percentage, c.level);
        // A refused call gives a null result, so this has to stop the test before the dereference
        // below.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(valuesOf<std::uint8_t>(*result), c.expected) << c.name;
    }
}

TEST(CaImageResize, PercentagesScaleTheSpacingAndKeepFractionsAndWideValues)
{
    auto image = filledImage<float>(TVector3d<int>(100, 100, 10), TVector3d<double>(0.5, 0.5, 2),
                                    [](int, int, int) { return 0.75; });
    const auto half = CaImageUtils::resize(image.get(), 50, CaImageUtils::LOW);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->getDimensions(), TVector3d<int>(50, 50, 10));
    EXPECT_EQ(half->getSpacing(), TVector3d<double>(1, 1, 2));
    // 0.75 would turn into 0 or 1 if the average passed through an integer. The percentage applies
    // to x and y only, so all 10 slices remain.
    EXPECT_EQ(valuesOf<float>(*half), std::vector<double>(2500 * 10, 0.75));

    // Four samples near the top of the unsigned range would overflow a 32-bit sum.
    auto wide = filledImage<std::uint32_t>(TVector3d<int>(4, 4, 1), TVector3d<double>(1, 1, 1),
                                           [](int, int, int) { return 4000000000.0; });
    const auto averaged = CaImageUtils::resize(wide.get(), 50, CaImageUtils::HIGH);
    EXPECT_EQ(valuesOf<std::uint32_t>(*averaged), std::vector<double>(4, 4000000000.0));

    // 1 percent of 4 is 0.04, cut to 0. The result is an image without voxels, not a null pointer,
    // and z keeps its size of 1.
    const auto nothing = CaImageUtils::resize(wide.get(), 1, CaImageUtils::LOW);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->getDimensions(), TVector3d<int>(0, 0, 1));
}

TEST(CaImageResize, InvalidPercentagesAndLevelsAreRefused)
{
    auto image = filledImage<std::uint8_t>(TVector3d<int>(2, 2, 1), TVector3d<double>(1, 1, 1),
                                           [](int, int, int) { return 1; });
    struct Case
    {
        CaImage* image;
        int percentage;
        CaImageUtils::InterpolationLevel level;
        const char* message;
    };
    // The first case breaks two rules at once but expects only the image text, so the image must
    // be checked before the percentage. Some texts contain the position of the check in its source
    // file and change when that code moves.
    const Case cases[] = {
        {nullptr, 0, CaImageUtils::LOW, "line: 628: Input image is not defined.\n"},
        {image.get(), 0, CaImageUtils::LOW,
         "line: 632: Invalid percentage. Use i.e. 75 if you mean 75%\n"},
        {image.get(), -5, CaImageUtils::HIGH,
         "line: 632: Invalid percentage. Use i.e. 75 if you mean 75%\n"},
        {image.get(), 50, CaImageUtils::InterpolationLevel(3), "Invalid interpolation level 3"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case limits the newline count below to this call, so that
        // exactly one message is accepted.
        ErrorCapture errors;
        EXPECT_FALSE(CaImageUtils::resize(c.image, c.percentage, c.level)) << c.message;
        const std::string text = errors.text();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.message;
    }
}
