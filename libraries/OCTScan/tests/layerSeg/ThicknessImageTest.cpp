/*
 * Checks the distance between two layer matrices and the colour image LayerUtils renders from it.
 * The helpers build small matrices and masks, and read finished pixels back as raw bytes. Colours
 * come from plain functions of the thickness, so each expected byte can be worked out by hand.
 * Refused inputs are told apart by the full assertion text, which begins with the same prefix that
 * the render call writes to standard output.
 */
#include "layerSeg/LayerUtils.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "FunctionColors.h"
#include "ImageLib/ColorTransferFunction.h"
#include "ImageLib/PixelTypes.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using krv::oct::LayerUtils;
using Matrix = LayerUtils::LayerMatrix;
using MatrixPtr = LayerUtils::LayerMatrixPtr;
using Mask = krv::DynamicMatrix<unsigned char>;
using MaskPtr = LayerUtils::MaskMatrixPtr;
using krv::test::FunctionColors;

namespace {

// The path and the qualified name are part of the expected text, so messages that give another
// location fail the tests even if their wording is unchanged.
std::string prefixOf(const char* operation)
{
    return std::string("OCTScan/src/layerSeg/LayerUtils.cpp::krv::oct::LayerUtils::") + operation
           + ": ";
}

// The first row sets the column count. There must be at least one row, and no row may be longer
// than the first, or the loop would write outside the matrix; a shorter row leaves its last
// elements unset.
MatrixPtr matrixOf(const std::vector<std::vector<unsigned short>>& rows)
{
    MatrixPtr matrix(new Matrix(unsigned(rows.size()), unsigned(rows.front().size())));
    for (unsigned r = 0; r < rows.size(); ++r)
        for (unsigned c = 0; c < rows[r].size(); ++c)
            (*matrix)(r, c) = rows[r][c];
    return matrix;
}

MatrixPtr filled(unsigned rows, unsigned columns, unsigned short value)
{
    MatrixPtr matrix(new Matrix(rows, columns));
    matrix->fill(value);
    return matrix;
}

// An all-zero mask hides no A-scan; a test that wants one hidden sets its element to a non-zero
// value afterwards.
MaskPtr maskOf(unsigned rows, unsigned columns)
{
    MaskPtr mask(new Mask(rows, columns));
    mask->fill(0);
    return mask;
}

// Red rises with the thickness over 0 .. 100 rows, green falls, blue stays.
FunctionColors ramp()
{
    return FunctionColors([](double t) { return t / 100.0; }, [](double t) { return 1.0 - t / 100.0; },
                          [](double) { return 0.5; });
}

// Pixels lie row after row without padding: in an image of 3 columns, row 1, column 2 is element 1
// * 3 + 2 = 5. The cast holds only for an RGBA32 image, and the reference points into its buffer,
// so the image must outlive it.
const krv::types::RGBA32& pixelAt(const krv::ImagePtr& image, int row, int column)
{
    const auto* pixels = static_cast<const krv::types::RGBA32*>(image->getData());
    return pixels[row * image->getColumns() + column];
}

// Copies the channels as int in the order red, green, blue, alpha, so the result no longer depends
// on the image and compares with plain numbers.
std::vector<int> bytesAt(const krv::ImagePtr& image, int row, int column)
{
    const krv::types::RGBA32& p = pixelAt(image, row, column);
    return {p.r, p.g, p.b, p.a};
}

} // namespace

TEST(SubtractLayers, GivesTheNonNegativeDistanceAndLeavesTheInputs)
{
    // The pairs come in both orders, and some would wrap in 16 bits: 0 - 65535 would give 1
    // instead of 65535, and 300 - 301 would give 65535 instead of 1.
    const MatrixPtr top = matrixOf({{120, 100, 0}, {7, 65535, 300}});
    const MatrixPtr bottom = matrixOf({{100, 120, 65535}, {7, 0, 301}});
    const MatrixPtr distance = LayerUtils::subtractLayers(top, bottom);
    // The sizes are asserted first because the element reads below rely on them.
    ASSERT_EQ(distance->rows(), 2u);
    ASSERT_EQ(distance->columns(), 3u);
    EXPECT_EQ((*distance)(0, 0), 20);
    EXPECT_EQ((*distance)(0, 1), 20);
    EXPECT_EQ((*distance)(0, 2), 65535);
    EXPECT_EQ((*distance)(1, 0), 0);
    EXPECT_EQ((*distance)(1, 1), 65535);
    EXPECT_EQ((*distance)(1, 2), 1);
    // The distance here is 20, unlike either input, so a result written into one of the layers
    // would show.
    EXPECT_EQ((*top)(0, 0), 120);
    EXPECT_EQ((*bottom)(0, 0), 100);
}

TEST(SubtractLayers, RefusesMissingOrMismatchedLayers)
{
    struct Case
    {
        MatrixPtr top;
        MatrixPtr bottom;
        const char* text;
    };
    // Layers that differ only in columns (512 and 496) are refused with the same text as layers
    // that differ in rows.
    const std::vector<Case> cases = {
        {MatrixPtr(), filled(2, 2, 0), "Top layer is null."},
        {filled(2, 2, 0), MatrixPtr(), "Bottom layer is null."},
        {filled(49, 4, 0), filled(50, 4, 0), "Mismatch between row sizes of top and bottom layer."},
        {filled(4, 512, 0), filled(4, 496, 0), "Mismatch between row sizes of top and bottom layer."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(krv::test::messageOf<krv::Assertion>(
                      [&] { LayerUtils::subtractLayers(c.top, c.bottom); }),
                  prefixOf("subtractLayers") + c.text);
    }
}

TEST(ThicknessImage, ColoursEachAScanByItsThicknessWithTheOpacityAsAlpha)
{
    // Two B-scans of three A-scans; thickness 0, 50, 100 and 20, 40, 80.
    const MatrixPtr top = matrixOf({{100, 100, 100}, {200, 160, 120}});
    const MatrixPtr bottom = matrixOf({{100, 150, 200}, {220, 200, 200}});
    const FunctionColors colors = ramp();
    // Opacity 1.0 with nothing masked gives alpha 255 everywhere, so only the colours vary between
    // the pixels.
    const krv::ImagePtr image = LayerUtils::RenderThicknessImage(top, bottom, colors, maskOf(2, 3), 1.0);

    // An assertion rather than an expectation, since bytesAt reads the buffer as RGBA32 whatever
    // the image holds.
    ASSERT_EQ(image->getPixelTypeId(), krv::ImageBase::RGBA32);
    // A-scans run along the image columns and B-scans along its rows, so a matrix of 2 rows and 3
    // columns becomes an image 3 wide and 2 high.
    EXPECT_EQ(image->getColumns(), 3);
    EXPECT_EQ(image->getRows(), 2);
    EXPECT_EQ(image->getDimensions().z, 1);
    EXPECT_EQ(image->getSpacing().x, 1.0);
    EXPECT_EQ(image->getSpacing().y, 1.0);
    EXPECT_EQ(image->getSpacing().z, 1.0);

    // 0.5 * 255 = 127.5 truncates to 127; red 0.2 * 255 = 51, but green
    // 1 - 0.8 lies just below 0.2 in double precision and truncates to 50.
    EXPECT_EQ(bytesAt(image, 0, 0), (std::vector<int>{0, 255, 127, 255}));
    EXPECT_EQ(bytesAt(image, 0, 1), (std::vector<int>{127, 127, 127, 255}));
    EXPECT_EQ(bytesAt(image, 0, 2), (std::vector<int>{255, 0, 127, 255}));
    EXPECT_EQ(bytesAt(image, 1, 0), (std::vector<int>{51, 204, 127, 255}));
    // The layers lie 200 - 160 = 40 rows apart: red is 0.4 * 255 = 102 and green 0.6 * 255 = 153.
    EXPECT_EQ(bytesAt(image, 1, 1), (std::vector<int>{102, 153, 127, 255}));
    EXPECT_EQ(bytesAt(image, 1, 2), (std::vector<int>{204, 50, 127, 255}));
}

TEST(ThicknessImage, MaskedAScansAreTransparentAndOpacityTruncates)
{
    const MatrixPtr top = filled(2, 3, 100);
    const MatrixPtr bottom = filled(2, 3, 150);
    // The masked elements get 1 and 7, so code that took only the value 1 as masked would fail.
    const MaskPtr mask = maskOf(2, 3);
    (*mask)(1, 2) = 1;
    (*mask)(0, 0) = 7;
    const FunctionColors colors = ramp();

    struct Case
    {
        double opacity;
        int alpha;
    };
    // Opacity 0.5 gives 127.5, which truncates to 127. A masked A-scan has alpha 0 at each
    // opacity.
    for (const Case& c : {Case{1.0, 255}, Case{0.5, 127}, Case{0.0, 0}}) {
        const krv::ImagePtr image = LayerUtils::RenderThicknessImage(top, bottom, colors, mask, c.opacity);
        for (int r = 0; r < 2; ++r) {
            for (int col = 0; col < 3; ++col) {
                const bool masked = (r == 1 && col == 2) || (r == 0 && col == 0);
                // The colour of a masked A-scan is still computed.
                EXPECT_EQ(bytesAt(image, r, col), (std::vector<int>{127, 127, 127, masked ? 0 : c.alpha}))
                    << "opacity " << c.opacity << " at " << r << ", " << col;
            }
        }
    }
}

TEST(ThicknessImage, SwappingTopAndBottomChangesNothing)
{
    // Neither layer lies above the other throughout: 10 and 60 in one column, 300 and 200 in the
    // next. Both calls therefore meet differences of either sign.
    const MatrixPtr upper = matrixOf({{10, 300, 40, 0}, {65535, 2, 99, 100}});
    const MatrixPtr lower = matrixOf({{60, 200, 40, 65535}, {0, 90, 12, 180}});
    MaskPtr mask = maskOf(2, 4);
    (*mask)(1, 1) = 1;
    const FunctionColors colors = ramp();
    const krv::ImagePtr forward = LayerUtils::RenderThicknessImage(upper, lower, colors, mask, 0.8);
    const krv::ImagePtr backward = LayerUtils::RenderThicknessImage(lower, upper, colors, mask, 0.8);
    // memcmp reads this many bytes from both buffers, so unequal sizes must end the test before it
    // runs.
    ASSERT_EQ(forward->getSizeInBytes(), backward->getSizeInBytes());
    EXPECT_EQ(std::memcmp(forward->getData(), backward->getData(), std::size_t(forward->getSizeInBytes())), 0);
}

TEST(ThicknessImage, ChannelValuesBecomeTruncatedBytesAndSaturateOutsideTheUnitRange)
{
    // A single pixel is enough: the colour functions below ignore the thickness, so the channel
    // value alone decides the byte.
    const MatrixPtr top = filled(1, 1, 0);
    const MatrixPtr bottom = filled(1, 1, 0);
    struct Case
    {
        double value;
        int byte;
    };
    // 0.999 * 255 = 254.7 shows truncation, as rounding would give 255. Values past either end
    // stop at 255 or 0 instead of wrapping, and NaN becomes 0.
    const std::vector<Case> cases = {{1.0, 255}, {0.999, 254}, {0.0, 0}, {0.5, 127},
                                     {1.5, 255}, {-0.2, 0},    {std::nan(""), 0}};
    for (const Case& c : cases) {
        const double value = c.value;
        const FunctionColors colors([=](double) { return value; }, [=](double) { return value; },
                                    [=](double) { return value; });
        // The value is passed as the opacity too, so alpha must follow the same conversion as the
        // colour channels.
        const krv::ImagePtr image = LayerUtils::RenderThicknessImage(top, bottom, colors, maskOf(1, 1), value);
        EXPECT_EQ(bytesAt(image, 0, 0), (std::vector<int>{c.byte, c.byte, c.byte, c.byte}))
            << "channel value " << c.value;
    }
}

TEST(ThicknessImage, RefusesMissingOrMismatchedInputsInOrder)
{
    const FunctionColors colors = ramp();
    struct Case
    {
        MatrixPtr top;
        MatrixPtr bottom;
        MaskPtr mask;
        const char* text;
    };
    // The first two cases break several inputs at once and so fix the order of the checks: mask
    // before top layer, top before bottom. The others break one thing each.
    const std::vector<Case> cases = {
        {MatrixPtr(), MatrixPtr(), MaskPtr(), "Mask is null."},
        {MatrixPtr(), MatrixPtr(), maskOf(49, 512), "Top layer is null."},
        {filled(49, 512, 0), MatrixPtr(), maskOf(49, 512), "Bottom layer is null."},
        {filled(49, 512, 0), filled(48, 512, 0), maskOf(49, 512),
         "Mismatch between row sizes of top and bottom layer."},
        {filled(49, 512, 0), filled(49, 496, 0), maskOf(49, 512),
         "Mismatch between row sizes of top and bottom layer."},
        {filled(49, 512, 0), filled(49, 512, 0), maskOf(48, 512),
         "Mismatch between rows of mask and top layer."},
        {filled(49, 512, 0), filled(49, 512, 0), maskOf(49, 511),
         "Mismatch between columns of mask and top layer."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(krv::test::messageOf<krv::Assertion>([&] {
                      LayerUtils::RenderThicknessImage(c.top, c.bottom, colors, c.mask, 1.0);
                  }),
                  prefixOf("RenderThicknessImage") + c.text);
    }
}

TEST(ThicknessImage, TracesItsCallOnStandardOutput)
{
    const FunctionColors colors = ramp();
    // The comparison is exact, so the call must write its prefix and a line break once and nothing
    // else.
    const std::string out = krv::test::stdoutOf([&] {
        LayerUtils::RenderThicknessImage(filled(1, 2, 3), filled(1, 2, 4), colors, maskOf(1, 2), 1.0);
    });
    EXPECT_EQ(out, prefixOf("RenderThicknessImage") + "\n");
}
