/*
 * Checks the pixel operations fillInPlace, divideInPlace, powInPlace and getMax on one-row images
 * of a few pixels. imageOf writes a list of doubles into an image of the wanted pixel type and
 * pixelsOf reads the pixels back as doubles, so one table can hold cases of several types. Each
 * in-place case wraps its call in a function object that changes the image it is handed, after
 * which the same image is read and compared. The last test hands these operations a colour image
 * and checks the exception text.
 */
#include "ImageToolsTestSupport.h"
#include "PixelValues.h"

#include "ImageLib/ImageFilterPixelOps.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::Vector3;
using krv::test::getPixel;
using krv::test::setPixel;

namespace {

// An empty list gives a 0 x 1 x 1 image, which the getMax table uses for its case without pixels.
ImagePtr imageOf(ImageBase::PixelTypeId type, const std::vector<double>& values)
{
    const ImagePtr image = Image::create(type, Vector3<int>(int(values.size()), 1, 1));
    for (std::size_t i = 0; i < values.size(); ++i)
        setPixel(*image, int(i), {values[i]});
    return image;
}

std::vector<double> pixelsOf(const Image& image)
{
    std::vector<double> values;
    for (int i = 0; i < image.getNumberOfPixels(); ++i)
        values.push_back(getPixel(image, i).at(0));
    return values;
}

// Serves as input only: NaN compares unequal to itself, so as an expected value it would fail the
// equality checks.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The in-place operations work in the pixel type: integers truncate toward
// zero and wrap, floats stay in single precision, doubles divide by the
// widened float divisor.
TEST(ImageFilterPixelOps, InPlaceOperationsFollowThePixelType)
{
    struct Case
    {
        const char* what;
        ImageBase::PixelTypeId type;
        std::vector<double> input;
        std::function<void(const ImagePtr&)> operation;
        std::vector<double> expected;
    };
    // Each factory returns a closure that holds its argument by value, so it stays valid in the
    // table after the factory call has ended.
    const auto fill = [](int value) { return [value](const ImagePtr& i) { krv::detail::fillInPlace(i, value); }; };
    const auto divide = [](float d) { return [d](const ImagePtr& i) { krv::detail::divideInPlace(i, d); }; };
    const auto power = [](float e) { return [e](const ImagePtr& i) { krv::detail::powInPlace(i, e); }; };
    // The wrapped results are the remainders of the pixel range: 300 - 256 = 44, 70000 - 65536 =
    // 4464, and 200 / 0.5 = 400 leaves 400 - 256 = 144. For pow, 3 to the 2.5 is about 15.59 and
    // is cut to 15.
    const Case cases[] = {
        {"fill keeps the low byte", ImageBase::UInt8, {1, 2}, fill(300), {44, 44}},
        {"fill keeps 16 bits", ImageBase::Int16, {1}, fill(70000), {4464}},
        {"fill wraps into unsigned", ImageBase::UInt16, {1}, fill(-1), {65535}},
        {"fill negative Int32", ImageBase::Int32, {1}, fill(-5), {-5}},
        {"fill Float", ImageBase::Float, {notANumber}, fill(0), {0}},
        {"fill Double", ImageBase::Double, {1.5}, fill(7), {7}},
        {"divide truncates", ImageBase::UInt8, {7, 255}, divide(2.0f), {3, 127}},
        {"divide truncates toward zero", ImageBase::Int16, {-7}, divide(2.0f), {-3}},
        {"divide wraps instead of overflowing", ImageBase::UInt8, {200}, divide(0.5f), {144}},
        {"divide Float in single precision", ImageBase::Float, {1}, divide(3.0f), {double(1.0f / 3.0f)}},
        {"divide Double by the widened float", ImageBase::Double, {1}, divide(0.1f), {1.0 / double(0.1f)}},
        {"pow truncates", ImageBase::UInt8, {3}, power(2.5f), {15}},
        {"pow of Int32", ImageBase::Int32, {-2}, power(3.0f), {-8}},
        {"pow 0 of 0 is 1", ImageBase::Float, {0, 5}, power(0.0f), {1, 1}},
        {"pow Float rounded from double", ImageBase::Float, {2}, power(0.5f), {double(float(std::sqrt(2.0)))}},
        {"pow Double", ImageBase::Double, {2}, power(0.5f), {std::sqrt(2.0)}},
    };
    for (const Case& c : cases) {
        const ImagePtr image = imageOf(c.type, c.input);
        c.operation(image);
        // Exact equality works because the expected Float results are rounded to float before they
        // are widened, as in double(1.0f / 3.0f).
        EXPECT_EQ(pixelsOf(*image), c.expected) << c.what;
    }
}

TEST(ImageFilterPixelOps, MaximaStartAtTheSmallestNormalFloat)
{
    // This start is positive, so an image with only negative pixels yields 2^-126 and not its
    // largest pixel.
    const double start = std::ldexp(1.0, -126);
    struct Case
    {
        ImageBase::PixelTypeId type;
        std::vector<double> input;
        double expected;
    };
    // NaN pixels are passed over both before and after the maximum. 16777217 is 2^24 + 1, the
    // first positive integer a float cannot hold, and it rounds to 2^24.
    const Case cases[] = {
        {ImageBase::Float, {-3, -1}, start},
        {ImageBase::Float, {notANumber, 2, notANumber, -1}, 2},
        {ImageBase::Double, {-3}, start},
        {ImageBase::Double, {0.1}, double(0.1f)},             // stored back as float
        {ImageBase::Int16, {-3, -300}, 0},                    // the start truncated to 0
        {ImageBase::UInt16, {65535, 3}, 65535},
        {ImageBase::UInt8, {3, 200, 7}, 200},
        {ImageBase::Int32, {16777217}, 16777216},             // held as a float
        {ImageBase::Float, {}, start},
    };
    for (const Case& c : cases)
        EXPECT_EQ(double(krv::detail::getMax(imageOf(c.type, c.input))), c.expected)
            << c.type << " with " << c.input.size() << " pixels";
}

TEST(ImageFilterPixelOps, ColourImagesAreRefusedByTheMonoSwitch)
{
    const ImagePtr colour = Image::create(ImageBase::RGB24, Vector3<int>(1, 1, 1));
    const std::vector<std::function<void()>> calls = {
        [&] { krv::detail::fillInPlace(colour, 0); },
        [&] { krv::detail::divideInPlace(colour, 2.0f); },
        [&] { krv::detail::getMax(colour); },
        [&] { krv::detail::powInPlace(colour, 2.0f); },
    };
    // Only the start of the message is compared, so the location after "in " may change freely.
    for (const auto& call : calls)
        EXPECT_THAT(krv::test::messageOf<krv::WatchdogException>(call),
                    ::testing::StartsWith("KRV_MONO_IMAGE_SWITCH called with unsupported pixel type. in "));
}
