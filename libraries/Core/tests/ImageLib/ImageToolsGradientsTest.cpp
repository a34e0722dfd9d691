/*
 * Checks the gradient functions of ImageTools, which take differences along columns, rows and
 * depth, and the function that joins two or three such images into a magnitude. The expected
 * values fix the arithmetic exactly: differences are neither halved nor divided by the spacing,
 * borders stay zero, and results are cut down to the pixel type of the input, wrapping where they
 * do not fit. Operands that differ from the first image raise krv::InvalidArgument, and colour
 * images raise krv::WatchdogException.
 */
#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include <gtest/gtest.h>

#include <cmath>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::ImageTools;
using krv::Vector3;
using krv::test::makeImageOf;
using krv::test::valuesOf;

TEST(ImageToolsGradients, CentralDifferencesAreNotHalvedAndBordersAreZero)
{
    // The middle pixel gets right minus left neighbour, 4 - 1 = 3 and not 1.5. The end pixels lack
    // a neighbour and get 0.
    const ImagePtr floats = makeImageOf<float>(ImageBase::Float, {3, 1, 1}, {1, 2, 4});
    EXPECT_EQ(valuesOf<float>(*ImageTools::computeColumnGradients(floats)), (std::vector<float>{0, 3, 0}));

    // 10 - 30 = -20 is stored in 8 unsigned bits as 256 - 20 = 236.
    const ImagePtr falling = makeImageOf<unsigned char>(ImageBase::UInt8, {3, 1, 1}, {30, 20, 10});
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::computeColumnGradients(falling)),
              (std::vector<unsigned char>{0, 236, 0}));   // -20 wraps

    // v = x + 10 y + 100 z: the differences are 2, 20 and 200 inside.
    ImagePtr volume = Image::create(ImageBase::Int32, Vector3<int>(3, 4, 3), Vector3<double>(0.5, 2, 3));
    int* v = static_cast<int*>(volume->getData());
    // p follows the memory order, x fastest and z slowest, and the checking loop below must step
    // in the same way.
    for (int z = 0, p = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x, ++p)
                v[p] = x + 10 * y + 100 * z;
    const std::vector<int> columns = valuesOf<int>(*ImageTools::computeColumnGradients(volume));
    const std::vector<int> rows = valuesOf<int>(*ImageTools::computeRowGradients(volume));
    const std::vector<int> depths = valuesOf<int>(*ImageTools::computeDepthGradients(volume));
    for (int z = 0, p = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x, ++p) {
                EXPECT_EQ(columns[p], x == 1 ? 2 : 0) << p;
                // The four rows have two inner ones, each with 10 * ((y + 1) - (y - 1)) = 20.
                // Along x and z, with size 3, only index 1 has both neighbours.
                EXPECT_EQ(rows[p], (y == 1 || y == 2) ? 20 : 0) << p;
                EXPECT_EQ(depths[p], z == 1 ? 200 : 0) << p;
            }
}

TEST(ImageToolsGradients, AxesShorterThanThreeGiveZeroImages)
{
    const ImagePtr flat = makeImageOf<double>(ImageBase::Double, {3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // With a single slice no voxel has a neighbour on both sides, so the whole result is zero and
    // nothing is thrown.
    EXPECT_EQ(valuesOf<double>(*ImageTools::computeDepthGradients(flat)), std::vector<double>(9, 0.0));
    const ImagePtr narrow = makeImageOf<short>(ImageBase::Int16, {2, 2, 1}, {1, 5, 9, 13});
    EXPECT_EQ(valuesOf<short>(*ImageTools::computeColumnGradients(narrow)), std::vector<short>(4, 0));
    // Colour pixels are refused by the pixel type switch.
    EXPECT_THROW(ImageTools::computeRowGradients(Image::create(ImageBase::RGB24, Vector3<int>(3, 3, 1))),
                 krv::WatchdogException);
}

TEST(ImageToolsGradients, MagnitudesTruncateAndWrapInThePixelType)
{
    const auto u8 = [](unsigned char value) { return makeImageOf<unsigned char>(ImageBase::UInt8, {1, 1, 1}, {value}); };
    // The root of 9 + 16 is exactly 5; in the next check the root of 2, about 1.41, is truncated
    // to 1.
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::computeGradientMagnitude(u8(3), u8(4)))[0], 5);
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::computeGradientMagnitude(u8(1), u8(1)))[0], 1);
    // The root of 3 * 255 * 255 is about 441.67, truncated to 441 and stored as 441 - 256 = 185.
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::computeGradientMagnitude(u8(255), u8(255), u8(255)))[0],
              185);   // 441 in 8 bits

    const ImagePtr big = makeImageOf<short>(ImageBase::Int16, {1, 1, 1}, {20000});
    // 20000 times the root of 3 is about 34641, above the limit of 32767 for short, so it becomes
    // 34641 - 65536 = -30895.
    EXPECT_EQ(valuesOf<short>(*ImageTools::computeGradientMagnitude(big, big, big))[0], -30895);
    // Two squares of -32768 already pass the 32-bit range; the sum is taken in 64 bits.
    const ImagePtr lowest = makeImageOf<short>(ImageBase::Int16, {1, 1, 1}, {-32768});
    // The root of 2 * 32768 * 32768 is about 46340.95. It is truncated first and then wrapped to
    // 16 bits.
    EXPECT_EQ(valuesOf<short>(*ImageTools::computeGradientMagnitude(lowest, lowest))[0], 46340 - 65536);
    const ImagePtr largest = makeImageOf<int>(ImageBase::Int32, {1, 1, 1}, {-2147483647 - 1});
    // The square is 2^62, which still fits in 64 bits. Its root 2^31 is one above the largest int
    // and so turns into the lowest one.
    EXPECT_EQ(valuesOf<int>(*ImageTools::computeGradientMagnitude(largest, makeImageOf<int>(ImageBase::Int32, {1, 1, 1}, {0})))[0],
              -2147483647 - 1);   // 2^31 truncated, in 32 bits

    const float a = 0.1f, b = 3.7f, c = -12.25f;
    const auto f = [](float value) { return makeImageOf<float>(ImageBase::Float, {1, 1, 1}, {value}); };
    // The squares are added in float and in this order; only the root is taken in double. The
    // comparison below is exact, so another order or a sum in double could differ in the last bit.
    const float sum = (a * a + b * b) + c * c;
    EXPECT_EQ(valuesOf<float>(*ImageTools::computeGradientMagnitude(f(a), f(b), f(c)))[0],
              static_cast<float>(std::sqrt(double(sum))));
}

TEST(ImageToolsGradients, MagnitudeOperandsMustMatchTheFirst)
{
    const ImagePtr first = Image::create(ImageBase::Float, Vector3<int>(8, 8, 8));
    const ImagePtr fine = Image::create(ImageBase::Float, Vector3<int>(8, 8, 8));
    const ImagePtr smaller = Image::create(ImageBase::Float, Vector3<int>(8, 8, 7));
    const ImagePtr doubles = Image::create(ImageBase::Double, Vector3<int>(8, 8, 8));
    // The unsuitable image is tried in both the third and the second place, so checking only one
    // operand would not pass.
    EXPECT_THROW(ImageTools::computeGradientMagnitude(first, fine, smaller), krv::InvalidArgument);
    EXPECT_THROW(ImageTools::computeGradientMagnitude(first, smaller, fine), krv::InvalidArgument);
    EXPECT_THROW(ImageTools::computeGradientMagnitude(first, doubles), krv::InvalidArgument);
    // A null pointer passed as third image is an error; it does not select the form with two
    // operands.
    EXPECT_THROW(ImageTools::computeGradientMagnitude(first, fine, ImagePtr()), krv::InvalidArgument);
    const ImagePtr colour = Image::create(ImageBase::RGB24, Vector3<int>(2, 2, 1));
    // The three operands match each other, so the argument checks pass and the pixel type is what
    // fails.
    EXPECT_THROW(ImageTools::computeGradientMagnitude(colour, colour, colour), krv::WatchdogException);
}
