/*
 * Checks the conversions in CaImageUtils: between pixel types, from colour to one channel, and to
 * eight bits. Small helpers build one-row images from plain numbers and read results back as
 * doubles, so tables of cases can mix pixel types. Each conversion returns a new image and leaves
 * its input alone, or returns nothing when the input is unsuitable. How a value is stretched and
 * rounded differs between the conversions, and the tables fix those numbers.
 */
#include "ImageProcessing/CaImageUtils.h"
#include "LegacyImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using legacytest::ErrorCapture;

namespace {

// A row of values as a single-channel image of the pixel type, placed off
// the origin so that geometry carried over can be seen.
template <CaPixelTraits::PixelDataType Id>
std::unique_ptr<CaImage> rowImage(const std::vector<double>& values)
{
    using T = typename CaPixelElement<Id>::type;
    auto image = CaImage::create(Id, CaImage::SCALAR, TVector3d<int>(int(values.size()), 1, 1),
                                 TVector3d<double>(0.5, 2, 3));
    image->setOrigin(Vector3d(1, 2, 3));
    image->setOrientation(Matrix3x3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    // T follows from the same Id the image was created with, so the untyped buffer is read as what
    // it really holds. The values passed in must fit T, as they are simply cast.
    auto* data = static_cast<T*>(image->getData());
    for (std::size_t i = 0; i < values.size(); ++i)
        data[i] = T(values[i]);
    return image;
}

// T must match the image's pixel type, since the cast from the untyped buffer is unchecked. The
// channel count is not part of the length, so this suits single-channel images. Widening d.x first
// keeps the product out of int arithmetic.
template <typename T>
std::vector<double> valuesOf(CaImage& image)
{
    const auto* data = static_cast<const T*>(image.getData());
    const TVector3d<int>& d = image.getDimensions();
    return std::vector<double>(data, data + std::size_t(d.x) * d.y * d.z);
}

// The width comes from the sample count: 6 samples of an RGB image make 2 pixels. The type must
// have channels, or the division below would be by zero.
std::unique_ptr<CaImage> colourImage(CaImage::ImageType type, const std::vector<int>& samples)
{
    const int channels = CaImage::getChannelsFromType(type);
    auto image = CaImage::create(CaPixelTraits::PIXEL_UCHAR, type,
                                 TVector3d<int>(int(samples.size()) / channels, 1, 1),
                                 TVector3d<double>(2, 2, 2));
    auto* data = static_cast<unsigned char*>(image->getData());
    for (std::size_t i = 0; i < samples.size(); ++i)
        data[i] = static_cast<unsigned char>(samples[i]);
    return image;
}

} // namespace

TEST(CaImageUtils, ConversionCopiesFittingRangesAndStretchesTheOthers)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<CaImage> source;
        CaPixelTraits::PixelDataType target;
        std::vector<double> expected;
    };
    // A source whose value range fits the target type is copied, with fractions cut towards zero,
    // so -1.5 becomes -1. Otherwise its minimum and maximum are stretched to the target's limits.
    // For 0 to 1000 into char, 500 gives -128 + 500 * 255 / 1000 = -0.5, stored as 0. A constant
    // image outside the range has no span to stretch and becomes the target's lowest value.
    Case cases[] = {
        {"uchar to char",
         rowImage<CaPixelTraits::PIXEL_UCHAR>({0, 1, 128, 254, 255}),
         CaPixelTraits::PIXEL_CHAR,
         {-128, -127, 0, 126, 127}},
        {"ushort to char",
         rowImage<CaPixelTraits::PIXEL_USHORT>({0, 500, 1000}),
         CaPixelTraits::PIXEL_CHAR,
         {-128, 0, 127}},
        {"short to uchar",
         rowImage<CaPixelTraits::PIXEL_SHORT>({-10, 0, 10}),
         CaPixelTraits::PIXEL_UCHAR,
         {0, 127, 255}},
        {"char to uchar",
         rowImage<CaPixelTraits::PIXEL_CHAR>({-5, 20}),
         CaPixelTraits::PIXEL_UCHAR,
         {0, 254}},
        {"uint to int",
         rowImage<CaPixelTraits::PIXEL_UINT>({0, 2000000000, 4000000000}),
         CaPixelTraits::PIXEL_INT,
         {-2147483648.0, 0, 2147483647.0}},
        {"float to int",
         rowImage<CaPixelTraits::PIXEL_FLOAT>({-1.5, -0.5, 1.5}),
         CaPixelTraits::PIXEL_INT,
         {-1, 0, 1}},
        {"int to float",
         rowImage<CaPixelTraits::PIXEL_INT>({0, 50, 100}),
         CaPixelTraits::PIXEL_FLOAT,
         {0, 50, 100}},
        {"float to double",
         rowImage<CaPixelTraits::PIXEL_FLOAT>({-1, 0.25, 1}),
         CaPixelTraits::PIXEL_DOUBLE,
         {-1, 0.25, 1}},
        {"constant outside",
         rowImage<CaPixelTraits::PIXEL_UCHAR>({200, 200}),
         CaPixelTraits::PIXEL_CHAR,
         {-128, -128}},
        {"long to ulong",
         rowImage<CaPixelTraits::PIXEL_LONG>({-1, 1}),
         CaPixelTraits::PIXEL_ULONG,
         {0, 4294967295.0}},
        {"same type",
         rowImage<CaPixelTraits::PIXEL_DOUBLE>({-1e300, 3.25}),
         CaPixelTraits::PIXEL_DOUBLE,
         {-1e300, 3.25}},
    };
    for (Case& c : cases) {
        // The pixel type is known only at run time, so visitPixelType passes a tag whose type
        // member selects the element type. This copy is taken before converting, to show later
        // that the source was not modified.
        const std::vector<double> before = [&] {
            std::vector<double> values;
            visitPixelType(c.source->getPixelDataType(), [&](auto tag) {
                values = valuesOf<typename decltype(tag)::type>(*c.source);
            });
            return values;
        }();
        const auto result = CaImageUtils::convertImage(c.target, c.source.get());
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(result->getPixelDataType(), c.target) << c.name;
        std::vector<double> values;
        visitPixelType(c.target,
                       [&](auto tag) { values = valuesOf<typename decltype(tag)::type>(*result); });
        EXPECT_EQ(values, c.expected) << c.name;
        EXPECT_EQ(result->getDimensions(), c.source->getDimensions()) << c.name;
        EXPECT_EQ(result->getSpacing(), c.source->getSpacing()) << c.name;
        EXPECT_EQ(result->getOrigin(), c.source->getOrigin()) << c.name;
        EXPECT_EQ(result->getOrientation(), c.source->getOrientation()) << c.name;
        EXPECT_EQ(result->getNumberOfChannels(), 1) << c.name;
        // Even when source and target type agree, the result must be a separate image, or two
        // owners would delete the same object.
        EXPECT_NE(result.get(), c.source.get());
        std::vector<double> after;
        visitPixelType(c.source->getPixelDataType(), [&](auto tag) {
            after = valuesOf<typename decltype(tag)::type>(*c.source);
        });
        EXPECT_EQ(after, before) << c.name;
    }
}

TEST(CaImageUtils, ConversionRefusesWhatItCannotConvert)
{
    {
        ErrorCapture errors;
        // A missing input and a colour image are logged. An unknown target type, further down,
        // gives an empty result without a message.
        EXPECT_FALSE(CaImageUtils::convertImage(CaPixelTraits::PIXEL_FLOAT, nullptr));
        EXPECT_EQ(errors.text(),
                  "ERROR# in libraries\\core\\src\\imageprocessing\\CaImageUtils "
                  "at line: 41: Input parameter is not defined.\n");
    }
    {
        ErrorCapture errors;
        const auto colour = colourImage(CaImage::RGB, {1, 2, 3});
        EXPECT_FALSE(CaImageUtils::convertImage(CaPixelTraits::PIXEL_FLOAT, colour.get()));
        EXPECT_NE(errors.text().find("CaImageUtils at line: 64: "), std::string::npos);
    }
    {
        ErrorCapture errors;
        const auto image = rowImage<CaPixelTraits::PIXEL_UCHAR>({1, 2});
        EXPECT_FALSE(CaImageUtils::convertImage(CaPixelTraits::PixelDataType(0), image.get()));
        EXPECT_FALSE(CaImageUtils::convertImage(CaPixelTraits::PixelDataType(11), image.get()));
        EXPECT_EQ(errors.text(), "");
    }
}

TEST(CaImageUtils, ConversionOfNotANumberStaysDefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The range is found from 1 and 3 alone, which fits a short, so the values are copied. Casting
    // NaN to an integer is undefined in C++, so it has to be handled separately and is expected as
    // 0.
    const auto image = rowImage<CaPixelTraits::PIXEL_FLOAT>({1, nan, 3});
    const auto result = CaImageUtils::convertImage(CaPixelTraits::PIXEL_SHORT, image.get());
    EXPECT_EQ(valuesOf<std::int16_t>(*result), std::vector<double>({1, 0, 3}));
}

TEST(CaImageUtils, ColourPixelsBecomeOneChannelByTheChosenFormula)
{
    struct Case
    {
        CaImageUtils::ConversionType type;
        double fromRgb;
    };
    // For the first pixel (200, 100, 50) the plain average is 350 / 3 = 116.67, cut to 116, and
    // green with blue gives 150 / 2 = 75.
    const Case cases[] = {{CaImageUtils::WEIGHTED_AVERAGE, 126},
                          {CaImageUtils::AVERAGE, 116},
                          {CaImageUtils::GREEN_BLUE_AVERAGE, 75},
                          {CaImageUtils::GREEN, 100}};
    const auto rgb = colourImage(CaImage::RGB, {200, 100, 50, 255, 255, 255});
    // The same colours with a fourth sample of 7 and 0. Results equal to the RGB ones show that
    // this sample does not enter the formula.
    const auto rgba = colourImage(CaImage::RGBA, {200, 100, 50, 7, 255, 255, 255, 0});
    for (const Case& c : cases) {
        const auto scalar = CaImageUtils::createScalarImage(rgb.get(), c.type);
        ASSERT_TRUE(scalar) << c.type;
        EXPECT_NE(scalar.get(), rgb.get());
        EXPECT_EQ(scalar->getImageType(), CaImage::SCALAR);
        EXPECT_EQ(scalar->getPixelDataType(), CaPixelTraits::PIXEL_UCHAR);
        EXPECT_EQ(scalar->getSpacing(), TVector3d<double>(2, 2, 2));
        const auto values = valuesOf<std::uint8_t>(*scalar);
        EXPECT_EQ(values[0], c.fromRgb) << c.type;
        if (c.type != CaImageUtils::GREEN) {
            EXPECT_EQ(values[1], 255) << c.type;
        }
        // RGBA is tried only for types numbered up to AVERAGE, because GREEN is refused for it.
        // The condition depends on the order of the enumerators.
        if (c.type <= CaImageUtils::AVERAGE) {
            const auto fromRgba = CaImageUtils::createScalarImage(rgba.get(), c.type);
            ASSERT_TRUE(fromRgba);
            EXPECT_EQ(valuesOf<std::uint8_t>(*fromRgba), values) << c.type;
        }
    }
}

TEST(CaImageUtils, ScalarImagesAreRefusedWithoutHandingBackTheInput)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<CaImage> image;
        CaImageUtils::ConversionType type;
        const char* message;
    };
    // Each image fails for one reason of its own, and the message tells which check caught it.
    // ConversionType(4) and ImageType(7) are values without a conversion or channels.
    Case cases[] = {
        {"RGBA green", colourImage(CaImage::RGBA, {1, 2, 3, 4}), CaImageUtils::GREEN,
         "Only Homogenous conversion is available for RGBA. No conversion has been performed \n"},
        {"RGB unknown", colourImage(CaImage::RGB, {1, 2, 3}), CaImageUtils::ConversionType(4),
         "No conversion has been performed \n"},
        {"three channels", colourImage(CaImage::THREE_CHANNEL, {1, 2, 3}), CaImageUtils::AVERAGE,
         "Image type is not valid for this conversion.\n"},
        {"RGB of shorts",
         CaImage::create(CaPixelTraits::PIXEL_SHORT, CaImage::RGB, TVector3d<int>(1, 1, 1),
                         TVector3d<double>(1, 1, 1)),
         CaImageUtils::AVERAGE,
         "createScalarImage can only handle colour images of unsigned char "
         "samples.\n"},
        {"no channels",
         CaImage::create(CaPixelTraits::PIXEL_UCHAR, CaImage::ImageType(7), TVector3d<int>(1, 1, 1),
                         TVector3d<double>(1, 1, 1)),
         CaImageUtils::AVERAGE, "Image dimensions and/or spacing is not defined.\n"},
    };
    for (Case& c : cases) {
        ErrorCapture errors;
        EXPECT_FALSE(CaImageUtils::createScalarImage(c.image.get(), c.type)) << c.name;
        const std::string text = errors.text();
        // Only the end of the text is compared, as a location precedes the message. The length has
        // to be asserted first: the unsigned subtraction would wrap on a shorter text and substr
        // would throw.
        ASSERT_GE(text.size(), std::strlen(c.message)) << c.name;
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.message)), c.message) << c.name;
    }
    // Declared after the loop so that it does not overlap the captures inside it. It stays active
    // to the end and also collects the notice logged for the single-channel input, which is no
    // failure.
    ErrorCapture errors;
    EXPECT_FALSE(CaImageUtils::createScalarImage(nullptr, CaImageUtils::AVERAGE));
    EXPECT_NE(errors.text().find("Input image is not defined.\n"), std::string::npos);

    // A single-channel input comes back as a copy of its own.
    const auto grey = rowImage<CaPixelTraits::PIXEL_UCHAR>({9, 8});
    const auto copy = CaImageUtils::createScalarImage(grey.get(), CaImageUtils::AVERAGE);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), grey.get());
    EXPECT_EQ(valuesOf<std::uint8_t>(*copy), std::vector<double>({9, 8}));
    EXPECT_NE(errors.text().find(" Image is already SCALAR. Nothing to do. \n"), std::string::npos);
}

TEST(CaImageUtils, EightBitImagesStretchEachTypeByItsOwnRule)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<CaImage> image;
        std::vector<double> expected;
    };
    // Integer results are cut: -100 to 100 puts 0 at 100 * 255 / 200 = 127.5, stored as 127, while
    // the full char range puts it at 128. Floats behave differently: 0.25 of the range becomes 64
    // and 0.5 becomes 128, where cutting 63.75 and 127.5 would give 63 and 127. A uniform image
    // has no range and becomes 0, and so does a NaN.
    Case cases[] = {
        {"uchar copied", rowImage<CaPixelTraits::PIXEL_UCHAR>({3, 7, 100}), {3, 7, 100}},
        {"char", rowImage<CaPixelTraits::PIXEL_CHAR>({-100, 0, 100}), {0, 127, 255}},
        {"char full", rowImage<CaPixelTraits::PIXEL_CHAR>({-128, 0, 127}), {0, 128, 255}},
        {"short 25", rowImage<CaPixelTraits::PIXEL_SHORT>({0, 5, 25}), {0, 51, 254}},
        {"short 3", rowImage<CaPixelTraits::PIXEL_SHORT>({0, 3}), {0, 255}},
        {"int full",
         rowImage<CaPixelTraits::PIXEL_INT>({-2147483648.0, 0, 2147483647.0}),
         {0, 127, 255}},
        {"uint uniform", rowImage<CaPixelTraits::PIXEL_UINT>({7, 7}), {0, 0}},
        {"float", rowImage<CaPixelTraits::PIXEL_FLOAT>({0, 0.25, 0.5, 1}), {0, 64, 128, 255}},
        {"double", rowImage<CaPixelTraits::PIXEL_DOUBLE>({0, 1, 3}), {0, 85, 255}},
        {"float not a number",
         rowImage<CaPixelTraits::PIXEL_FLOAT>({0, std::nan(""), 1}),
         {0, 0, 255}},
    };
    for (Case& c : cases) {
        // The uchar case is copied without stretching, so 3, 7 and 100 are not spread over 0 to
        // 255.
        const auto result = CaImageUtils::createUCharImage(c.image.get());
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(valuesOf<std::uint8_t>(*result), c.expected) << c.name;
        EXPECT_EQ(result->getOrigin(), Vector3d(1, 2, 3)) << c.name;
        EXPECT_EQ(result->getOrientation(), c.image->getOrientation()) << c.name;
    }
}

TEST(CaImageUtils, EightBitImagesNeedOneChannel)
{
    struct Case
    {
        std::unique_ptr<CaImage> image;
        const char* message;
    };
    // The first entry holds an empty pointer, so get() passes null to the conversion. Colour input
    // is refused here and has to be reduced to one channel beforehand.
    Case cases[] = {
        {nullptr, "Input parameter is not defined.\n"},
        {colourImage(CaImage::RGB, {1, 2, 3}), "createUcharImage can only handle scalar images.\n"},
        {CaImage::create(CaPixelTraits::PIXEL_UCHAR, CaImage::ImageType(7), TVector3d<int>(1, 1, 1),
                         TVector3d<double>(1, 1, 1)),
         "Unable to get number of channels\n"},
    };
    for (Case& c : cases) {
        ErrorCapture errors;
        EXPECT_FALSE(CaImageUtils::createUCharImage(c.image.get())) << c.message;
        const std::string text = errors.text();
        ASSERT_GE(text.size(), std::strlen(c.message));
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.message)), c.message);
    }
}
