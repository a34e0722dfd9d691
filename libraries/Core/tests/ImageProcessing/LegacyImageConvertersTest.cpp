/*
 * Checks the conversion between krv::Image and CaImage in both directions. Images with a known
 * byte pattern and an uneven placement go through makeCaImage and come back through makeImage, and
 * bytes, geometry and pixel type are compared after each step. The two directions refuse
 * differently: makeCaImage throws, while makeImage returns an empty pointer.
 */
#include "Base/Exception.h"
#include "ImageLib/ImageConverters.h"
#include "ImageProcessing/CaImage.h"

#include <gtest/gtest.h>

#include <cstring>

using krv::Image;
using krv::ImageBase;
using krv::ImageConverters;
using krv::ImagePtr;
using krv::Vector3;

namespace {

// Builds a 3 x 2 x 2 image whose placement shows mix-ups: the spacing and origin differ along each
// axis, and the orientation is a cyclic permutation that differs from its own transpose.
ImagePtr placedImage(ImageBase::PixelTypeId type)
{
    ImagePtr image = Image::create(type, Vector3<int>(3, 2, 2), Vector3<double>(0.5, 0.25, 2));
    auto* bytes = static_cast<unsigned char*>(image->getData());
    for (int i = 0; i < image->getSizeInBytes(); ++i)
        bytes[i] = static_cast<unsigned char>(7 * i + 1);
    image->setOrigin(Vector3d(1, -2, 3));
    image->setOrientation(Matrix3x3(0, 0, 1, 1, 0, 0, 0, 1, 0));
    return image;
}

} // namespace

TEST(LegacyImageConverters, ImagesTravelBothWaysWithTheirBytesAndGeometry)
{
    struct Case
    {
        ImageBase::PixelTypeId id;
        CaPixelTraits::PixelDataType pixelType;
        CaImage::ImageType imageType;
    };
    // UInt8, RGB24 and RGBA32 share the same channel type, so only the image type tells them apart
    // on the way back.
    const Case cases[] = {
        {ImageBase::UInt8, CaPixelTraits::PIXEL_UCHAR, CaImage::SCALAR},
        {ImageBase::Float, CaPixelTraits::PIXEL_FLOAT, CaImage::SCALAR},
        {ImageBase::Double, CaPixelTraits::PIXEL_DOUBLE, CaImage::SCALAR},
        {ImageBase::RGB24, CaPixelTraits::PIXEL_UCHAR, CaImage::RGB},
        {ImageBase::RGBA32, CaPixelTraits::PIXEL_UCHAR, CaImage::RGBA},
        {ImageBase::UInt16, CaPixelTraits::PIXEL_USHORT, CaImage::SCALAR},
    };
    for (const Case& c : cases) {
        const ImagePtr image = placedImage(c.id);
        auto legacy = ImageConverters::makeCaImage(image);
        ASSERT_TRUE(legacy) << c.id;
        EXPECT_EQ(legacy->getPixelDataType(), c.pixelType) << c.id;
        EXPECT_EQ(legacy->getImageType(), c.imageType) << c.id;
        EXPECT_EQ(legacy->getDimensions(), TVector3d<int>(3, 2, 2));
        EXPECT_EQ(legacy->getSpacing(), TVector3d<double>(0.5, 0.25, 2));
        EXPECT_EQ(legacy->getOrigin(), image->getOrigin());
        EXPECT_EQ(legacy->getOrientation(), image->getOrientation());
        // This has to stop the test on a mismatch, since memcmp below reads that many bytes from
        // both buffers.
        ASSERT_EQ(legacy->getDataSize(), image->getSizeInBytes()) << c.id;
        // Bytes are compared and not numbers, as the pattern need not form ordinary floating-point
        // values.
        EXPECT_EQ(
            std::memcmp(legacy->getData(), image->getData(), std::size_t(image->getSizeInBytes())),
            0);

        // The raw pointer is only lent: legacy remains the owner of the converted image.
        const ImagePtr back = ImageConverters::makeImage(legacy.get());
        ASSERT_TRUE(back) << c.id;
        EXPECT_EQ(back->getPixelTypeId(), c.id);
        EXPECT_EQ(back->getDimensions(), image->getDimensions());
        EXPECT_EQ(back->getSpacing(), image->getSpacing());
        EXPECT_EQ(back->getOrigin(), image->getOrigin());
        EXPECT_EQ(back->getOrientation(), image->getOrientation());
        // The GUID is not carried along, so the result counts as a new image even though its
        // content is equal.
        EXPECT_NE(back->getGUID(), image->getGUID());
        EXPECT_EQ(
            std::memcmp(back->getData(), image->getData(), std::size_t(image->getSizeInBytes())),
            0);
    }
}

TEST(LegacyImageConverters, ColourChannelsKeepTheirOrder)
{
    ImagePtr image
        = Image::create(ImageBase::RGB24, Vector3<int>(2, 2, 1), Vector3<double>(1, 1, 1));
    auto* bytes = static_cast<unsigned char*>(image->getData());
    // Only the first pixel is set and read. Its three values differ, so an exchange of the first
    // and last channel would show up.
    bytes[0] = 10;
    bytes[1] = 20;
    bytes[2] = 30;
    const auto legacy = ImageConverters::makeCaImage(image);
    EXPECT_EQ(legacy->getNumberOfChannels(), 3);
    const auto* values = static_cast<const unsigned char*>(legacy->getData());
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 20);
    EXPECT_EQ(values[2], 30);
}

TEST(LegacyImageConverters, TypesWithoutCounterpartAreRefused)
{
    for (ImageBase::PixelTypeId id :
         {ImageBase::Int16, ImageBase::Int32, ImageBase::RGB16, ImageBase::RGB32}) {
        try {
            ImageConverters::makeCaImage(placedImage(id));
            // Reached only when the conversion did not throw. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << id;
        } catch (krv::Exception& e) {
            EXPECT_STREQ(e.what(), "Unsupported Conversion from krvImage to CaImage!");
        }
    }
    struct Case
    {
        CaPixelTraits::PixelDataType pixelType;
        CaImage::ImageType imageType;
    };
    // Neither half of the pair decides alone: PIXEL_USHORT passes as SCALAR but not as RGB, and
    // PIXEL_UCHAR passes as RGB but not as THREE_CHANNEL.
    const Case refused[] = {{CaPixelTraits::PIXEL_INT, CaImage::SCALAR},
                            {CaPixelTraits::PIXEL_CHAR, CaImage::SCALAR},
                            {CaPixelTraits::PIXEL_LONG, CaImage::SCALAR},
                            {CaPixelTraits::PIXEL_USHORT, CaImage::RGB},
                            {CaPixelTraits::PIXEL_UCHAR, CaImage::THREE_CHANNEL}};
    for (const Case& c : refused) {
        auto image = CaImage::create(c.pixelType, c.imageType, TVector3d<int>(2, 2, 1),
                                     TVector3d<double>(1, 1, 1));
        EXPECT_FALSE(ImageConverters::makeImage(image.get())) << c.pixelType << " " << c.imageType;
        // The refusal must come from the type alone, without pixel data being brought into being
        // for an image that cannot be converted.
        EXPECT_FALSE(image->hasData());
    }
    // Short images leave as Int16 and cannot come back.
    auto shorts = CaImage::create(CaPixelTraits::PIXEL_SHORT, CaImage::SCALAR,
                                  TVector3d<int>(2, 1, 1), TVector3d<double>(1, 1, 1));
    const ImagePtr int16 = ImageConverters::makeImage(shorts.get());
    ASSERT_TRUE(int16);
    EXPECT_EQ(int16->getPixelTypeId(), ImageBase::Int16);
    // The types accepted by the two directions are therefore not the same set, and code that
    // converts there and back has to expect this exception for short images.
    EXPECT_THROW(ImageConverters::makeCaImage(int16), krv::RuntimeException);

    // A null image is a caller's error in this direction and has its own exception type, whereas
    // makeImage answers null just as it answers an unsupported type.
    EXPECT_THROW(ImageConverters::makeCaImage(nullptr), krv::InvalidArgument);
    EXPECT_FALSE(ImageConverters::makeImage(static_cast<CaImage*>(nullptr)));
}
