/*
 * Checks how packed YUV images are decoded to grey, float and RGB pixels, and how conversions to
 * unreachable targets fail. A table of byte offsets drives the tests: helpers build packed images
 * from it, with chosen lumas or seeded random bytes, and the tests convert them and read the
 * pixels back. Expected colours come from floating-point equations kept apart from the decoders,
 * so a mistake in the library's group layout is not repeated here. Some tests call a decoder
 * directly on a target filled beforehand, since only that shows which bytes it leaves alone.
 */
#include "PixelValues.h"

#include "ImageLib/CompressedImageT.h"
#include "ImageLib/Image.h"
#include "ImageLib/ImageT.h"
#include "ImageLib/krvPixelTraits.h"
#include "ImageLib/krvYUVDecoders.h"

#include "Base/Exception.h"

#include "ExceptionText.h"
#include "StdoutCapture.h"

#include "Matrix3x3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;

namespace {

using Id = ImageBase::PixelTypeId;
using Bytes = std::vector<std::uint8_t>;

// Where the bytes of one group lie, read from the format tables rather than
// from the library's group structures: luma offsets in pixel order and, per
// pixel, the offsets of the chroma pair that serves it.
struct Format
{
    Id id;
    int pixelsPerGroup;
    int bytesPerGroup;
    // The three lists each need pixelsPerGroup entries, because one index i selects the same pixel
    // in all of them.
    std::vector<int> luma;
    std::vector<int> cb;
    std::vector<int> cr;
    // Picks the black level in referenceRGB: 16 when true, 0 when false. Only YUYV depends on the
    // false value there, since PbYYPrYY returns before the flag is read.
    bool studio;
};

// Chroma offsets repeat for pixels that share a sample. In Y41P, pixel 5 has its luma at byte 9
// and takes Cb from byte 4 and Cr from byte 6.
const std::vector<Format> formats = {
    {ImageBase::CbYCrY, 2, 4, {1, 3}, {0, 0}, {2, 2}, true},
    {ImageBase::YCbYCr, 2, 4, {0, 2}, {1, 1}, {3, 3}, true},
    {ImageBase::CbYYCrYY, 4, 6, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}, true},
    {ImageBase::Y41P, 8, 12, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4},
     {2, 2, 2, 2, 6, 6, 6, 6}, true},
    {ImageBase::YUYV, 2, 4, {0, 2}, {1, 1}, {3, 3}, false},
    {ImageBase::PbYYPrYY, 4, 6, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}, false},
};

// The id must be in the table, because the search result is dereferenced directly.
const Format& formatOf(Id id)
{
    return *std::find_if(formats.begin(), formats.end(), [&](const Format& f) { return f.id == id; });
}

// A packed image of `pixels` x 1 x 1 whose every group has the same lumas
// and neutral chroma.
ImagePtr packedWithLuma(const Format& f, int pixels, const std::vector<int>& lumas)
{
    ImagePtr image = Image::create(f.id, {pixels, 1, 1});
    auto* bytes = static_cast<std::uint8_t*>(image->getData());
    // Counted from the byte size, so pixels after the last whole group are skipped: three CbYCrY
    // pixels own 4 bytes, which is one group.
    const int groups = image->getSizeInBytes() / f.bytesPerGroup;
    for (int g = 0; g < groups; ++g) {
        std::uint8_t* group = bytes + g * f.bytesPerGroup;
        for (int i = 0; i < f.pixelsPerGroup; ++i) {
            // The index counts pixels across groups and wraps around, so lumas must not be empty.
            // With {16, 235, 0, 255} and two pixels per group, group 0 gets 16 and 235 and group 1
            // gets 0 and 255.
            group[f.luma[i]] = static_cast<std::uint8_t>(lumas[(g * f.pixelsPerGroup + i) % lumas.size()]);
            // 128 is the zero point of chroma, as d and e in referenceRGB show. Pixels that share
            // a sample write the same byte again with the same value.
            group[f.cb[i]] = 128;
            group[f.cr[i]] = 128;
        }
    }
    return image;
}

ImagePtr randomPacked(const Format& f, const krv::Vector3<int>& dimensions, unsigned seed)
{
    ImagePtr image = Image::create(f.id, dimensions);
    // The standard fixes the output of mt19937 for a given seed, so a failing image can be rebuilt
    // from its seed on any platform.
    std::mt19937 random(seed);
    auto* bytes = static_cast<std::uint8_t*>(image->getData());
    for (int i = 0; i < image->getSizeInBytes(); ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
    return image;
}

// Clamps before rounding, so lround only sees 0 to 255: -18.6 becomes 0, 254.9 becomes 255 and
// 296.8 becomes 255.
int roundedByte(double value)
{
    return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, value))));
}

// The textbook equations in floating point: ITU-R BT.601 studio range for
// the studio formats, JPEG full range for PbYYPrYY.
std::vector<int> referenceRGB(const Format& f, int y, int cb, int cr)
{
    const double d = cb - 128;
    const double e = cr - 128;
    if (f.id == ImageBase::PbYYPrYY)
        return {roundedByte(y + 1.402 * e), roundedByte(y - 0.344136 * d - 0.714136 * e),
                roundedByte(y + 1.772 * d)};
    // Studio luma 235 gives 1.164 * 219 = 254.9 and rounds to 255, while luma 0 gives -18.6 and is
    // clamped to 0. YUYV subtracts nothing, so its luma 128 gives 149.
    const double c = 1.164 * (y - (f.studio ? 16 : 0));
    return {roundedByte(c + 1.596 * e), roundedByte(c - 0.391 * d - 0.813 * e),
            roundedByte(c + 2.017 * d)};
}

std::vector<double> rgbAt(const Image& image, int index)
{
    return krv::test::getPixel(image, index);
}

std::string nameOf(Id id)
{
    // The switch turns the run-time id into a tag whose nested type is the pixel type, which lets
    // the generic lambda read the static name from PixelTraits.
    return KRV_IMAGE_SWITCH(id, [](auto tag) {
        return std::string(krv::PixelTraits<typename decltype(tag)::type>::name);
    });
}

} // namespace

TEST(YUVDecoding, ClampTableAndGroupCounts)
{
    const auto& table = krv::yuvClampTable;
    ASSERT_EQ(table.size(), 939u);
    for (int i = 0; i < 939; ++i) {
        // Entry i holds the clamped value of i - 368, so the table covers -368 to 570. Index 369
        // is the first to give 1, and 623 the first to give 255.
        const int expected = i <= 368 ? 0 : i >= 623 ? 255 : i - 368;
        ASSERT_EQ(table[i], expected) << i;
    }
    // Groups are counted over the whole volume and rounded down: 5 * 3 * 2 = 30 pixels make 7
    // groups of 4. They are not counted per row, or a 4 x 4 image would have no group of 8 at all.
    EXPECT_EQ(krv::getNumberOfGroups<2>({3, 1, 1}), 1);
    EXPECT_EQ(krv::getNumberOfGroups<2>({1, 1, 1}), 0);
    EXPECT_EQ(krv::getNumberOfGroups<4>({5, 3, 2}), 7);
    EXPECT_EQ(krv::getNumberOfGroups<8>({4, 4, 1}), 2);
    EXPECT_EQ(krv::getNumberOfGroups<8>({0, 4, 1}), 0);
}

TEST(YUVDecoding, StudioBlackAndWhiteToRGBAndGrey)
{
    for (const Format& f : formats) {
        if (!f.studio)
            continue;
        SCOPED_TRACE(f.id);
        // Formats with two pixels per group need two groups to see all four lumas. 0 and 255 lie
        // outside the studio range and must clamp to the same black and white as 16 and 235.
        const ImagePtr packed = packedWithLuma(f, 2 * f.pixelsPerGroup, {16, 235, 0, 255});
        const ImagePtr rgb = packed->convertTo(ImageBase::RGB24);
        const ImagePtr grey = packed->convertTo(ImageBase::UInt8);
        const std::vector<int> expected = {0, 255, 0, 255};
        for (int i = 0; i < 2 * f.pixelsPerGroup; ++i) {
            const double v = expected[i % 4];
            EXPECT_EQ(rgbAt(*rgb, i), (std::vector<double>{v, v, v})) << i;
            EXPECT_EQ(krv::test::getPixel(*grey, i), std::vector<double>{v}) << i;
        }
    }
}

TEST(YUVDecoding, StudioLumaToGreyStretchesAndClamps)
{
    const Format& f = formatOf(ImageBase::CbYCrY);
    // Luma 100 expects 84 * 255 / 219 = 97.8, cut to 97. The entries 15 and 236 sit just outside
    // the studio range and pin the clamping at both ends.
    struct Case
    {
        int luma;
        double grey;
    };
    // ((Y - 16) * 255) / 219, truncated toward zero.
    const std::vector<Case> cases = {{0, 0}, {15, 0}, {16, 0}, {17, 1}, {100, 97},
                                     {128, 130}, {234, 253}, {235, 255}, {236, 255}, {255, 255}};
    std::vector<int> lumas;
    for (const Case& c : cases)
        lumas.push_back(c.luma);
    // The ten cases fill five CbYCrY groups exactly. With an odd number the last luma would belong
    // to no group and would not be decoded.
    const ImagePtr grey =
        packedWithLuma(f, int(lumas.size()), lumas)->convertTo(ImageBase::UInt8);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(krv::test::getPixel(*grey, int(i)), std::vector<double>{cases[i].grey})
            << cases[i].luma;
}

TEST(YUVDecoding, LumaToFloatInSinglePrecision)
{
    // The reciprocal has to be rounded to float first, because the exact comparisons depend on it:
    // 219 * k219 is 0.99999994f, while dividing 219 by 219 would give 1.
    const float k219 = 1.0f / 219.0f;
    for (const Id id : {ImageBase::CbYCrY, ImageBase::YCbYCr, ImageBase::Y41P}) {
        SCOPED_TRACE(id);
        // Eight pixels give Y41P one full group. Float results are not clamped: luma 0 gives -16 /
        // 219 and luma 255 gives 239 / 219.
        const ImagePtr unit =
            packedWithLuma(formatOf(id), 8, {16, 17, 235, 0, 255, 16, 16, 16})->convertTo(ImageBase::Float);
        const auto* v = static_cast<const float*>(unit->getData());
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_EQ(v[1], k219);
        EXPECT_EQ(v[2], 0.99999994f);
        EXPECT_EQ(v[3], -0.07305936f);
        EXPECT_EQ(v[4], 1.0913242f);
    }
    // YUYV has no offset here and is scaled by 1 / 255, so luma 0 maps to 0 and luma 255 to 1.
    const ImagePtr yuyv =
        packedWithLuma(formatOf(ImageBase::YUYV), 4, {0, 1, 128, 255})->convertTo(ImageBase::Float);
    const auto* v = static_cast<const float*>(yuyv->getData());
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 1.0f / 255.0f);
    EXPECT_EQ(v[2], 128.0f * (1.0f / 255.0f));
    EXPECT_EQ(v[3], 1.0f);
}

TEST(YUVDecoding, YUYVTakesLumaWithoutOffset)
{
    const ImagePtr packed = packedWithLuma(formatOf(ImageBase::YUYV), 6, {0, 128, 218, 219, 7, 255});
    const ImagePtr grey = packed->convertTo(ImageBase::UInt8);
    const ImagePtr rgb = packed->convertTo(ImageBase::RGB24);
    // Grey takes the luma as it is, but RGB still applies the factor 1.164: 7 gives 8.1 and thus
    // 8, 128 gives 149, 218 gives 253.8 and thus 254, and 255 is clamped.
    const std::vector<double> greys = {0, 128, 218, 219, 7, 255};
    const std::vector<double> rgbs = {0, 149, 254, 255, 8, 255};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(krv::test::getPixel(*grey, i), std::vector<double>{greys[i]}) << i;
        EXPECT_EQ(rgbAt(*rgb, i), (std::vector<double>{rgbs[i], rgbs[i], rgbs[i]})) << i;
    }
}

TEST(YUVDecoding, FullRangeNeutralChromaKeepsLumaAndBGR32KeepsItsFourthByte)
{
    const Format& f = formatOf(ImageBase::PbYYPrYY);
    const ImagePtr packed = packedWithLuma(f, 8, {0, 1, 77, 128, 200, 254, 255, 9});
    const ImagePtr rgb = packed->convertTo(ImageBase::RGB24);
    const ImagePtr bgr = packed->convertTo(ImageBase::BGR32);
    // With neutral chroma the full-range equations reduce to the luma itself, so the expected
    // channels are the input values without any stretch.
    const std::vector<double> lumas = {0, 1, 77, 128, 200, 254, 255, 9};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rgbAt(*rgb, i), (std::vector<double>{lumas[i], lumas[i], lumas[i]})) << i;
        EXPECT_EQ(rgbAt(*bgr, i), (std::vector<double>{lumas[i], lumas[i], lumas[i]})) << i;
    }

    // Straight into a BGR32 image: bytes 0 to 2 are B, G, R; byte 3 is left.
    const ImagePtr coloured = randomPacked(f, {8, 1, 1}, 5);
    const ImagePtr target = Image::create(ImageBase::BGR32, {8, 1, 1});
    // The fill makes an untouched fourth byte recognisable. convertTo creates its own target, so
    // only a direct call on a prepared image can show this.
    std::memset(target->getData(), 0x5A, target->getSizeInBytes());
    krv::decodeToBGR32(static_cast<const krv::CompressedImageT<krv::types::PbYYPrYY>&>(*coloured),
                       static_cast<krv::ImageT<krv::types::BGR32>&>(*target));
    const ImagePtr viaRGB = coloured->convertTo(ImageBase::RGB24);
    const auto* bytes = static_cast<const std::uint8_t*>(target->getData());
    for (int i = 0; i < 8; ++i) {
        // Random chroma gives the channels different values, so swapped red and blue would show
        // here, unlike with the grey pixels above.
        EXPECT_EQ(rgbAt(*target, i), rgbAt(*viaRGB, i)) << i;
        EXPECT_EQ(bytes[4 * i + 3], 0x5A) << i;
    }
}

TEST(YUVDecoding, Y41PFillsAllPixelsOfBothGroupsWithTheirOwnChroma)
{
    const Format& f = formatOf(ImageBase::Y41P);
    std::vector<int> lumas;
    // The lumas run from 16 to 211 in steps of 13 and are all different, so a value taken from the
    // wrong position or the wrong group is noticed.
    for (int i = 0; i < 16; ++i)
        lumas.push_back(16 + 13 * i);
    const ImagePtr packed = packedWithLuma(f, 16, lumas);
    const ImagePtr grey = packed->convertTo(ImageBase::UInt8);
    const ImagePtr unit = packed->convertTo(ImageBase::Float);
    for (int i = 0; i < 16; ++i) {
        // Luma minus 16 is 13 * i, so pixel 15 expects 195 * 255 / 219 = 227 in integer division.
        EXPECT_EQ(krv::test::getPixel(*grey, i), std::vector<double>{double((13 * i * 255) / 219)}) << i;
        EXPECT_EQ(static_cast<const float*>(unit->getData())[i],
                  static_cast<float>(13 * i) * (1.0f / 219.0f)) << i;
    }

    // Cb0/Cr0 colour pixels 0 to 3 and Cb4/Cr4 pixels 4 to 7 of each group.
    auto* bytes = static_cast<std::uint8_t*>(packed->getData());
    // This edits the packed bytes in place, after grey and unit have been made and checked. Cr 240
    // adds 1.596 * 112 = 179 to red and Cb 40 takes 2.017 * 88 = 177 from blue, so red stays above
    // blue even after clamping. The second half has the two values swapped.
    for (int g = 0; g < 2; ++g) {
        bytes[12 * g + 0] = 40;  // Cb0
        bytes[12 * g + 2] = 240; // Cr0
        bytes[12 * g + 4] = 240; // Cb4
        bytes[12 * g + 6] = 40;  // Cr4
    }
    const ImagePtr rgb = packed->convertTo(ImageBase::RGB24);
    for (int i = 0; i < 16; ++i) {
        const bool firstHalf = i % 8 < 4;
        const std::vector<double> pixel = rgbAt(*rgb, i);
        SCOPED_TRACE(i);
        // Red-leaning chroma in the first half of a group, blue-leaning in the second.
        EXPECT_EQ(pixel[0] > pixel[2], firstHalf);
    }
}

TEST(YUVDecoding, AgreesWithTheTextbookEquations)
{
    for (const Format& f : formats) {
        SCOPED_TRACE(f.id);
        // Rows of 48 pixels divide evenly by the group sizes 2, 4 and 8, so no pixel is left over.
        // The id in the seed gives each format its own bytes.
        const ImagePtr packed = randomPacked(f, {8 * 6, 5, 2}, 17 + f.id);
        const ImagePtr rgb = packed->convertTo(ImageBase::RGB24);
        const auto* bytes = static_cast<const std::uint8_t*>(packed->getData());
        const int groups = packed->getSizeInBytes() / f.bytesPerGroup;
        int worst = 0;
        for (int g = 0; g < groups; ++g) {
            const std::uint8_t* group = bytes + g * f.bytesPerGroup;
            for (int i = 0; i < f.pixelsPerGroup; ++i) {
                const std::vector<int> expected =
                    referenceRGB(f, group[f.luma[i]], group[f.cb[i]], group[f.cr[i]]);
                // Groups follow one another through rows and slices, so pixel i of group g has
                // this linear index.
                const std::vector<double> actual = rgbAt(*rgb, g * f.pixelsPerGroup + i);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(actual[c]) - expected[c]));
            }
        }
        // The reference rounds only once, at the end, so a decoder may differ by up to two steps
        // per channel. Keeping the worst difference gives one result per format instead of one
        // failure per pixel.
        EXPECT_LE(worst, 2);
    }
}

TEST(YUVDecoding, PixelsBeyondTheLastGroupAreNotWritten)
{
    // 3 x 1 x 1 CbYCrY: one group, the third pixel has no bytes.
    const ImagePtr packed = packedWithLuma(formatOf(ImageBase::CbYCrY), 3, {235});
    const ImagePtr rgb = packed->convertTo(ImageBase::RGB24);
    // The single luma is repeated, so both pixels of the group are 235 and decode to white.
    EXPECT_EQ(rgbAt(*rgb, 1), (std::vector<double>{255, 255, 255}));
    EXPECT_EQ(rgbAt(*rgb, 2), (std::vector<double>{0, 0, 0}));
    // Through RGB24: the black of the temporary's uncovered pixel.
    const ImagePtr bgr = packed->convertTo(ImageBase::BGR24);
    EXPECT_EQ(rgbAt(*bgr, 2), (std::vector<double>{0, 0, 0}));
    // A direct decoder leaves what the target held.
    const ImagePtr grey = Image::create(ImageBase::UInt8, {3, 1, 1});
    // 77 is neither black nor the decoded 255, so a skipped pixel can be told from a written one.
    std::memset(grey->getData(), 77, 3);
    krv::decodeLumaToUInt8(static_cast<const krv::CompressedImageT<krv::types::CbYCrY>&>(*packed),
                           static_cast<krv::ImageT<krv::types::UInt8>&>(*grey));
    EXPECT_EQ(krv::test::getPixel(*grey, 1), std::vector<double>{255});
    EXPECT_EQ(krv::test::getPixel(*grey, 2), std::vector<double>{77});

    // Fewer pixels than one group: nothing to decode.
    const ImagePtr lone = Image::create(ImageBase::Y41P, {7, 1, 1});
    // 7 / 8 gives zero groups, so the image has seven pixels but no bytes. Conversion must still
    // deliver an image in which pixel 6 can be read.
    EXPECT_EQ(lone->getSizeInBytes(), 0);
    EXPECT_EQ(rgbAt(*lone->convertTo(ImageBase::RGB24), 6), (std::vector<double>{0, 0, 0}));
}

TEST(YUVDecoding, EveryUncompressedTargetIsReachedOrFailsAsRGB24Would)
{
    const std::vector<Id> reached = {ImageBase::UInt8,  ImageBase::Int16,  ImageBase::UInt16,
                                     ImageBase::Int32,  ImageBase::Float,  ImageBase::Double,
                                     ImageBase::RGB24,  ImageBase::RGB32,  ImageBase::RGBA32,
                                     ImageBase::BGR24,  ImageBase::BGR32};
    // These fail in the step after decoding, which is why the printed text below names RGB24 as
    // the source and not the packed format.
    const std::vector<Id> failing = {ImageBase::RGB16, ImageBase::BGR16, ImageBase::BGRA32,
                                     ImageBase::ARGB32, ImageBase::YUV444};
    const Matrix3x3 turned = Matrix3x3::makeRotationZ(0.4);
    for (const Format& f : formats) {
        SCOPED_TRACE(f.id);
        const ImagePtr packed = randomPacked(f, {8, 3, 2}, 99 + f.id);
        // None of the geometry is left at a plain value, so a conversion that drops the spacing,
        // origin or orientation is noticed.
        packed->setSpacing({0.5, 2, 3});
        packed->setOrigin(Vector3d(4, -5, 6));
        packed->setOrientation(turned);
        // Kept to show at the end of the loop that neither the successful nor the failing
        // conversions changed the source bytes.
        const std::vector<std::uint8_t> before(
            static_cast<const std::uint8_t*>(packed->getData()),
            static_cast<const std::uint8_t*>(packed->getData()) + packed->getSizeInBytes());
        const ImagePtr rgb = packed->convertTo(ImageBase::RGB24);

        for (const Id target : reached) {
            SCOPED_TRACE(target);
            const ImagePtr result = packed->convertTo(target);
            ASSERT_EQ(result->getPixelTypeId(), target);
            EXPECT_EQ(result->getDimensions(), packed->getDimensions());
            EXPECT_EQ(result->getSpacing(), packed->getSpacing());
            EXPECT_EQ(result->getOrigin(), packed->getOrigin());
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    EXPECT_EQ(result->getOrientation()[row][column], turned[row][column]);
            EXPECT_NE(result->getGUID(), packed->getGUID());

            // The direct decoders and the uncompressed conversion of the
            // decoded colours agree up to the direct decoders' own scaling.
            const bool directLuma = (target == ImageBase::UInt8 || target == ImageBase::Float)
                                    && f.id != ImageBase::PbYYPrYY
                                    && !(target == ImageBase::Float && f.id == ImageBase::CbYYCrYY);
            // Direct luma results are scaled differently from grey computed out of colours, so
            // they cannot be compared with rgb; the tests above pin their values. RGB24 is the
            // reference itself. PbYYPrYY, and CbYYCrYY to Float, stay in the comparison because
            // they go through the decoded colours.
            if (directLuma || target == ImageBase::RGB24)
                continue;
            const ImagePtr expected = rgb->convertTo(target);
            for (int i = 0; i < result->getNumberOfPixels(); ++i)
                ASSERT_EQ(krv::test::getPixel(*result, i), krv::test::getPixel(*expected, i)) << i;
        }

        for (const Id target : failing) {
            SCOPED_TRACE(target);
            std::string message;
            // The two captures are nested so that the printed line and the exception text come
            // from the same conversion.
            const std::string printed = krv::test::stdoutOf([&] {
                message = krv::test::messageOf<krv::WatchdogException>(
                    [&] { packed->convertTo(target); });
            });
            EXPECT_EQ(printed.substr(0, printed.find('\n')),
                      "unsupported conversion from krv::types::RGB24 to " + nameOf(target));
            // rfind with position 0 tests for a prefix, which leaves the rest of the assertion
            // text open.
            EXPECT_EQ(message.rfind("Assertion false failed in ", 0), 0u) << message;
            // Without pixels there is nothing to convert and nothing fails.
            const ImagePtr empty = Image::create(f.id, {0, 3, 1});
            EXPECT_EQ(krv::test::stdoutOf([&] {
                          EXPECT_EQ(empty->convertTo(target)->getPixelTypeId(), target);
                      }),
                      "");
        }
        EXPECT_TRUE(std::equal(before.begin(), before.end(),
                               static_cast<const std::uint8_t*>(packed->getData())));
    }
}

TEST(YUVDecoding, OwnTypeCopiesAndOtherPackedTypesFailWithTheSwitchText)
{
    for (const Format& f : formats) {
        SCOPED_TRACE(f.id);
        const ImagePtr packed = randomPacked(f, {8, 2, 1}, 3);
        const ImagePtr same = packed->convertTo(f.id);
        ASSERT_EQ(same->getSizeInBytes(), packed->getSizeInBytes());
        EXPECT_EQ(std::memcmp(same->getData(), packed->getData(), packed->getSizeInBytes()), 0);
        EXPECT_NE(same->getGUID(), packed->getGUID());
        // No packed format converts to another, so all 30 ordered pairs must throw. regex_match
        // has to cover the whole message, so extra text before or after it would fail too.
        for (const Format& other : formats) {
            if (other.id == f.id)
                continue;
            const std::string message =
                krv::test::messageOf<krv::WatchdogException>([&] { packed->convertTo(other.id); });
            // The path is relative to the source tree; builds through a
            // compiler cache may prefix it.
            EXPECT_TRUE(std::regex_match(
                message, std::regex("KRV_IMAGE_SWITCH called with unsupported pixel type\\. in "
                                    "(.*/)?libraries/Core/src/ImageLib/Image\\.cpp at line [0-9]+")))
                << message;
        }
    }
}
