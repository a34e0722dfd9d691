/*
 * Checks the ImageTools functions that cut images apart and join them: crop, slice,
 * splitHorizontally, stackImages and combineHorizontally. Each test builds small images whose
 * pixel values reveal where they came from, makes the call, and compares pixels, dimensions and,
 * where it matters, spacing and origin. Values are listed with x running fastest, then y, then z.
 * The tests share no state, so they can run in any order. Unsuitable arguments are expected to
 * raise krv::InvalidArgument, while a colour image given to stackImages gets as far as the pixel
 * type switch and raises krv::WatchdogException.
 */
#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include "Matrix3x3.h"
#include "Vector3d.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using krv::ConstImagePtr;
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

// Builds an image one pixel high and deep whose width is the number of values. The int conversion
// is needed because a size_t inside braces would be a narrowing conversion.
ImagePtr row(std::initializer_list<unsigned char> values)
{
    return makeImageOf<unsigned char>(ImageBase::UInt8, {int(values.size()), 1, 1}, values);
}

// Compares with a tolerance of 1e-12 because the expected origins come from a rotation, whose
// products may round differently when summed in another order.
void expectSameVector(const Vector3d& a, const Vector3d& b)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-12) << "component " << i;
}

} // namespace

TEST(ImageToolsCropping, CropTakesTheBoxAndMovesTheOriginToIt)
{
    // Each pixel holds x + 4 * y, so a value read back names its source position.
    const ImagePtr source = makeImageOf<unsigned char>(ImageBase::UInt8, {4, 4, 1},
                                                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    source->setSpacing({0.5, 2, 3});
    source->setOrigin(Vector3d(10, 20, 30));
    // With a rotated frame, the index offset has to be turned before it is added to the origin;
    // adding it unrotated would fail the origin checks below.
    const Matrix3x3 turn = Matrix3x3::makeRotation(Vector3d(0, 0, 1), 0.5);
    source->setOrientation(turn);

    // The box covers x 1 to 2 and y 1 to 2. Its first pixel is 1 + 4 * 1 = 5, and the next row
    // starts 4 higher, at 9.
    const ImagePtr box = ImageTools::crop(source, {1, 1, 0}, {2, 2, 1});
    EXPECT_EQ(box->getDimensions(), Vector3<int>(2, 2, 1));
    EXPECT_EQ(valuesOf<unsigned char>(*box), (U8{5, 6, 9, 10}));
    EXPECT_EQ(box->getSpacing(), source->getSpacing());
    EXPECT_EQ(box->getOrientation(), turn);
    // Start index (1, 1, 0) times spacing (0.5, 2, 3) gives the offset (0.5, 2, 0) along the image
    // axes.
    expectSameVector(box->getOrigin(), Vector3d(10, 20, 30) + turn * Vector3d(0.5, 2, 0));

    // A box may start before the image. Here x = -1 yields background 0, followed by the pixels 0
    // and 1, and the origin moves back by one spacing of 0.5.
    const ImagePtr before = ImageTools::crop(source, {-1, 0, 0}, {3, 1, 1});
    EXPECT_EQ(valuesOf<unsigned char>(*before), (U8{0, 0, 1}));
    expectSameVector(before->getOrigin(), Vector3d(10, 20, 30) + turn * Vector3d(-0.5, 0, 0));
}

TEST(ImageToolsCropping, CropFillsWhatLiesOutsideWithTheBackground)
{
    const ImagePtr source = row({7, 8, 9, 6});
    // The box covers x -10 to -6 and misses the image completely, which is still valid and gives
    // only background.
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::crop(source, {-10, 0, 0}, {5, 1, 1})), (U8{0, 0, 0, 0, 0}));
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::crop(source, {2, 0, 0}, {5, 1, 1})), (U8{9, 6, 0, 0, 0}));
    // Rows -1 to 1 are requested from an image one row high, so the real row ends up between two
    // background rows.
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::crop(source, {0, -1, 0}, {4, 3, 1})),
              (U8{0, 0, 0, 0, 7, 8, 9, 6, 0, 0, 0, 0}));
    // A box of width 0 gives an image without pixels and does not throw.
    EXPECT_TRUE(ImageTools::crop(source, {1, 0, 0}, {0, 1, 1})->getNumberOfPixels() == 0);

    struct Case
    {
        ImageBase::PixelTypeId type;
        // Expected bytes of one pixel outside the image, in memory order.
        U8 background;
    };
    // Formats with an alpha channel get an opaque background: 255 is the last byte for RGBA32 and
    // BGRA32 but the first for ARGB32. The other formats get zero bytes, eight of them for one
    // Double.
    const Case cases[] = {
        {ImageBase::RGBA32, {0, 0, 0, 255}}, {ImageBase::BGRA32, {0, 0, 0, 255}},
        {ImageBase::ARGB32, {255, 0, 0, 0}}, {ImageBase::RGB24, {0, 0, 0}},
        {ImageBase::Double, U8(8, 0)},
    };
    for (const Case& c : cases) {
        const ImagePtr colour = Image::create(c.type, Vector3<int>(2, 2, 1));
        krv::test::fillBytes(*colour, 3);
        // Index (5, 5, 0) lies beyond the 2 x 2 image, so the single cropped pixel is pure
        // background.
        const U8 outside = bytesOf(*ImageTools::crop(colour, {5, 5, 0}, {1, 1, 1}));
        EXPECT_EQ(outside, c.background) << c.type;
    }
}

TEST(ImageToolsCropping, CropRefusesPackedImagesInsteadOfOverrunningThem)
{
    const ImagePtr packed = Image::create(ImageBase::Y41P, Vector3<int>(8, 2, 1));
    // This box matches the image exactly, so the refusal comes from the pixel type and not from
    // the bounds.
    EXPECT_THROW(ImageTools::crop(packed, {0, 0, 0}, {8, 2, 1}), krv::InvalidArgument);
    EXPECT_THROW(ImageTools::crop(packed, {-3, 0, 0}, {8, 1, 1}), krv::InvalidArgument);
    EXPECT_THROW(ImageTools::slice(packed), krv::InvalidArgument);
}

TEST(ImageToolsCropping, SlicesArePlacedWhereTheyLie)
{
    // Slice k holds the values 2k + 1 and 2k + 2.
    const ImagePtr source = makeImageOf<short>(ImageBase::Int16, {2, 1, 3}, {1, 2, 3, 4, 5, 6});
    source->setSpacing({1, 1, 2});
    source->setOrigin(Vector3d(0, 0, 5));
    const QList<ConstImagePtr> slices = ImageTools::slice(source);
    // ASSERT stops the test here if the count is wrong, since the loop below indexes three
    // entries.
    ASSERT_EQ(slices.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(slices[k]->getDimensions(), Vector3<int>(2, 1, 1));
        EXPECT_EQ(slices[k]->getSpacing(), Vector3<double>(1, 1, 2));
        EXPECT_EQ(valuesOf<short>(*slices[k]), (std::vector<short>{short(2 * k + 1), short(2 * k + 2)}));
        // Each slice moves along z by its index times the z spacing of 2, giving 5, 7 and 9.
        expectSameVector(slices[k]->getOrigin(), Vector3d(0, 0, 5 + 2 * k));
    }
    // A volume of depth 0 gives an empty list, not an error.
    EXPECT_TRUE(ImageTools::slice(Image::create(ImageBase::UInt8, Vector3<int>(2, 2, 0))).isEmpty());
}

TEST(ImageToolsCropping, StackingPilesSlicesIntoAVolume)
{
    std::vector<ImagePtr> images;
    // The values differ per slice, so the order of piling is visible, and 65535 shows that the
    // full 16-bit range survives. The cast is needed because k + 100 is an int.
    for (unsigned short k = 0; k < 3; ++k)
        images.push_back(makeImageOf<unsigned short>(ImageBase::UInt16, {2, 2, 1},
                                                     {k, k, static_cast<unsigned short>(k + 100), 65535}));
    // Set only to show that the volume does not inherit it: the spacing expected below is 1 on
    // each axis.
    images[0]->setSpacing({0.3, 0.3, 4});
    const ImagePtr volume = ImageTools::stackImages(images);
    EXPECT_EQ(volume->getDimensions(), Vector3<int>(2, 2, 3));
    EXPECT_EQ(volume->getSpacing(), Vector3<double>(1, 1, 1));
    EXPECT_EQ(valuesOf<unsigned short>(*volume),
              (std::vector<unsigned short>{0, 0, 100, 65535, 1, 1, 101, 65535, 2, 2, 102, 65535}));

    const std::vector<ImagePtr> colour = {Image::create(ImageBase::RGB24, Vector3<int>(2, 2, 1))};
    // Only the start of the message is compared, because a source position follows it.
    EXPECT_THAT(krv::test::messageOf<krv::WatchdogException>([&] { ImageTools::stackImages(colour); }),
                ::testing::StartsWith("KRV_MONO_IMAGE_SWITCH called with unsupported pixel type. in "));
}

TEST(ImageToolsCropping, StackingRefusesImagesThatDoNotMatchTheFirst)
{
    const ImagePtr first = Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 1));
    // In order: no images at all, another height, another depth, another pixel type, a first image
    // that is itself two slices deep, and a null pointer.
    const std::vector<std::vector<ImagePtr>> cases = {
        {},
        {first, Image::create(ImageBase::UInt8, Vector3<int>(4, 3, 1))},
        {first, Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 2))},
        {first, Image::create(ImageBase::Int16, Vector3<int>(4, 4, 1))},
        {Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 2))},
        {first, ImagePtr()},
    };
    // The index is printed because the image pointers would not tell which case failed.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_THROW(ImageTools::stackImages(cases[i]), krv::InvalidArgument) << "case " << i;
}

TEST(ImageToolsCropping, SplittingDropsTheMiddleColumnOfAnOddWidth)
{
    ImagePtr left;
    ImagePtr right;
    // Each half is 5 / 2 = 2 columns wide. The right half starts directly after the left one, at
    // column 2, so the value 5 in the last column appears in neither.
    ImageTools::splitHorizontally(row({1, 2, 3, 4, 5}), left, right);
    EXPECT_EQ(valuesOf<unsigned char>(*left), (U8{1, 2}));
    EXPECT_EQ(valuesOf<unsigned char>(*right), (U8{3, 4}));

    const ImagePtr volume = makeImageOf<float>(ImageBase::Float, {4, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    // The pointers from the first call are passed in again and must come back with the new size
    // and type. The cut is made in each row of each slice, so 1 2 | 3 4 is followed by 5 6 | 7 8.
    ImageTools::splitHorizontally(volume, left, right);
    EXPECT_EQ(left->getDimensions(), Vector3<int>(2, 1, 2));
    EXPECT_EQ(valuesOf<float>(*left), (std::vector<float>{1, 2, 5, 6}));
    EXPECT_EQ(valuesOf<float>(*right), (std::vector<float>{3, 4, 7, 8}));
}

TEST(ImageToolsCropping, CombiningSetsImagesSideBySide)
{
    const ImagePtr left = makeImageOf<unsigned char>(ImageBase::UInt8, {2, 3, 1}, {1, 2, 3, 4, 5, 6});
    const ImagePtr right = makeImageOf<unsigned char>(ImageBase::UInt8, {3, 2, 1}, {7, 8, 9, 10, 11, 12});
    // The widths add up to 2 + 3 = 5 and the larger height of 3 is used. The right image has no
    // third row, so the last output row is 5, 6 and three zeros.
    const ImagePtr both = ImageTools::combineHorizontally(left, right);
    EXPECT_EQ(both->getDimensions(), Vector3<int>(5, 3, 1));
    EXPECT_EQ(valuesOf<unsigned char>(*both), (U8{1, 2, 7, 8, 9, 3, 4, 10, 11, 12, 5, 6, 0, 0, 0}));

    // Images of different pixel types cannot be combined.
    EXPECT_THROW(ImageTools::combineHorizontally(left, Image::create(ImageBase::RGBA32, Vector3<int>(3, 2, 1))),
                 krv::InvalidArgument);
}
