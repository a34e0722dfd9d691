/*
 * Pins down the pixel arithmetic of ImageTools: extremes, range scaling, absolute values, sums and
 * products. The tests build tiny images from literal pixels, run one operation and read the pixels
 * back for exact comparison, so rounding and overflow are part of what is fixed here.
 * scaleToRange, add and multiply return a new image, while scaleToRangeInPlace, abs and sum write
 * into their first argument. Refusals come in two kinds: InvalidArgument for operands or pointers
 * that do not fit, and WatchdogException for a pixel type without arithmetic, such as RGB24.
 */
#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::ImageTools;
using krv::Vector3;
using krv::test::bytesOf;
using krv::test::makeImageOf;
using krv::test::valuesOf;
using U8 = std::vector<unsigned char>;

namespace {

std::pair<double, double> minMaxOf(const ImagePtr& image)
{
    // No case expects -7, so an output that getMinMax leaves unwritten fails the comparison
    // instead of passing by luck.
    double min = -7;
    double max = -7;
    ImageTools::getMinMax(image, &min, &max);
    return {min, max};
}

const float notANumber = std::numeric_limits<float>::quiet_NaN();

} // namespace

// A NaN later in the data is ignored: {2, NaN, -4} gives -4 and 2. A NaN in the first pixel stays
// in both results, even though a 1 follows it.
TEST(ImageToolsArithmetic, ExtremesSkipNaNsAfterTheFirstPixel)
{
    EXPECT_EQ(minMaxOf(makeImageOf<unsigned short>(ImageBase::UInt16, {1, 1, 1}, {65535})),
              std::make_pair(65535.0, 65535.0));
    EXPECT_EQ(minMaxOf(makeImageOf<short>(ImageBase::Int16, {3, 1, 1}, {-1, -300, 7})),
              std::make_pair(-300.0, 7.0));
    EXPECT_EQ(minMaxOf(makeImageOf<float>(ImageBase::Float, {3, 1, 1}, {2, notANumber, -4})),
              std::make_pair(-4.0, 2.0));
    // NaN is unequal to itself, so this result cannot be compared as a pair like the others.
    const auto firstNaN = minMaxOf(makeImageOf<float>(ImageBase::Float, {2, 1, 1}, {notANumber, 1}));
    EXPECT_TRUE(std::isnan(firstNaN.first) && std::isnan(firstNaN.second));
    // One zero extent leaves no pixels at all; both extremes must then be written as 0.
    EXPECT_EQ(minMaxOf(Image::create(ImageBase::Double, Vector3<int>(0, 2, 2))), std::make_pair(0.0, 0.0));

    // Just the start of the message is compared, because a source location follows it.
    EXPECT_THAT(krv::test::messageOf<krv::WatchdogException>(
                    [] { minMaxOf(Image::create(ImageBase::RGB24, Vector3<int>(1, 1, 1))); }),
                ::testing::StartsWith("KRV_MONO_IMAGE_SWITCH called with unsupported pixel type. in "));
    EXPECT_THROW(ImageTools::getMinMax(Image::create(ImageBase::UInt8, Vector3<int>(1, 1, 1)), nullptr, nullptr),
                 krv::InvalidArgument);
}

TEST(ImageToolsArithmetic, RangeScalingMapsMinToLowAndMaxToHigh)
{
    // One row of the scaling table. The same expectation serves the copying and the in-place
    // variant.
    struct Case
    {
        U8 input;
        double low;
        double high;
        U8 expected;
    };
    // Results follow (value - min) * (high - low) / (max - min) + low, cut to the pixel type. In
    // the first row the factor is 255 / 10 = 25.5, so 15 becomes 5 * 25.5 = 127.5 and is stored as
    // 127. In the third row 10 becomes 300, and 300 - 256 = 44.
    const Case cases[] = {
        {{10, 15, 20}, 0, 255, {0, 127, 255}},     // 127.5 truncated
        {{0, 25, 5}, 0, 255, {0, 254, 51}},        // 25 * (255 / 25) is just below 255
        {{0, 10}, 0, 300, {0, 44}},                // 300 keeps its low 8 bits
        {{10, 20, 15}, 100, 200, {100, 200, 150}}, // min goes to low, not to low times the factor
        {{7, 7, 7}, 3, 9, {3, 3, 3}},              // a constant image maps to low
    };
    for (const Case& c : cases) {
        // The width equals the input length, so the copy below fills the one-byte pixels exactly.
        const ImagePtr image = Image::create(ImageBase::UInt8, Vector3<int>(int(c.input.size()), 1, 1));
        std::memcpy(image->getData(), c.input.data(), c.input.size());
        // The copying variant has to run first: it must leave the source as it was, which the next
        // check confirms, and the in-place call then starts from the same input.
        EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::scaleToRange(image, c.low, c.high)), c.expected);
        EXPECT_EQ(valuesOf<unsigned char>(*image), c.input);
        ImageTools::scaleToRangeInPlace(image, c.low, c.high);
        EXPECT_EQ(valuesOf<unsigned char>(*image), c.expected);
    }
}

TEST(ImageToolsArithmetic, FloatScalingReachesTheUnitRangeAndConstantsStayFinite)
{
    // The factor is 1 / 8, so 0 becomes (0 + 2) / 8 = 0.25. These values are exact in binary,
    // which allows comparison with ==.
    const ImagePtr image = makeImageOf<float>(ImageBase::Float, {3, 1, 1}, {-2, 6, 0});
    EXPECT_EQ(valuesOf<float>(*ImageTools::scaleToRange(image, 0, 1)), (std::vector<float>{0, 1, 0.25f}));
    EXPECT_EQ(valuesOf<float>(*image), (std::vector<float>{-2, 6, 0}));

    // Here max - min is 0, and dividing by it would give an infinity or NaN. The expected result
    // is the low end for floats and integers alike.
    const ImagePtr constant = makeImageOf<float>(ImageBase::Float, {2, 1, 1}, {4, 4});
    EXPECT_EQ(valuesOf<float>(*ImageTools::scaleToRange(constant, 0, 1)), (std::vector<float>{0, 0}));
    const ImagePtr constantInts = makeImageOf<int>(ImageBase::Int32, {2, 1, 1}, {-9, -9});
    EXPECT_EQ(valuesOf<int>(*ImageTools::scaleToRange(constantInts, -5, 5)), (std::vector<int>{-5, -5}));
    EXPECT_EQ(ImageTools::scaleToRange(Image::create(ImageBase::Float, Vector3<int>(0, 1, 1)), 0, 1)
                  ->getNumberOfPixels(),
              0);
}

// The lowest value of a signed type has no positive counterpart: 32768 does not fit in 16 bits, so
// -32768 stays as it is, and INT_MIN behaves likewise.
TEST(ImageToolsArithmetic, AbsoluteValuesInThePixelType)
{
    const ImagePtr shorts = makeImageOf<short>(ImageBase::Int16, {3, 1, 1}, {-32768, -5, 5});
    ImageTools::abs(shorts);
    EXPECT_EQ(valuesOf<short>(*shorts), (std::vector<short>{-32768, 5, 5}));

    const ImagePtr ints = makeImageOf<int>(ImageBase::Int32, {2, 1, 1}, {INT_MIN, -INT_MAX});
    ImageTools::abs(ints);
    EXPECT_EQ(valuesOf<int>(*ints), (std::vector<int>{INT_MIN, INT_MAX}));

    const ImagePtr floats = makeImageOf<float>(ImageBase::Float, {3, 1, 1}, {-0.0f, notANumber, -1.5f});
    ImageTools::abs(floats);
    const std::vector<float> f = valuesOf<float>(*floats);
    // -0.0f == 0.0f holds, so only the sign bit shows whether the minus sign is gone.
    EXPECT_FALSE(std::signbit(f[0]));
    EXPECT_TRUE(std::isnan(f[1]));
    EXPECT_EQ(f[2], 1.5f);

    const ImagePtr bytes = makeImageOf<unsigned char>(ImageBase::UInt8, {2, 1, 1}, {0, 255});
    ImageTools::abs(bytes);
    EXPECT_EQ(valuesOf<unsigned char>(*bytes), (U8{0, 255}));

    const ImagePtr colour = Image::create(ImageBase::RGB24, Vector3<int>(2, 1, 1));
    krv::test::fillBytes(*colour, 1);
    // The snapshot proves that a refused call leaves the pixels untouched.
    const U8 before = bytesOf(*colour);
    EXPECT_THROW(ImageTools::abs(colour), krv::WatchdogException);
    EXPECT_EQ(bytesOf(*colour), before);
}

// Integer results keep the low bits of the pixel type: 250 + 10 = 260 gives 4, 200 * 200 = 40000
// gives 40000 - 65536 = -25536, and 300 * 300 = 90000 gives 24464. 65535 squared leaves 1,
// although that product no longer fits the int to which unsigned short operands are promoted.
TEST(ImageToolsArithmetic, SumsAndProductsWrapInThePixelType)
{
    const auto u8 = [](std::initializer_list<unsigned char> v) {
        return makeImageOf<unsigned char>(ImageBase::UInt8, {int(v.size()), 1, 1}, v);
    };
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::add(u8({250, 1}), u8({10, 2}))), (U8{4, 3}));
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::multiply(u8({16, 3}), u8({16, 5}))), (U8{0, 15}));

    const ImagePtr shorts = makeImageOf<short>(ImageBase::Int16, {1, 1, 1}, {200});
    EXPECT_EQ(valuesOf<short>(*ImageTools::multiply(shorts, shorts)), (std::vector<short>{-25536}));
    const ImagePtr ushorts = makeImageOf<unsigned short>(ImageBase::UInt16, {2, 1, 1}, {300, 65535});
    EXPECT_EQ(valuesOf<unsigned short>(*ImageTools::multiply(ushorts, ushorts)),
              (std::vector<unsigned short>{24464, 1}));
    const ImagePtr ints = makeImageOf<int>(ImageBase::Int32, {2, 1, 1}, {INT_MAX, 65536});
    EXPECT_EQ(valuesOf<int>(*ImageTools::add(ints, ints)), (std::vector<int>{-2, 131072}));
    EXPECT_EQ(valuesOf<int>(*ImageTools::multiply(ints, ints)), (std::vector<int>{1, 0}));

    // 16777216 is 2^24, where neighbouring floats start to lie 2 apart, so adding 1 rounds back to
    // the same value.
    const ImagePtr floats = makeImageOf<float>(ImageBase::Float, {2, 1, 1}, {16777216.0f, 0.1f});
    const ImagePtr ones = makeImageOf<float>(ImageBase::Float, {2, 1, 1}, {1.0f, 0.2f});
    EXPECT_EQ(valuesOf<float>(*ImageTools::add(floats, ones)), (std::vector<float>{16777216.0f, 0.1f + 0.2f}));

    // Both operands are one image, so each pixel is doubled in place: 65535 gives 131070 - 65536 =
    // 65534. This must stay after the products above, which need the original pixels.
    ImageTools::sum(ushorts, ushorts);
    EXPECT_EQ(valuesOf<unsigned short>(*ushorts), (std::vector<unsigned short>{600, 65534}));

    const ImagePtr empty = Image::create(ImageBase::Double, Vector3<int>(0, 0, 0));
    EXPECT_EQ(ImageTools::add(empty, empty)->getNumberOfPixels(), 0);
}

TEST(ImageToolsArithmetic, MismatchedOperandsAreRefused)
{
    const ImagePtr first = Image::create(ImageBase::Float, Vector3<int>(4, 4, 1));
    const ImagePtr others[] = {
        Image::create(ImageBase::Float, Vector3<int>(4, 3, 1)),   // fewer pixels
        Image::create(ImageBase::Int32, Vector3<int>(4, 4, 1)),   // same size, another type
        Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 1)),
        ImagePtr(),
    };
    // add, multiply and sum share the same precondition: a second operand that is present, of the
    // same pixel type and with the same number of pixels.
    for (const ImagePtr& other : others) {
        EXPECT_THROW(ImageTools::add(first, other), krv::InvalidArgument);
        EXPECT_THROW(ImageTools::multiply(first, other), krv::InvalidArgument);
        EXPECT_THROW(ImageTools::sum(first, other), krv::InvalidArgument);
    }
    // Same shape in another order is fine: pixels pair by position.
    EXPECT_NO_THROW(ImageTools::add(first, Image::create(ImageBase::Float, Vector3<int>(2, 8, 1))));

    // The operands match each other here, so the pixel type itself is what gets refused.
    const ImagePtr colour = Image::create(ImageBase::RGB24, Vector3<int>(2, 2, 1));
    EXPECT_THAT(krv::test::messageOf<krv::WatchdogException>([&] { ImageTools::add(colour, colour); }),
                ::testing::StartsWith("KRV_MONO_IMAGE_SWITCH called with unsupported pixel type. in "));
}
