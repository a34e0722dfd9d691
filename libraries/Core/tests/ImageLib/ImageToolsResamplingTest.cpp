/*
 * Checks the ImageTools functions that rearrange or rescale pixels: flips, the half turn, the
 * checkerboard of two images and resize. Flips and turns move whole pixels inside an unchanged
 * frame and return a new image, while resize computes a new spacing so that the covered extent
 * stays the same. Small images with distinct values show where each pixel went, and uniform images
 * make the scaled result independent of the interpolation. Refused input raises
 * krv::InvalidArgument, except that flips and turns of packed formats raise krv::WatchdogException
 * from the pixel type switch.
 */
#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include "Matrix3x3.h"
#include "Vector3d.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::ImageTools;
using krv::Vector3;
using krv::test::makeImageOf;
using krv::test::valuesOf;
using U8 = std::vector<unsigned char>;

TEST(ImageToolsResampling, FlipsAndRotationMovePixelsAndKeepTheGeometry)
{
    const ImagePtr source = makeImageOf<unsigned char>(ImageBase::UInt8, {3, 2, 1}, {1, 2, 3, 4, 5, 6});
    // Spacing, origin and orientation are set to unusual values so that a result built with
    // default geometry would fail the checks below.
    source->setSpacing({0.5, 2, 3});
    source->setOrigin(Vector3d(1, 2, 3));
    source->setOrientation(Matrix3x3::makeRotation(Vector3d(0, 0, 1), 0.3));

    const ImagePtr horizontal = ImageTools::flipHorizontally(source);
    const ImagePtr vertical = ImageTools::flipVertically(source);
    const ImagePtr turned = ImageTools::rotate180Degrees(source);
    EXPECT_EQ(valuesOf<unsigned char>(*horizontal), (U8{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(valuesOf<unsigned char>(*vertical), (U8{4, 5, 6, 1, 2, 3}));
    // A half turn of a single slice is the pixel sequence read backwards.
    EXPECT_EQ(valuesOf<unsigned char>(*turned), (U8{6, 5, 4, 3, 2, 1}));
    for (const ImagePtr& result : {horizontal, vertical, turned}) {
        EXPECT_EQ(result->getSpacing(), source->getSpacing());
        EXPECT_EQ(result->getOrigin(), source->getOrigin());
        EXPECT_EQ(result->getOrientation(), source->getOrientation());
        // The result is an image of its own and must not take over the identifier of its source.
        EXPECT_NE(result->getGUID(), source->getGUID());
    }
    // The source must stay unchanged, so none of the three calls may work in place.
    EXPECT_EQ(valuesOf<unsigned char>(*source), (U8{1, 2, 3, 4, 5, 6}));
}

TEST(ImageToolsResampling, VolumesAreTurnedWholeAndMirroredSliceBySlice)
{
    const ImagePtr column = makeImageOf<short>(ImageBase::Int16, {1, 1, 3}, {1, 2, 3});
    // The turn reverses the whole volume, including the order of slices. The flips below keep each
    // slice in its place.
    EXPECT_EQ(valuesOf<short>(*ImageTools::rotate180Degrees(column)), (std::vector<short>{3, 2, 1}));

    const ImagePtr volume = makeImageOf<float>(ImageBase::Float, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    // Each row of two is mirrored on its own: 1 2 becomes 2 1, and slice 0 keeps the values 1 to
    // 4.
    EXPECT_EQ(valuesOf<float>(*ImageTools::flipHorizontally(volume)),
              (std::vector<float>{2, 1, 4, 3, 6, 5, 8, 7}));
    EXPECT_EQ(valuesOf<float>(*ImageTools::flipVertically(volume)),
              (std::vector<float>{3, 4, 1, 2, 7, 8, 5, 6}));

    const ImagePtr rgb = Image::create(ImageBase::RGB24, Vector3<int>(2, 1, 1));
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(rgb->getData(), bytes, 6);
    // The three bytes of a pixel move together. Reversing single bytes would give 6, 5, 4, 3, 2,
    // 1.
    EXPECT_EQ(krv::test::bytesOf(*ImageTools::flipHorizontally(rgb)), (U8{4, 5, 6, 1, 2, 3}));
}

TEST(ImageToolsResampling, PackedImagesFailTheSwitch)
{
    const ImagePtr packed = Image::create(ImageBase::YUYV, Vector3<int>(4, 2, 1));
    const std::string text =
        krv::test::messageOf<krv::WatchdogException>([&] { ImageTools::flipVertically(packed); });
    // The message names the source file that holds the switch, so moving the function to another
    // file breaks this check. The leading wildcard accepts any directory in front, and the line
    // number is left open so that edits there do no harm.
    EXPECT_THAT(text, ::testing::MatchesRegex("KRV_IMAGE_SWITCH called with unsupported pixel type\\. in "
                                              ".*libraries/Core/src/ImageLib/ImageToolsResampling\\.cpp "
                                              "at line [0-9]+"));
    EXPECT_THROW(ImageTools::flipHorizontally(packed), krv::WatchdogException);
    EXPECT_THROW(ImageTools::rotate180Degrees(packed), krv::WatchdogException);
}

TEST(ImageToolsResampling, CheckerboardAlternatesTilesStartingWithTheSecondImage)
{
    const ImagePtr zeros = makeImageOf<unsigned char>(ImageBase::UInt8, {4, 4, 1}, {});
    // The initializer list above is empty, so the 16 pixels are set explicitly here.
    std::memset(zeros->getData(), 0, 16);
    const ImagePtr ones = Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 1));
    std::memset(ones->getData(), 1, 16);
    // Two tiles each way on 4 x 4 pixels make tiles of 2 x 2. Tiles whose column and row numbers
    // add up to an even number come from the second image, the others from the first.
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::combineCheckerboard(zeros, ones, 2, 2)),
              (U8{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}));

    // Width 5 in two tiles of width 2: the leftover column continues the alternation.
    const ImagePtr a = makeImageOf<unsigned char>(ImageBase::UInt8, {5, 1, 1}, {0, 0, 0, 0, 0});
    const ImagePtr b = makeImageOf<unsigned char>(ImageBase::UInt8, {5, 1, 1}, {9, 9, 9, 9, 9});
    // The tile width is 5 / 2 = 2. Column 4 falls into tile 4 / 2 = 2, which is even and so shows
    // the second image again.
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::combineCheckerboard(a, b, 2, 1)),
              (U8{9, 9, 0, 0, 9}));

    const ImagePtr rgbaA = Image::create(ImageBase::RGBA32, Vector3<int>(2, 1, 1));
    const ImagePtr rgbaB = Image::create(ImageBase::RGBA32, Vector3<int>(2, 1, 1));
    std::memset(rgbaB->getData(), 7, 8);
    // Tiles are counted in pixels and not in bytes, so all four bytes of a pixel come from the
    // same image. rgbaA is not filled here, so the expected zeros are the bytes that create left
    // in it.
    EXPECT_EQ(krv::test::bytesOf(*ImageTools::combineCheckerboard(rgbaA, rgbaB, 2, 1)),
              (U8{7, 7, 7, 7, 0, 0, 0, 0}));
}

TEST(ImageToolsResampling, CheckerboardRefusesTilesOrImagesThatDoNotFit)
{
    // Four columns and three rows: more than 4 tiles across or 3 down would leave a tile without
    // pixels.
    const ImagePtr first = Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 1));
    struct Case
    {
        ImagePtr second;
        int across;
        int down;
    };
    // In the first five cases the second image fits and only the tile counts are wrong; in the
    // last two the counts fit and only the image is wrong.
    const Case cases[] = {
        {Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 1)), 0, 1},
        {Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 1)), 1, 0},
        {Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 1)), 5, 1},   // tile width 0
        {Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 1)), 2, 4},   // tile height 0
        {Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 1)), -2, 1},
        {Image::create(ImageBase::UInt8, Vector3<int>(4, 2, 1)), 2, 2},   // fewer bytes
        {Image::create(ImageBase::Int16, Vector3<int>(4, 3, 1)), 2, 2},   // another type
    };
    for (const Case& c : cases)
        EXPECT_THROW(ImageTools::combineCheckerboard(first, c.second, c.across, c.down),
                     krv::InvalidArgument)
            << c.across << " x " << c.down;
}

TEST(ImageToolsResampling, ResizeScalesThroughTheToolkitAndKeepsTheExtent)
{
    const ImagePtr source = Image::create(ImageBase::UInt8, Vector3<int>(100, 50, 1),
                                          Vector3<double>(0.1, 0.2, 1));
    // Interpolating between equal values gives the same value, so each result pixel must be 77
    // whatever the filter does.
    std::memset(source->getData(), 77, 5000);
    source->setOrigin(Vector3d(3, 4, 5));
    const ImagePtr resized = ImageTools::resize(source, Vector3<int>(200, 25, 1), ImageTools::SMOOTH);
    EXPECT_EQ(resized->getPixelTypeId(), ImageBase::UInt8);
    EXPECT_EQ(resized->getDimensions(), Vector3<int>(200, 25, 1));
    // The extent is kept: 100 * 0.1 = 10 spread over 200 pixels gives 0.05, and 50 * 0.2 = 10 over
    // 25 pixels gives 0.4.
    EXPECT_EQ(resized->getSpacing(), Vector3<double>(0.05, 0.4, 1));
    // The origin set on the source is not carried over; the result starts at zero with the default
    // orientation.
    EXPECT_EQ(resized->getOrigin(), Vector3d(0, 0, 0));
    EXPECT_EQ(resized->getOrientation(), Matrix3x3());
    for (unsigned char v : valuesOf<unsigned char>(*resized))
        ASSERT_EQ(v, 77);

    // A B-scan scaled to its coarse grid.
    const ImagePtr bscan = Image::create(ImageBase::UInt8, Vector3<int>(512, 496, 1),
                                         Vector3<double>(0.0113, 0.0039, 1));
    krv::test::fillBytes(*bscan, 0);
    const ImagePtr coarse =
        ImageTools::resize(bscan, Vector3<int>(int(512 * 0.0625), int(496 * 0.125), 1), ImageTools::SMOOTH);
    EXPECT_EQ(coarse->getDimensions(), Vector3<int>(32, 62, 1));
    // The new spacing is the old width in world units divided by the new pixel count.
    EXPECT_DOUBLE_EQ(coarse->getSpacing().x, 512 * 0.0113 / 32);
    EXPECT_DOUBLE_EQ(coarse->getSpacing().y, 496 * 0.0039 / 62);
}

TEST(ImageToolsResampling, ResizeSizesAndModes)
{
    const ImagePtr rgb = ImageTools::createRandomTestImage(5, 5, 1);
    // This overload takes one factor for width and height; the depth stays 1.
    const ImagePtr half = ImageTools::resize(rgb, 0.5, ImageTools::FAST);
    EXPECT_EQ(half->getDimensions(), Vector3<int>(2, 2, 1));   // 2.5 truncated
    EXPECT_EQ(half->getPixelTypeId(), ImageBase::RGB24);

    // An unknown mode keeps the pixels but still computes the spacing.
    const ImagePtr kept = ImageTools::resize(rgb, Vector3<int>(10, 10, 1),
                                             static_cast<ImageTools::InterpolationModes>(7));
    EXPECT_EQ(kept->getDimensions(), Vector3<int>(5, 5, 1));
    // The spacing follows from the requested size, 5 * 1 / 10 = 0.5, although the image still has
    // 5 x 5 pixels.
    EXPECT_EQ(kept->getSpacing(), Vector3<double>(0.5, 0.5, 1));
    EXPECT_EQ(krv::test::bytesOf(*kept), krv::test::bytesOf(*rgb));
}

TEST(ImageToolsResampling, ResizeRefusesVolumesAndEmptySizes)
{
    const ImagePtr volume = Image::create(ImageBase::UInt8, Vector3<int>(8, 8, 3));
    // The source has three slices, and resize accepts single slices only, even if the requested
    // depth is 1.
    EXPECT_THROW(ImageTools::resize(volume, Vector3<int>(4, 4, 1), ImageTools::SMOOTH), krv::InvalidArgument);
    const ImagePtr plane = Image::create(ImageBase::UInt8, Vector3<int>(8, 8, 1));
    EXPECT_THROW(ImageTools::resize(plane, Vector3<int>(0, 4, 1), ImageTools::SMOOTH), krv::InvalidArgument);
    // 8 * 0.1 = 0.8 truncates to 0, so the factor leads to the same refusal as an explicit size of
    // 0.
    EXPECT_THROW(ImageTools::resize(plane, 0.1, ImageTools::SMOOTH), krv::InvalidArgument);
    // 8e12 does not fit in an int. Converting such a double is undefined in C++, so the range has
    // to be checked before the conversion.
    EXPECT_THROW(ImageTools::resize(plane, 1e12, ImageTools::FAST), krv::InvalidArgument);
    // Ordered comparisons with NaN are false, so a test such as "size < 1" would let it through;
    // the check must reject it explicitly.
    EXPECT_THROW(ImageTools::resize(plane, std::nan(""), ImageTools::FAST), krv::InvalidArgument);
}
