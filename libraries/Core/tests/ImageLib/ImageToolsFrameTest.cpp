/*
 * Checks how ImageTools relates voxel indices to world positions, and how it copies, compares and
 * generates image data. The coordinate tests set spacing, origin and orientation on small images
 * and convert in one or both directions, where world to index needs the orientation inverted and
 * index to world does not. The copy and compare tests treat images as plain byte ranges whose
 * length is set by the first image. The random image test depends on the shared generator state,
 * so it seeds the generator again before each sequence it compares.
 */
#include "ImageToolsTestSupport.h"

#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include "Matrix3x3.h"
#include "NumericUtils.h"
#include "Vector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::ImageTools;
using krv::Vector3;
using krv::test::bytesOf;

namespace {

// Leaves the pixels as create made them, since the coordinate tests that use this helper look only
// at the geometry.
ImagePtr imageWith(const Vector3<int>& dimensions, const Vector3<double>& spacing,
                   const Vector3d& origin = Vector3d(0, 0, 0))
{
    ImagePtr image = Image::create(ImageBase::UInt8, dimensions, spacing);
    image->setOrigin(origin);
    return image;
}

} // namespace

TEST(ImageToolsFrame, IndexInsideCountsFromZeroToBelowTheDimensions)
{
    const ImagePtr one = imageWith({1, 1, 1}, {1, 1, 1});
    const ImagePtr box = imageWith({4, 3, 2}, {1, 1, 1});
    EXPECT_TRUE(ImageTools::isIndexInside(one, {0, 0, 0}));
    // The last valid index is one less than the size on each axis, here (3, 2, 1) for 4 x 3 x 2.
    EXPECT_TRUE(ImageTools::isIndexInside(box, {3, 2, 1}));
    // Each index leaves the box along a single axis, so the other two axes cannot hide a wrong
    // bound.
    for (const Vector3<int>& outside : {Vector3<int>(-1, 0, 0), Vector3<int>(4, 0, 0),
                                        Vector3<int>(0, 3, 0), Vector3<int>(0, 0, 2),
                                        Vector3<int>(0, 0, -1)})
        EXPECT_FALSE(ImageTools::isIndexInside(box, outside)) << outside.x << outside.y << outside.z;
}

TEST(ImageToolsFrame, WorldPositionIsInsideWhenItsNearestVoxelIs)
{
    struct Case
    {
        int width;
        Vector3<double> spacing;
        Vector3d origin;
        float x;
        bool inside;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The index is (x - origin) / spacing. It must not be negative, and after rounding with halves
    // to even it must be below the width. For example, 10.9 gives 0.9 / 0.5 = 1.8, rounded to 2
    // and inside width 3, while 9.9 gives -0.2 and is outside.
    const Case cases[] = {
        {3, {1, 1, 1}, {0, 0, 0}, 2.5f, true},    // whole index 2 (halves to even)
        {4, {1, 1, 1}, {0, 0, 0}, 3.5f, false},   // whole index 4
        {4, {1, 1, 1}, {0, 0, 0}, 3.4f, true},
        {4, {1, 1, 1}, {0, 0, 0}, -0.2f, false},  // below zero, though it rounds to 0
        {3, {0.5, 0.5, 2}, {10, 0, 0}, 10.9f, true},
        {3, {0.5, 0.5, 2}, {10, 0, 0}, 9.9f, false},
        {4, {1, 1, 1}, {0, 0, 0}, nan, false},
        {4, {0, 1, 1}, {0, 0, 0}, 1.0f, false},   // spacing 0: no finite index
    };
    for (const Case& c : cases) {
        const ImagePtr image = imageWith({c.width, 1, 1}, c.spacing, c.origin);
        // Position 0 on y and z hits the only voxel there, so x alone decides the result.
        EXPECT_EQ(ImageTools::isInside(image, Vector3<float>(c.x, 0, 0)), c.inside)
            << "x " << c.x << " width " << c.width;
    }
}

TEST(ImageToolsFrame, IndexAndWorldCoordinatesConvertBothWays)
{
    const ImagePtr image = imageWith({20, 30, 40}, {0.3, 0.7, 1.9}, Vector3d(-4, 12.5, 3));
    // A rotation about a skew axis mixes all three coordinates, so swapped axes or a transposed
    // matrix would break the round trip.
    image->setOrientation(Matrix3x3::makeRotation(Vector3d(1, 2, 3), 0.7));
    // The last index lies outside the 20 x 30 x 40 image: the conversions neither clamp nor reject
    // it.
    for (const Vector3<int>& index : {Vector3<int>(0, 0, 0), Vector3<int>(19, 29, 39),
                                      Vector3<int>(7, 3, 21), Vector3<int>(-5, 40, 2)}) {
        const Vector3<float> world = ImageTools::transformToRealCoordinates(index, image);
        // The world position is held in float and is slightly off; rounding to the nearest index
        // absorbs that error.
        EXPECT_EQ(ImageTools::transformToIndexedCoordinates(world, image), index);
    }
    // Continuous positions of voxel centres and halves between them.
    const ImagePtr plain = imageWith({4, 4, 4}, {2, 2, 2}, Vector3d(1, 0, 0));
    // Index times spacing plus origin: x is 0.5 * 2 + 1 = 2, y is 1 * 2 = 2 and z is 2 * 2 = 4.
    EXPECT_EQ(ImageTools::transformToRealCoordinates(Vector3<float>(0.5f, 1, 2), plain),
              Vector3<float>(2, 2, 4));
    // The origin is subtracted before dividing, so x is (4 - 1) / 2 = 1.5. Rounding halves to even
    // explains why 1.5 and 2.5 both give 2.
    EXPECT_EQ(ImageTools::transformToIndexedCoordinates(Vector3<float>(4, 5, 1), plain),
              Vector3<int>(2, 2, 0));   // 1.5 -> 2, 2.5 -> 2, 0.5 -> 0
}

TEST(ImageToolsFrame, SingularOrientationFailsOnlyWhereItMustBeInverted)
{
    const ImagePtr image = imageWith({4, 4, 4}, {1, 1, 1}, Vector3d(5, 6, 7));
    // Scaling by 0 gives the zero matrix, which has no inverse.
    image->setOrientation(Matrix3x3() * 0.0);
    EXPECT_THROW(ImageTools::isInside(image, {1, 1, 1}), krv::RuntimeException);
    EXPECT_THROW(ImageTools::transformToIndexedCoordinates({1, 1, 1}, image), krv::RuntimeException);
    // This direction only multiplies by the matrix, so the index contributes nothing and the
    // origin alone remains.
    EXPECT_EQ(ImageTools::transformToRealCoordinates(Vector3<int>(3, 2, 1), image),
              Vector3<float>(5, 6, 7));
}

TEST(ImageToolsFrame, CopyAndCompareWorkOnRawBytes)
{
    // 0x3f800000 is the bit pattern of 1.0f. The pattern of -2 reads as NaN in float, which is not
    // equal to itself, so only a comparison of bytes can find the two images equal.
    const ImagePtr ints = krv::test::makeImageOf<int>(ImageBase::Int32, {3, 1, 1}, {1, -2, 0x3f800000});
    const ImagePtr floats = Image::create(ImageBase::Float, Vector3<int>(3, 1, 1));
    // The types differ but both images hold 12 bytes, and no value is converted.
    ImageTools::copy(ints, floats);
    EXPECT_EQ(bytesOf(*floats), bytesOf(*ints));
    EXPECT_EQ(krv::test::valuesOf<float>(*floats)[2], 1.0f);
    EXPECT_TRUE(ImageTools::isEqual(ints, floats));

    // A larger second image is compared over the first one's bytes only.
    const ImagePtr larger = Image::create(ImageBase::UInt8, Vector3<int>(20, 1, 1));
    krv::test::fillBytes(*larger, 3);
    const ImagePtr prefix = Image::create(ImageBase::UInt8, Vector3<int>(12, 1, 1));
    std::memcpy(prefix->getData(), larger->getData(), 12);
    EXPECT_TRUE(ImageTools::isEqual(prefix, larger));
    // Byte 11 is the last one inside the compared range, so flipping one bit shows that the
    // comparison reaches the end.
    static_cast<unsigned char*>(larger->getData())[11] ^= 1;
    EXPECT_FALSE(ImageTools::isEqual(prefix, larger));

    // With no bytes to compare, the images count as equal despite different types and dimensions.
    const ImagePtr empty = Image::create(ImageBase::Double, Vector3<int>(0, 3, 1));
    EXPECT_TRUE(ImageTools::isEqual(empty, Image::create(ImageBase::UInt8, Vector3<int>(0, 0, 0))));
}

TEST(ImageToolsFrame, SmallerSecondImageIsRefusedInsteadOfOverrun)
{
    // This image needs 8 * 8 * 2 = 128 bytes, while the smaller one below has 8 * 7 * 2 = 112.
    const ImagePtr big = Image::create(ImageBase::UInt16, Vector3<int>(8, 8, 1));
    krv::test::fillBytes(*big, 1);
    const ImagePtr small = Image::create(ImageBase::UInt16, Vector3<int>(8, 7, 1));
    krv::test::fillBytes(*small, 9);
    // The snapshot shows that the size is checked before anything is written, as a refused copy
    // must leave the target untouched.
    const std::vector<unsigned char> before = bytesOf(*small);
    EXPECT_THROW(ImageTools::copy(big, small), krv::InvalidArgument);
    EXPECT_EQ(bytesOf(*small), before);
    // The order of arguments matters: a larger second image is accepted, a smaller one is refused.
    EXPECT_THROW(ImageTools::isEqual(big, small), krv::InvalidArgument);
    EXPECT_THROW(ImageTools::copy(big, ImagePtr()), krv::InvalidArgument);
}

TEST(ImageToolsFrame, RandomTestImagesFollowTheSeed)
{
    krv::srandom(42);
    const ImagePtr first = ImageTools::createRandomTestImage({5, 4, 3}, {0.5, 1, 2});
    // Seeding again restarts the sequence, so both images draw the same numbers. The spacing
    // differs between them but has no effect on the bytes.
    krv::srandom(42);
    const ImagePtr second = ImageTools::createRandomTestImage(5, 4, 3);
    EXPECT_EQ(first->getPixelTypeId(), ImageBase::RGB24);
    EXPECT_EQ(first->getSpacing(), Vector3<double>(0.5, 1, 2));
    EXPECT_EQ(second->getSpacing(), Vector3<double>(1, 1, 1));
    EXPECT_EQ(bytesOf(*first), bytesOf(*second));

    krv::srandom(7);
    // The first byte of an image is the low 8 bits of the first number drawn. Drawing it here uses
    // that number up, so the generator is seeded again before the images are made.
    const int expected = krv::random() & 0xFF;
    krv::srandom(7);
    // Created between seeding and the one-pixel image on purpose: if it drew a number, that image
    // would start with the second one.
    const ImagePtr empty = ImageTools::createRandomTestImage(0, 4, 4);
    EXPECT_EQ(empty->getDimensions(), Vector3<int>(0, 4, 4));
    const ImagePtr one = ImageTools::createRandomTestImage(1, 1, 1);
    EXPECT_EQ(bytesOf(*one)[0], expected);   // the empty image drew nothing
}
