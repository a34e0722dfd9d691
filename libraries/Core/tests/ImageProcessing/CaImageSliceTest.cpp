/*
 * Checks how CaImageSlice keeps its pixel buffer and geometry. A shared helper builds one filled
 * slice of known values, and the tests read it back directly, through copies and through
 * assignments. Byte size follows from dimensions and encoding, while validity follows the presence
 * of pixel data. The buffer is handed over as a raw array, so ownership is the rule most of these
 * checks depend on.
 */
#include "ImageProcessing/CaImageSlice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The numbers fit together: 3 x 2 pixels of two bytes need the 12 bytes filled below with 1 to 12.
// The vectors are deliberately not of unit length, and the normal is zero.
CaImageSlice filledSlice()
{
    CaImageSlice slice;
    slice.setRowVector(Vector3d(3, 0, 4));
    slice.setColumnVector(Vector3d(0, 2, 0));
    slice.setNormalVector(Vector3d(0, 0, 0));
    slice.setOrigin(Vector3d(1, 2, 3));
    slice.setSpacing(Vector2d(0.5, 0.25));
    slice.setSliceThickness(2.0);
    slice.setDimensions(TVector2d<int>(3, 2));
    slice.setGantryTilt(7.5);
    slice.setPixelEncoding(CaPixelTraits::PIXEL_USHORT);
    auto* bytes = new unsigned char[12];
    for (int i = 0; i < 12; ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    // The slice takes over the array, so nothing here may delete it afterwards.
    slice.setData(bytes);
    return slice;
}

} // namespace

TEST(CaImageSlice, DepthAndSizeFollowTheEncoding)
{
    const CaImageSlice empty;
    EXPECT_EQ(empty.pixelEncoding(), CaPixelTraits::PIXEL_UNDEFINED);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_FALSE(empty.isValid());

    struct Case
    {
        CaPixelTraits::PixelDataType encoding;
        int depth;
    };
    // Depth 0 marks encodings without a byte size here, which makes size() zero despite the
    // dimensions. PIXEL_SHORT gives 512 * 256 * 2 = 262144.
    const Case cases[] = {{CaPixelTraits::PIXEL_CHAR, 1},  {CaPixelTraits::PIXEL_UCHAR, 1},
                          {CaPixelTraits::PIXEL_SHORT, 2}, {CaPixelTraits::PIXEL_USHORT, 2},
                          {CaPixelTraits::PIXEL_INT, 4},   {CaPixelTraits::PIXEL_ULONG, 4},
                          {CaPixelTraits::PIXEL_FLOAT, 0}, {CaPixelTraits::PIXEL_DOUBLE, 0},
                          {CaPixelTraits::PIXEL_BIT, 0},   {CaPixelTraits::PIXEL_UNDEFINED, 0}};
    CaImageSlice slice;
    slice.setDimensions(TVector2d<int>(512, 256));
    for (const Case& c : cases) {
        slice.setPixelEncoding(c.encoding);
        EXPECT_EQ(slice.depth(), c.depth) << c.encoding;
        EXPECT_EQ(slice.size(), 512 * 256 * c.depth) << c.encoding;
    }
}

TEST(CaImageSlice, DirectionsAreStoredAtUnitLength)
{
    const CaImageSlice slice = filledSlice();
    // (3, 0, 4) has length 5, hence 3/5 and 4/5. The zero normal has no direction and must stay
    // zero instead of being divided by its length.
    EXPECT_EQ(slice.rowVector(), Vector3d(0.6, 0, 0.8));
    EXPECT_EQ(slice.columnVector(), Vector3d(0, 1, 0));
    EXPECT_EQ(slice.normalVector(), Vector3d(0, 0, 0));
}

TEST(CaImageSlice, CopiesOwnTheirPixels)
{
    CaImageSlice source = filledSlice();
    CaImageSlice copy(source);
    ASSERT_NE(copy.data(), source.data());
    EXPECT_EQ(std::memcmp(copy.data(), source.data(), 12), 0);
    copy.data()[0] = 200;
    EXPECT_EQ(source.data()[0], 1);
    EXPECT_EQ(copy.rowVector(), source.rowVector());
    EXPECT_EQ(copy.gantryTilt(), 7.5);

    // Unlike the copy constructor, construction from a pointer leaves the row and column vectors
    // at zero, although the other geometry and the pixels are copied.
    CaImageSlice fromPointer(&source);
    EXPECT_EQ(fromPointer.rowVector(), Vector3d(0, 0, 0));
    EXPECT_EQ(fromPointer.columnVector(), Vector3d(0, 0, 0));
    EXPECT_EQ(fromPointer.origin(), source.origin());
    EXPECT_EQ(fromPointer.spacing().y(), 0.25);
    EXPECT_EQ(fromPointer.sliceThickness(), 2.0);
    EXPECT_EQ(fromPointer.dimensions(), TVector2d<int>(3, 2));
    EXPECT_EQ(fromPointer.pixelEncoding(), CaPixelTraits::PIXEL_USHORT);
    EXPECT_EQ(std::memcmp(fromPointer.data(), source.data(), 12), 0);

    CaImageSlice assigned;
    // The target starts with a smaller buffer of 4 bytes, so assignment has to replace it rather
    // than copy 12 bytes into it. Self-assignment must not lose the pixels.
    assigned.setData(new unsigned char[4]);
    assigned = source;
    assigned = assigned;
    EXPECT_EQ(std::memcmp(assigned.data(), source.data(), 12), 0);
    assigned = CaImageSlice();
    EXPECT_FALSE(assigned.isValid());
}

TEST(CaImageSlice, SetDataReplacesAndReleasesTheBuffer)
{
    CaImageSlice slice = filledSlice();
    slice.setData(new unsigned char[12]());
    EXPECT_TRUE(slice.isValid());
    slice.setData(nullptr);
    EXPECT_FALSE(slice.isValid());
}
