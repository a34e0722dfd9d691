#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageConverters.h"

#include "Base/Exception.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

using krv::Image;
using krv::ImageBase;
using krv::ImageConverters;
using krv::ImagePtr;
using krv::Vector3;
using krv::test::bytesOf;
using krv::test::makeImageOf;

namespace {

std::vector<unsigned char> pixelBytes(const QImage& image, int x, int y)
{
    const int size = image.depth() / 8;
    const unsigned char* p = image.constScanLine(y) + x * size;
    return std::vector<unsigned char>(p, p + size);
}

} // namespace

TEST(ImageConverters, GreyImageBecomesIndexedWithAnOpaqueGreyPalette)
{
    const ImagePtr grey = makeImageOf<unsigned char>(ImageBase::UInt8, {3, 2, 1}, {0, 1, 2, 3, 4, 5});
    const QImage q = ImageConverters::makeQImage(grey);
    ASSERT_EQ(q.format(), QImage::Format_Indexed8);
    ASSERT_EQ(q.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(q.pixelIndex(x, y), 3 * y + x);
            EXPECT_EQ(q.pixel(x, y), qRgba(3 * y + x, 3 * y + x, 3 * y + x, 255));
        }
    ASSERT_EQ(q.colorCount(), 256);
    EXPECT_EQ(q.color(255), qRgba(255, 255, 255, 255));
}

TEST(ImageConverters, ColourBytesTakeTheToolkitsOrderAndComeBack)
{
    const ImagePtr rgba = makeImageOf<unsigned char>(ImageBase::RGBA32, {1, 1, 1}, {});
    const unsigned char rgbaBytes[] = {10, 20, 30, 40};
    std::memcpy(rgba->getData(), rgbaBytes, 4);
    const QImage fromRgba = ImageConverters::makeQImage(rgba);
    EXPECT_EQ(fromRgba.format(), QImage::Format_ARGB32);
    EXPECT_EQ(pixelBytes(fromRgba, 0, 0), (std::vector<unsigned char>{30, 20, 10, 40}));

    QImage argb(1, 1, QImage::Format_ARGB32);
    const unsigned char memory[] = {1, 2, 3, 4};
    std::memcpy(argb.scanLine(0), memory, 4);
    const ImagePtr back = ImageConverters::makeImage(argb);
    EXPECT_EQ(back->getPixelTypeId(), ImageBase::RGBA32);
    EXPECT_EQ(bytesOf(*back), (std::vector<unsigned char>{3, 2, 1, 4}));
    EXPECT_EQ(pixelBytes(ImageConverters::makeQImage(back), 0, 0),
              (std::vector<unsigned char>{1, 2, 3, 4}));

    QImage rgb32(2, 1, QImage::Format_RGB32);
    rgb32.fill(qRgb(7, 8, 9));
    EXPECT_EQ(bytesOf(*ImageConverters::makeImage(rgb32)),
              (std::vector<unsigned char>{7, 8, 9, 255, 7, 8, 9, 255}));
}

TEST(ImageConverters, ThirtyTwoBitColourIsOpaqueWhateverItsFourthByteHeld)
{
    const ImagePtr bgr = makeImageOf<unsigned char>(ImageBase::BGR32, {2, 1, 1}, {});
    const unsigned char memory[] = {1, 2, 3, 0, 4, 5, 6, 77};
    std::memcpy(bgr->getData(), memory, sizeof memory);
    const QImage q = ImageConverters::makeQImage(bgr);
    ASSERT_EQ(q.format(), QImage::Format_RGB32);
    EXPECT_EQ(q.pixel(0, 0), qRgba(3, 2, 1, 255));
    EXPECT_EQ(q.pixel(1, 0), qRgba(6, 5, 4, 255));
    EXPECT_EQ(bytesOf(*bgr), std::vector<unsigned char>(memory, memory + sizeof memory)) << "the source is untouched";
}

TEST(ImageConverters, RowsSurviveTheToolkitsPaddedScanLines)
{
    const ImagePtr rgb = Image::create(ImageBase::RGB24, Vector3<int>(5, 3, 1));
    krv::test::fillBytes(*rgb, 11);
    const QImage q = ImageConverters::makeQImage(rgb);
    EXPECT_EQ(q.format(), QImage::Format_RGB888);
    EXPECT_EQ(q.bytesPerLine(), 16);
    const ImagePtr back = ImageConverters::makeImage(q);
    EXPECT_EQ(back->getPixelTypeId(), ImageBase::RGB24);
    EXPECT_EQ(back->getDimensions(), Vector3<int>(5, 3, 1));
    EXPECT_EQ(back->getSpacing(), Vector3<double>(1, 1, 1));
    EXPECT_EQ(bytesOf(*back), bytesOf(*rgb));
}

TEST(ImageConverters, OtherTypesGoThroughTheirConversionOrFailThere)
{
    const ImagePtr floats = makeImageOf<float>(ImageBase::Float, {2, 1, 1}, {0.0f, 1.0f});
    const QImage q = ImageConverters::makeQImage(floats);
    EXPECT_EQ(q.format(), QImage::Format_RGB32);
    EXPECT_EQ(qGray(q.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(q.pixel(1, 0)), 255);

    const ImagePtr doubles = Image::create(ImageBase::Double, Vector3<int>(2, 1, 1));
    EXPECT_THROW(ImageConverters::makeQImage(doubles), krv::WatchdogException);
}

TEST(ImageConverters, RefusesWhatAScanLineCannotHold)
{
    // A volume's rows of all slices together would overrun each scan line.
    EXPECT_THROW(ImageConverters::makeQImage(Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 2))),
                 krv::InvalidArgument);
    EXPECT_THROW(ImageConverters::makeQImage(Image::create(ImageBase::UInt8, Vector3<int>(4, 0, 1))),
                 krv::InvalidArgument);
    EXPECT_THROW(ImageConverters::makeQImage(Image::create(ImageBase::RGB24, Vector3<int>(0, 4, 1))),
                 krv::InvalidArgument);
    EXPECT_THROW(ImageConverters::makeQImage(krv::ConstImagePtr()), krv::InvalidArgument);
    EXPECT_THROW(ImageConverters::makeImage(QImage()), krv::InvalidArgument);
}

TEST(ImageConverters, ConversionToItsOwnTypeIsADeepCopy)
{
    const ImagePtr image = Image::create(ImageBase::Int16, Vector3<int>(3, 2, 2));
    krv::test::fillBytes(*image, 5);
    const ImagePtr copy = ImageConverters::makeImage(image, ImageBase::Int16);
    EXPECT_NE(copy.data(), image.data());
    EXPECT_NE(copy->getGUID(), image->getGUID());
    EXPECT_EQ(bytesOf(*copy), bytesOf(*image));
}
