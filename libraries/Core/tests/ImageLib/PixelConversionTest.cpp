/*
 * Runs Image::convertTo over tables of pixel types and compares values, printed text and
 * exceptions with what the tables state. One table holds edge values with their results, another
 * tells for each pair of the sixteen uncompressed types whether it converts. Pixels go in and out
 * through setPixel and getPixel, which list channels in a fixed order, so the same numbers serve
 * types that differ only in byte order. The last test calls convertPixels directly, because it has
 * to fill the target memory before the conversion.
 */
#include "PixelValues.h"

#include "ImageLib/Image.h"
#include "ImageLib/ImageT.h"
#include "ImageLib/krvPixelConversions.h"
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include "ExceptionText.h"
#include "StdoutCapture.h"

#include "Matrix3x3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;

namespace {

using Id = ImageBase::PixelTypeId;

// The sixteen uncompressed types in the order of the rows and columns of
// the support table below.
const std::vector<Id> uncompressed = {
    ImageBase::UInt8,  ImageBase::Int16,  ImageBase::UInt16, ImageBase::Int32,
    ImageBase::Float,  ImageBase::Double, ImageBase::RGB16,  ImageBase::RGB24,
    ImageBase::RGB32,  ImageBase::RGBA32, ImageBase::BGR16,  ImageBase::BGR24,
    ImageBase::BGR32,  ImageBase::BGRA32, ImageBase::ARGB32, ImageBase::YUV444,
};

// The switch turns the run-time id into a type whose traits hold the name. It throws for
// compressed ids, so only uncompressed types may be passed. The expected console text of
// unsupported pairs is built from these names too.
std::string nameOf(Id id)
{
    return KRV_IMAGE_SWITCH(id, [](auto tag) {
        return std::string(krv::PixelTraits<typename decltype(tag)::type>::name);
    });
}

// One pixel before and after a conversion. The lists hold doubles because a double represents
// every 32-bit integer and every float exactly, so the table itself adds no rounding.
struct Case
{
    Id from;
    // The number of entries must fit the type: one for a scalar, three or four for colour. RGB16
    // and BGR16 take raw field values, up to 31 for R and B and 63 for G. They are not stretched
    // to 8 bits: {31, 63, 31} has the luminance 9.3 + 37.17 + 3.41 = 49.88, hence the expected 49.
    std::vector<double> source;
    Id to;
    // Derived by hand from the arithmetic of the pair. Float -0.1 to UInt8 is -25.5, rounded to
    // the even -26 and wrapped to 230, while Double -0.1 is truncated to -25 and wrapped to 231.
    // Integer luminance of {1, 2, 3} is 30 + 118 + 33 = 181.
    std::vector<double> expected;
    // Zero asks for exact equality. A case sets a tolerance only where the expected decimal number
    // is not the exact result, such as 0.3 for a float luminance.
    double tolerance = 0.0;
};

// Channels are listed R, G, B (A) for every colour type, Cb, Y, Cr for YUV444.
const std::vector<Case> cases = {
    // The value as it is.
    {ImageBase::UInt8, {255}, ImageBase::UInt16, {255}},
    {ImageBase::UInt8, {255}, ImageBase::Double, {255}},
    {ImageBase::Int16, {-32768}, ImageBase::Float, {-32768}},
    {ImageBase::Int16, {32767}, ImageBase::Float, {32767}},
    {ImageBase::UInt16, {65535}, ImageBase::Int32, {65535}},
    {ImageBase::UInt16, {65535}, ImageBase::Float, {65535}},
    {ImageBase::UInt16, {65535}, ImageBase::Double, {65535}},
    {ImageBase::Int32, {-2147483648.0}, ImageBase::Double, {-2147483648.0}},
    {ImageBase::Int32, {2147483647}, ImageBase::Double, {2147483647}},
    {ImageBase::Float, {double(0.1f)}, ImageBase::Double, {double(0.1f)}},
    // Nearest single-precision value, halves to even.
    {ImageBase::Int32, {16777217}, ImageBase::Float, {16777216}},
    {ImageBase::Int32, {16777219}, ImageBase::Float, {16777220}},
    {ImageBase::Int32, {2147483647}, ImageBase::Float, {2147483648.0}},
    {ImageBase::Double, {0.1}, ImageBase::Float, {double(0.1f)}},
    // Low bits.
    {ImageBase::UInt16, {300}, ImageBase::UInt8, {44}},
    {ImageBase::UInt16, {65535}, ImageBase::UInt8, {255}},
    {ImageBase::Int32, {70000}, ImageBase::UInt16, {4464}},
    {ImageBase::Int32, {-1}, ImageBase::UInt16, {65535}},
    // 8 bits to the unit range: 255 is 1.0 for Float but stays 255 for Double.
    {ImageBase::UInt8, {255}, ImageBase::Float, {1.0}},
    {ImageBase::UInt8, {0}, ImageBase::Float, {0.0}},
    {ImageBase::UInt8, {51}, ImageBase::Float, {double(0.2f)}},
    // Unit range to 8 bits: Float rounds (halves to even), Double truncates; both wrap.
    {ImageBase::Float, {0.5}, ImageBase::UInt8, {128}},
    {ImageBase::Float, {1.0}, ImageBase::UInt8, {255}},
    {ImageBase::Float, {1.5}, ImageBase::UInt8, {126}},
    {ImageBase::Float, {double(-0.1f)}, ImageBase::UInt8, {230}},
    {ImageBase::Float, {2.0}, ImageBase::UInt8, {254}},
    {ImageBase::Double, {0.5}, ImageBase::UInt8, {127}},
    {ImageBase::Double, {1.0}, ImageBase::UInt8, {255}},
    {ImageBase::Double, {1.5}, ImageBase::UInt8, {126}},
    {ImageBase::Double, {-0.1}, ImageBase::UInt8, {231}},
    // Not scaled.
    {ImageBase::Float, {2.5}, ImageBase::UInt16, {2}},
    {ImageBase::Float, {3.5}, ImageBase::UInt16, {4}},
    {ImageBase::Float, {65536}, ImageBase::UInt16, {0}},
    {ImageBase::Float, {-1}, ImageBase::UInt16, {65535}},
    {ImageBase::Double, {65535.9}, ImageBase::UInt16, {65535}},
    {ImageBase::Double, {65536}, ImageBase::UInt16, {0}},
    {ImageBase::Double, {-1.5}, ImageBase::UInt16, {65535}},
    {ImageBase::Double, {-2.9}, ImageBase::Int32, {-2}},
    {ImageBase::Double, {2147483647.9}, ImageBase::Int32, {2147483647}},
    {ImageBase::Double, {2147483648.0}, ImageBase::Int32, {-2147483648.0}},
    // One value in all channels.
    {ImageBase::UInt8, {7}, ImageBase::RGB24, {7, 7, 7}},
    {ImageBase::UInt16, {300}, ImageBase::RGB24, {44, 44, 44}},
    {ImageBase::UInt16, {300}, ImageBase::RGB32, {44, 44, 44}},
    {ImageBase::UInt16, {511}, ImageBase::BGR32, {255, 255, 255}},
    {ImageBase::Float, {0.5}, ImageBase::RGB24, {127, 127, 127}},
    {ImageBase::Float, {1.5}, ImageBase::RGB24, {126, 126, 126}},
    {ImageBase::Float, {double(-0.1f)}, ImageBase::BGR32, {231, 231, 231}},
    {ImageBase::Double, {0.5}, ImageBase::RGB24, {127, 127, 127}},
    {ImageBase::Double, {2.0}, ImageBase::RGB24, {254, 254, 254}},
    // Luminance, truncated.
    {ImageBase::RGB24, {1, 1, 1}, ImageBase::UInt8, {0}},
    {ImageBase::RGB24, {2, 2, 2}, ImageBase::UInt8, {1}},
    {ImageBase::RGB24, {128, 128, 128}, ImageBase::UInt8, {127}},
    {ImageBase::RGB24, {255, 255, 255}, ImageBase::UInt8, {255}},
    {ImageBase::RGB24, {255, 0, 0}, ImageBase::UInt8, {76}},
    {ImageBase::RGB24, {0, 255, 0}, ImageBase::UInt8, {150}},
    {ImageBase::RGB24, {0, 0, 255}, ImageBase::UInt8, {28}},
    {ImageBase::BGR24, {255, 0, 0}, ImageBase::UInt8, {76}},
    {ImageBase::BGR24, {0, 0, 255}, ImageBase::UInt8, {28}},
    {ImageBase::RGB32, {0, 255, 0}, ImageBase::UInt8, {150}},
    {ImageBase::BGR32, {0, 0, 255}, ImageBase::UInt8, {28}},
    {ImageBase::RGB32, {255, 255, 255}, ImageBase::UInt16, {255}},
    {ImageBase::RGB16, {31, 63, 31}, ImageBase::UInt8, {49}},
    {ImageBase::RGB16, {31, 0, 0}, ImageBase::UInt8, {9}},
    // Luminance weighted by alpha.
    {ImageBase::RGBA32, {255, 255, 255, 128}, ImageBase::UInt8, {128}},
    {ImageBase::RGBA32, {200, 100, 50, 0}, ImageBase::UInt8, {0}},
    {ImageBase::RGBA32, {255, 0, 0, 255}, ImageBase::UInt8, {76}},
    // Luminance in the unit range; alpha plays no part.
    {ImageBase::BGR24, {255, 255, 255}, ImageBase::Float, {1.0}},
    {ImageBase::RGB32, {255, 0, 0}, ImageBase::Float, {0.3}, 1e-7},
    {ImageBase::BGR32, {0, 0, 255}, ImageBase::Float, {0.11}, 1e-7},
    {ImageBase::RGBA32, {255, 255, 255, 0}, ImageBase::Float, {1.0}},
    {ImageBase::RGB16, {31, 63, 31}, ImageBase::Float, {0.1956}, 1e-4},
    // Integer luminance 30 R + 59 G + 11 B.
    {ImageBase::RGB24, {255, 255, 255}, ImageBase::Int16, {25500}},
    {ImageBase::RGB24, {1, 2, 3}, ImageBase::Int16, {181}},
    {ImageBase::RGB24, {255, 255, 255}, ImageBase::UInt16, {25500}},
    {ImageBase::RGB24, {255, 255, 255}, ImageBase::Int32, {25500}},
    {ImageBase::RGB24, {255, 255, 255}, ImageBase::Float, {1.0}},
    {ImageBase::RGB24, {255, 255, 255}, ImageBase::Double, {0.999999999885}, 1e-15},
    {ImageBase::RGB24, {0, 0, 0}, ImageBase::Double, {0}},
    // Bytes moved.
    {ImageBase::RGB24, {1, 2, 3}, ImageBase::BGR24, {1, 2, 3}},
    {ImageBase::BGR24, {1, 2, 3}, ImageBase::RGB24, {1, 2, 3}},
    {ImageBase::RGB24, {1, 2, 3}, ImageBase::RGB32, {1, 2, 3}},
    {ImageBase::RGB24, {1, 2, 3}, ImageBase::RGBA32, {1, 2, 3, 255}},
    {ImageBase::RGB24, {1, 2, 3}, ImageBase::BGR32, {1, 2, 3}},
    {ImageBase::BGR24, {1, 2, 3}, ImageBase::BGR32, {1, 2, 3}},
    {ImageBase::BGR32, {1, 2, 3}, ImageBase::RGB32, {1, 2, 3}},
    {ImageBase::RGB32, {1, 2, 3}, ImageBase::RGB24, {1, 2, 3}},
    {ImageBase::RGBA32, {1, 2, 3, 4}, ImageBase::RGB24, {1, 2, 3}},
    {ImageBase::RGB32, {1, 2, 3}, ImageBase::BGR32, {1, 2, 3}},
    {ImageBase::RGBA32, {1, 2, 3, 4}, ImageBase::BGR32, {1, 2, 3}},
    {ImageBase::RGBA32, {1, 2, 3, 4}, ImageBase::BGRA32, {1, 2, 3, 4}},
    {ImageBase::RGBA32, {1, 2, 3, 4}, ImageBase::ARGB32, {1, 2, 3, 4}},
    {ImageBase::ARGB32, {1, 2, 3, 4}, ImageBase::BGRA32, {1, 2, 3, 4}},
    {ImageBase::RGB16, {31, 1, 2}, ImageBase::BGR16, {31, 1, 2}},
    {ImageBase::RGB16, {3, 62, 30}, ImageBase::BGR16, {3, 62, 30}},
    // YCbCr without a black offset, clamped.
    {ImageBase::YUV444, {128, 16, 128}, ImageBase::RGB24, {19, 19, 19}},
    {ImageBase::YUV444, {128, 255, 128}, ImageBase::RGB24, {255, 255, 255}},
    {ImageBase::YUV444, {128, 128, 255}, ImageBase::RGB24, {255, 46, 149}},
    {ImageBase::YUV444, {255, 0, 255}, ImageBase::RGB24, {203, 0, 255}},
    {ImageBase::YUV444, {0, 100, 0}, ImageBase::RGB24, {0, 255, 0}},
    {ImageBase::YUV444, {100, 60, 100}, ImageBase::RGB24, {25, 104, 13}},
};

std::string describe(const Case& c)
{
    // std::to_string prints six decimals, so 0.1 as float and as double look alike here; the type
    // names tell such cases apart.
    std::string text = nameOf(c.from) + " (";
    for (const double v : c.source)
        text += std::to_string(v) + " ";
    return text + ") to " + nameOf(c.to);
}

} // namespace

// Grouping the cases by pair puts different values next to each other in one image. A conversion
// that read or wrote the wrong neighbour would therefore show up, which images of a single pixel
// could not reveal.
TEST(PixelConversion, SupportedPairsFollowTheirArithmeticOnEdgeValues)
{
    // All cases of one pair go through one image, pixel i to pixel i.
    std::map<std::pair<Id, Id>, std::vector<const Case*>> pairs;
    // The map keeps pointers into the table. They stay valid because the table is a constant with
    // static lifetime and never grows.
    for (const Case& c : cases)
        pairs[{c.from, c.to}].push_back(&c);

    for (const auto& [pair, group] : pairs) {
        // At least 1, since a group comes into being only when its first case is added.
        const int count = static_cast<int>(group.size());
        const ImagePtr source = Image::create(pair.first, {count, 1, 1});
        for (int i = 0; i < count; ++i)
            krv::test::setPixel(*source, i, group[i]->source);

        const ImagePtr target = source->convertTo(pair.second);
        // Has to hold before the values are read: getPixel picks the channel layout from the
        // image's own type, so a wrong type would make the comparisons below meaningless.
        ASSERT_EQ(target->getPixelTypeId(), pair.second);
        for (int i = 0; i < count; ++i) {
            const Case& c = *group[i];
            SCOPED_TRACE(describe(c));
            const std::vector<double> got = krv::test::getPixel(*target, i);
            // Stops the test on a length mismatch, because the loop indexes both lists with the
            // same k.
            ASSERT_EQ(got.size(), c.expected.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                // Exact comparison is deliberate for rounding cases: Int32 16777217 must become
                // the float 16777216, and a tolerance of 1 would also accept a wrong neighbour.
                if (c.tolerance == 0.0)
                    EXPECT_EQ(got[k], c.expected[k]) << "channel " << k;
                else
                    EXPECT_NEAR(got[k], c.expected[k], c.tolerance) << "channel " << k;
            }
        }
    }
}

// Tries all 256 ordered pairs. The table is not symmetric: RGB16 converts to BGR16, but BGR16
// converts to nothing except itself. Whoever adds or removes a conversion has to change the
// character in the row of the source and the column of the target.
TEST(PixelConversion, ExactlyTheTablesPairsConvertAndTheOthersFailOnTheirFirstPixel)
{
    // '=' same type (a copy), '.' converts, 'x' unsupported.
    const std::vector<std::string> table = {
        // to: U8 I16 U16 I32 F D RGB16 RGB24 RGB32 RGBA32 BGR16 BGR24 BGR32 BGRA32 ARGB32 YUV444
        "=x.x..x.xxxxxxxx", // UInt8
        "x=xx.xxxxxxxxxxx", // Int16
        ".x=...x..xxx.xxx", // UInt16
        "xx.=..xxxxxxxxxx", // Int32
        ".x.x=.x.xxxx.xxx", // Float
        ".x...=x.xxxxxxxx", // Double
        ".xxx.x=xxx.xxxxx", // RGB16
        "......x=..x..xxx", // RGB24
        ".x.x.xx.=xxx.xxx", // RGB32
        ".xxx.xx.x=xx...x", // RGBA32
        "xxxxxxxxxx=xxxxx", // BGR16
        ".xxx.xx.xxx=.xxx", // BGR24
        ".xxx.xxx.xxx=xxx", // BGR32
        "xxxxxxxxxxxxx=xx", // BGRA32
        "xxxxxxxxxxxxx.=x", // ARGB32
        "xxxxxxx.xxxxxxx=", // YUV444
    };
    // The source file is fixed but the line number is left open, so edits that only move the
    // assertion do not break the test.
    const std::regex assertion(
        "Assertion false failed in libraries/Core/src/ImageLib/krvPixelConversions\\.cpp at line [0-9]+");

    for (std::size_t row = 0; row < uncompressed.size(); ++row) {
        for (std::size_t column = 0; column < uncompressed.size(); ++column) {
            const Id from = uncompressed[row];
            const Id to = uncompressed[column];
            SCOPED_TRACE(nameOf(from) + " to " + nameOf(to));
            const ImagePtr source = Image::create(from, {2, 1, 1});
            // Zero bytes are a valid value in each of the sixteen types. Only success or failure
            // matters here; the values are covered by the edge cases above.
            std::memset(source->getData(), 0, source->getSizeInBytes());

            std::string failure;
            ImagePtr result;
            // The capture encloses the catching of the exception, so text printed before the throw
            // is collected and the loop can go on with the next pair.
            const std::string printed = krv::test::stdoutOf([&] {
                failure = krv::test::messageOf<krv::WatchdogException>([&] { result = source->convertTo(to); });
            });

            const char expected = table[row][column];
            // The outcome is worked out from what happened and not from the table. When convertTo
            // throws, the assignment to result never takes place and the pointer stays null, which
            // marks the pair as unsupported.
            char seen = '.';
            if (!result)
                seen = 'x';
            else if (from == to)
                seen = '=';
            EXPECT_EQ(seen, expected);
            // Branches on the observed outcome, so a pair that disagrees with the table still has
            // its message and output checked for what it did.
            if (seen == 'x') {
                EXPECT_TRUE(std::regex_match(failure, assertion)) << failure;
                // A failing pair prints two lines: the names of both types, then the same text
                // that the exception carries. The output must hold nothing else, and appear once
                // although the source has two pixels.
                EXPECT_EQ(printed, "unsupported conversion from " + nameOf(from) + " to " + nameOf(to)
                                       + "\n" + failure + "\n");
            } else {
                EXPECT_EQ(printed, "");
                ASSERT_TRUE(result);
                EXPECT_EQ(result->getPixelTypeId(), to);
            }
        }
    }
}

// The table above marks RGB24 to YUV444 as unsupported, yet the failure arises only when a pixel
// is converted. Without pixels the call has to return normally, with no output.
TEST(PixelConversion, UnsupportedPairWithoutPixelsGivesAnEmptyImageSilently)
{
    // A width of 0 leaves no pixels while the height stays 4, so the check of the dimensions can
    // tell a kept geometry from one reset to zeros.
    const ImagePtr empty = Image::create(ImageBase::RGB24, {0, 4, 1});
    ImagePtr result;
    EXPECT_EQ(krv::test::stdoutOf([&] { result = empty->convertTo(ImageBase::YUV444); }), "");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getPixelTypeId(), ImageBase::YUV444);
    EXPECT_EQ(result->getDimensions(), krv::Vector3<int>(0, 4, 1));
}

// Covers targets that no pixel loop is ever chosen for: a compressed type from an uncompressed
// source, a compressed type from a compressed source, and a number that is no pixel type at all.
TEST(PixelConversion, TargetsThatAreNoUncompressedTypeFailWithTheSwitchText)
{
    const ImagePtr grey = Image::create(ImageBase::UInt8, {4, 2, 1});
    const ImagePtr packed = Image::create(ImageBase::YUYV, {4, 2, 1});
    // Hides the Case of the enclosing namespace within this test.
    struct Case
    {
        ImagePtr source;
        Id target;
        std::string expected;
    };
    // The patterns show where each failure arises. Compressed targets are rejected by a switch in
    // Image.cpp, whereas the undefined id 16 already fails in the trait lookup of
    // krvPixelTraits.cpp.
    const std::vector<Case> failing = {
        {grey, ImageBase::CbYCrY,
         "KRV_IMAGE_SWITCH called with unsupported pixel type\\. in "
         "libraries/Core/src/ImageLib/Image\\.cpp at line [0-9]+"},
        {packed, ImageBase::PbYYPrYY,
         "KRV_IMAGE_SWITCH called with unsupported pixel type\\. in "
         "libraries/Core/src/ImageLib/Image\\.cpp at line [0-9]+"},
        {grey, static_cast<Id>(16),
         "KRV_PIXEL_SWITCH called with unsupported pixel type pixelType in "
         "libraries/Core/src/ImageLib/krvPixelTraits\\.cpp at line [0-9]+"},
    };
    std::vector<std::string> messages;
    for (const Case& c : failing) {
        SCOPED_TRACE(c.target);
        // Unlike an unsupported pair of uncompressed types, these failures must leave the console
        // empty and speak only through the exception.
        const std::string printed = krv::test::stdoutOf([&] {
            messages.push_back(krv::test::messageOf<krv::WatchdogException>(
                [&] { c.source->convertTo(c.target); }));
        });
        // The whole message has to match, and only the line number may vary.
        EXPECT_TRUE(std::regex_match(messages.back(), std::regex(c.expected))) << messages.back();
        EXPECT_EQ(printed, "");
    }
    // The packed branch has a switch of its own.
    ASSERT_EQ(messages.size(), 3u);
    // Both texts matched the same pattern, so they can differ in the line number alone; unequal
    // texts mean two separate switches.
    EXPECT_NE(messages[0], messages[1]);
}

TEST(PixelConversion, ResultKeepsTheGeometryAndSameTypeGivesADeepCopy)
{
    // The spacing differs on each axis, so swapped axes would be noticed. Its values are exact in
    // binary, which suits the comparison without tolerance.
    const ImagePtr source = Image::create(ImageBase::UInt8, {3, 2, 2}, {0.5, 0.25, 4});
    source->setOrigin(Vector3d(1, -2, 3));
    const Matrix3x3 turned = Matrix3x3::makeRotationZ(0.3);
    source->setOrientation(turned);
    // 51 is a fifth of 255, so each Float pixel has to become 0.2f.
    std::memset(source->getData(), 51, source->getSizeInBytes());

    const ImagePtr converted = source->convertTo(ImageBase::Float);
    EXPECT_EQ(converted->getDimensions(), source->getDimensions());
    EXPECT_EQ(converted->getSpacing(), source->getSpacing());
    EXPECT_EQ(converted->getOrigin(), source->getOrigin());
    // Compares element by element with the matrix that was set, so the result is held against the
    // input and not only against the source image.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(converted->getOrientation()[row][column], turned[row][column]);
    // Index 11 is the last of the 3 * 2 * 2 = 12 pixels, so this also shows that the conversion
    // reaches the end of the last slice.
    EXPECT_EQ(krv::test::getPixel(*converted, 11), std::vector<double>{double(0.2f)});

    const ImagePtr same = source->convertTo(ImageBase::UInt8);
    // Compares pointers: asking for the type the image already has must still give a new object.
    // The next check makes sure that the pixel buffer is new as well, so writing to one image
    // cannot change the other.
    EXPECT_NE(same, source);
    EXPECT_NE(same->getData(), source->getData());
    EXPECT_EQ(std::memcmp(same->getData(), source->getData(), source->getSizeInBytes()), 0);
    EXPECT_EQ(same->getSpacing(), source->getSpacing());
    EXPECT_EQ(same->getOrigin(), source->getOrigin());
}

// Some 4-byte pixels use only part of their bytes. Here the target is filled beforehand, and after
// the conversion the unused bytes must still hold that fill. A conversion that copied or cleared
// whole 4-byte words would fail.
TEST(PixelConversion, SpareBitsOfTheTargetAreNeverWritten)
{
    struct Case
    {
        Id from;
        Id to;
        int spareOffset; // first spare byte in each 4-byte target pixel
        // One byte for the 32-bit types without alpha, two for BGR16, whose channels take 16 of
        // its 32 bits.
        int spareBytes;
    };
    const std::vector<Case> cases = {
        {ImageBase::RGB24, ImageBase::RGB32, 3, 1},  {ImageBase::RGB24, ImageBase::BGR32, 3, 1},
        {ImageBase::BGR24, ImageBase::BGR32, 3, 1},  {ImageBase::BGR32, ImageBase::RGB32, 3, 1},
        {ImageBase::RGB32, ImageBase::BGR32, 3, 1},  {ImageBase::RGBA32, ImageBase::BGR32, 3, 1},
        {ImageBase::UInt16, ImageBase::RGB32, 3, 1}, {ImageBase::UInt16, ImageBase::BGR32, 3, 1},
        {ImageBase::Float, ImageBase::BGR32, 3, 1},  {ImageBase::RGB16, ImageBase::BGR16, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.from) + " to " + nameOf(c.to));
        const ImagePtr source = Image::create(c.from, {3, 1, 1});
        // The source fill differs from the target fill, so a spare or alpha byte carried over from
        // the source shows up as 0x77.
        std::memset(source->getData(), 0x77, source->getSizeInBytes());
        const ImagePtr target = Image::create(c.to, {3, 1, 1});
        std::memset(target->getData(), 0xAB, target->getSizeInBytes());

        // convertPixels needs both images in typed form, so one switch resolves the source and a
        // second one inside it the target. The combination is chosen at run time, which means that
        // the call must compile for every pair of uncompressed types, supported or not.
        KRV_IMAGE_SWITCH(source, [&](auto, const auto& typedSource) {
            KRV_IMAGE_SWITCH(target, [&](auto, auto& typedTarget) {
                krv::convertPixels(typedSource, typedTarget);
            });
        });
        const auto* bytes = static_cast<const unsigned char*>(target->getData());
        // Pixels are 4 bytes apart. With offset 3 and one spare byte the checked bytes are 3, 7
        // and 11; for BGR16 they are 2, 3, 6, 7, 10 and 11.
        for (int pixel = 0; pixel < 3; ++pixel)
            for (int k = 0; k < c.spareBytes; ++k)
                EXPECT_EQ(bytes[pixel * 4 + c.spareOffset + k], 0xAB) << "pixel " << pixel;
    }
}
