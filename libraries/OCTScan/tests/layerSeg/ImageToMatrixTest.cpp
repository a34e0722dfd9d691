/*
 * Checks that imageToMatrix copies the single slice of a 16-bit image into a matrix of its own,
 * with image rows as matrix rows, and that it refuses a null image, 8-bit pixels and an image
 * without a slice, each with its own message.
 */
#include "layerSeg/ImageToMatrix.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using krv::Image;
using krv::ImageBase;
using krv::Vector3;

namespace {

const std::string kPrefix = "OCTScan/src/layerSeg/ImageToMatrix.cpp::krv::oct::imageToMatrix: ";

} // namespace

TEST(ImageToMatrix, CopiesTheRowsOfA16BitSlice)
{
    const krv::ImagePtr image = Image::create(ImageBase::UInt16, Vector3<int>(3, 2, 1));
    auto* pixels = static_cast<std::uint16_t*>(image->getData());
    // Pixel i holds 1000 * i + 7, so a value tells its place: matrix(1, 0) is pixel 3 of the
    // 3-wide image, 3007. Values above 255 would also show a copy that kept just one byte.
    for (int i = 0; i < 6; ++i)
        pixels[i] = static_cast<std::uint16_t>(1000 * i + 7);

    const krv::DynamicMatrix<unsigned short> matrix = krv::oct::imageToMatrix(image);
    ASSERT_EQ(matrix.rows(), 2u);
    ASSERT_EQ(matrix.columns(), 3u);
    EXPECT_EQ(matrix(0, 0), 7);
    EXPECT_EQ(matrix(0, 2), 2007);
    EXPECT_EQ(matrix(1, 0), 3007);
    EXPECT_EQ(matrix(1, 2), 5007);
    // A copy: later changes of the image do not reach the matrix.
    pixels[0] = 1;
    EXPECT_EQ(matrix(0, 0), 7);
}

TEST(ImageToMatrix, RefusesImagesThatHoldNo16BitSlice)
{
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([] { krv::oct::imageToMatrix(krv::ImagePtr()); }),
              kPrefix + "Image is null.");
    const krv::ImagePtr bytes = Image::create(ImageBase::UInt8, Vector3<int>(4, 4, 1));
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { krv::oct::imageToMatrix(bytes); }),
              kPrefix + "Image pixels are not 16-bit unsigned.");
    const krv::ImagePtr noSlice = Image::create(ImageBase::UInt16, Vector3<int>(4, 4, 0));
    EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] { krv::oct::imageToMatrix(noSlice); }),
              kPrefix + "Image holds no complete slice.");
}
