/*
 * Tests how splitComponents takes a colour image apart into one UInt8 image per component, keyed
 * by component. The helpers move raw bytes in and out, so the tables below spell out the memory
 * layout of the pixel types. One test covers the layouts with a single pixel, one covers pixel
 * order and geometry over two slices, and the last covers types that are refused.
 */
#include "ImageLib/ImageTools.h"

#include "ImageLib/Image.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include "Matrix3x3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::types::Component;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes must fill the image's buffer exactly, padding included: a single RGB16 pixel takes
// four bytes here, a single RGB24 pixel three. The expectation reports a mismatch but does not
// stop the copy.
ImagePtr imageOf(ImageBase::PixelTypeId type, const krv::Vector3<int>& dimensions, const Bytes& bytes)
{
    ImagePtr image = Image::create(type, dimensions);
    EXPECT_EQ(static_cast<std::size_t>(image->getSizeInBytes()), bytes.size());
    std::memcpy(image->getData(), bytes.data(), bytes.size());
    return image;
}

Bytes pixelsOf(const ImagePtr& image)
{
    const auto* data = static_cast<const std::uint8_t*>(image->getData());
    return Bytes(data, data + image->getSizeInBytes());
}

} // namespace

TEST(SplitComponents, EachColourTypeGivesItsComponentsAsBytes)
{
    // The length of expected also sets how many parts must come back: three, or four with alpha.
    struct Case
    {
        ImageBase::PixelTypeId type;
        Bytes pixel;
        std::vector<int> expected; // red, green, blue, then alpha if any
    };
    // The fourth byte, 99, is dropped for RGB32 and BGR32 but becomes alpha for RGBA32 and BGRA32.
    // For the 16-bit types, bytes 0x21 0x08 form the word 0x0821, whose low five, middle six and
    // high five bits are each 1. RGB16 has red in the low bits, BGR16 has blue there.
    const std::vector<Case> cases = {
        {ImageBase::RGB24, {10, 20, 30}, {10, 20, 30}},
        {ImageBase::RGB32, {10, 20, 30, 99}, {10, 20, 30}},
        {ImageBase::RGBA32, {10, 20, 30, 99}, {10, 20, 30, 99}},
        {ImageBase::BGR24, {30, 20, 10}, {10, 20, 30}},
        {ImageBase::BGR32, {30, 20, 10, 99}, {10, 20, 30}},
        {ImageBase::BGRA32, {30, 20, 10, 99}, {10, 20, 30, 99}},
        {ImageBase::ARGB32, {99, 10, 20, 30}, {10, 20, 30, 99}},
        // 16-bit types: a little-endian word with 5-6-5 fields, unscaled.
        {ImageBase::RGB16, {0xFF, 0xFF, 0, 0}, {31, 63, 31}},
        {ImageBase::RGB16, {0x21, 0x08, 0, 0}, {1, 1, 1}},
        {ImageBase::RGB16, {0x1F, 0x00, 0, 0}, {31, 0, 0}},
        {ImageBase::BGR16, {0x1F, 0x00, 0, 0}, {0, 0, 31}},
        {ImageBase::BGR16, {0x00, 0xF8, 0, 0}, {31, 0, 0}},
        {ImageBase::BGR16, {0xE0, 0x07, 0, 0}, {0, 63, 0}},
    };
    // Positions match those in Case::expected, so a type without alpha simply uses the first
    // three.
    const std::vector<Component> order = {krv::types::RED, krv::types::GREEN, krv::types::BLUE,
                                          krv::types::ALPHA};
    for (const Case& c : cases) {
        // All rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", expecting " << c.expected[0]);
        const ImagePtr source = imageOf(c.type, {1, 1, 1}, c.pixel);
        const krv::ComponentImages parts = krv::ImageTools::splitComponents(source);
        ASSERT_EQ(parts.size(), int(c.expected.size()));
        // Ordered by component, whatever the byte order of the type.
        QList<Component> keys;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            keys << order[i];
        EXPECT_EQ(parts.keys(), keys);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // The assertion after this lookup ends the test on a null image, before it is
            // dereferenced.
            const ImagePtr part = parts.value(order[i]);
            ASSERT_TRUE(part);
            EXPECT_EQ(part->getPixelTypeId(), ImageBase::UInt8);
            EXPECT_EQ(pixelsOf(part), Bytes{std::uint8_t(c.expected[i])}) << i;
        }
        EXPECT_EQ(pixelsOf(source), c.pixel);
    }
}

TEST(SplitComponents, EveryPixelOfEverySliceWithTheSourcesPlaceInSpace)
{
    // Two pixels in one row, on two slices: the first six bytes are slice 0, the last six slice 1.
    // Red is therefore bytes 0, 3, 6 and 9, which are 10, 40, 1 and 4.
    const ImagePtr source = imageOf(ImageBase::RGB24, {2, 1, 2},
                                    {10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6});
    // Unequal spacings, a non-zero origin and a rotation make a lost or swapped value show up in
    // the parts.
    source->setSpacing({0.5, 0.25, 3});
    source->setOrigin(Vector3d(1, -2, 3));
    const Matrix3x3 turned = Matrix3x3::makeRotationZ(0.3);
    source->setOrientation(turned);

    const krv::ComponentImages parts = krv::ImageTools::splitComponents(source);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(pixelsOf(parts[krv::types::RED]), (Bytes{10, 40, 1, 4}));
    EXPECT_EQ(pixelsOf(parts[krv::types::GREEN]), (Bytes{20, 50, 2, 5}));
    EXPECT_EQ(pixelsOf(parts[krv::types::BLUE]), (Bytes{30, 60, 3, 6}));
    // The list grows with each part, so a part may share its GUID neither with the source nor with
    // an earlier part.
    QStringList guids = {source->getGUID()};
    for (const ImagePtr& part : parts) {
        EXPECT_EQ(part->getDimensions(), source->getDimensions());
        EXPECT_EQ(part->getSpacing(), source->getSpacing());
        EXPECT_EQ(part->getOrigin(), source->getOrigin());
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_EQ(part->getOrientation()[row][column], turned[row][column]);
        EXPECT_FALSE(guids.contains(part->getGUID()));
        guids << part->getGUID();
    }
}

TEST(SplitComponents, TypesWithoutColourComponentsAreRefused)
{
    // Besides single-channel types this includes YUV-style ones, which hold colour but no red,
    // green and blue to hand out.
    for (const auto type : {ImageBase::UInt8, ImageBase::Float, ImageBase::UInt16,
                            ImageBase::YUV444, ImageBase::CbYCrY, ImageBase::PbYYPrYY}) {
        SCOPED_TRACE(type);
        const ImagePtr source = Image::create(type, {4, 2, 1});
        const std::string message = krv::test::messageOf<krv::WatchdogException>(
            [&] { krv::ImageTools::splitComponents(source); });
        // regex_match needs the whole message to fit. The directory is fixed, while the path
        // before it, the file name and the line number may vary, so edits to the library do not
        // break the test.
        EXPECT_TRUE(std::regex_match(
            message, std::regex("KRV_RGB_IMAGE_SWITCH called with unsupported pixel type\\. in "
                                "(.*/)?libraries/Core/src/ImageLib/[A-Za-z]+\\.cpp at line [0-9]+")))
            << message;
    }
}
