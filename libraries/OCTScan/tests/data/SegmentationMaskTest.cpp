#include "data/SegmentationMask.h"

#include "TestScans.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

using krv::test::messageOf;

krv::DynamicMatrix<unsigned char> matrixOf(const std::vector<std::vector<int>>& rows)
{
    krv::DynamicMatrix<unsigned char> matrix(static_cast<std::uint32_t>(rows.size()),
                                             static_cast<std::uint32_t>(rows.front().size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            matrix(r, c) = static_cast<unsigned char>(rows[r][c]);
    return matrix;
}

std::vector<std::vector<int>> entriesOf(const krv::DynamicMatrix<unsigned char>& matrix)
{
    std::vector<std::vector<int>> rows(matrix.rows(), std::vector<int>(matrix.columns()));
    for (std::uint32_t r = 0; r < matrix.rows(); ++r)
        for (std::uint32_t c = 0; c < matrix.columns(); ++c)
            rows[r][c] = matrix(r, c);
    return rows;
}

TEST(SegmentationMaskTest, ErodeRowsThinsRunsAndCarriesItsFlagAcrossRows)
{
    using Rows = std::vector<std::vector<int>>;
    const std::vector<std::pair<Rows, Rows>> cases = {
        {{{0, 1, 1, 1, 0}}, {{0, 0, 1, 0, 0}}},
        {{{1, 1, 1, 0}}, {{1, 1, 0, 0}}},
        {{{0, 1, 1, 1}}, {{0, 0, 1, 1}}},
        {{{0, 1, 1, 0, 0}}, {{0, 0, 0, 0, 0}}},
        {{{0, 0, 0, 1}, {0, 1, 1, 1}}, {{0, 0, 0, 0}, {0, 1, 1, 1}}},
        {{{1}, {0}}, {{1}, {0}}},
    };
    for (const auto& [input, expected] : cases) {
        krv::DynamicMatrix<unsigned char> matrix = matrixOf(input);
        SegmentationMask::erodeRows(matrix);
        EXPECT_EQ(entriesOf(matrix), expected);
    }
    krv::DynamicMatrix<unsigned char> empty(3, 0);
    SegmentationMask::erodeRows(empty);
}

// 49 B-scans of 8 A-scans; the first B-scan lies lowest on the localizer.
OCTScanPtr bottomUpVolume()
{
    test::TestScanLayout layout;
    layout.bScans = 49;
    layout.aScans = 8;
    layout.origin = {1.0, 5.76};
    layout.aScanStep = {0.01, 0.0};
    layout.bScanStep = {0.0, -0.12};
    return test::makeScan(layout);
}

TEST(SegmentationMaskTest, BoundingRectReachesHalfABScanBeyondTheOuterBScans)
{
    const SegmentationMask mask(bottomUpVolume());
    const QRectF rect = mask.getBoundingRect();
    const float half = static_cast<float>(5.76 - 5.64) * 0.5f;
    EXPECT_DOUBLE_EQ(rect.left(), static_cast<float>(1.0));
    EXPECT_DOUBLE_EQ(rect.right(), static_cast<float>(1.07));
    EXPECT_DOUBLE_EQ(rect.top(), static_cast<float>(static_cast<float>(5.76 - 48 * 0.12) - half));
    EXPECT_DOUBLE_EQ(rect.bottom(), static_cast<float>(static_cast<float>(5.76) + half));
    EXPECT_EQ(mask.getMaskMatrix()->rows(), 49u);
    EXPECT_EQ(mask.getMaskMatrix()->columns(), 8u);
}

TEST(SegmentationMaskTest, PolygonsMarkTheAScansInsideThemUnderTheOddEvenRule)
{
    // 4 B-scans at y = 0, 0.1, 0.2, 0.3 with A-scans at x = 0, 0.01 ... 0.07.
    SegmentationMask mask(test::makeLineScan(4, 8));
    const auto matrix = mask.getMaskMatrix();

    mask.addPolygon(QPolygonF({{5, 5}, {6, 5}, {6, 6}}));
    EXPECT_EQ(mask.getPolygons().size(), 1);
    EXPECT_EQ(*matrix, krv::DynamicMatrix<unsigned char>(4, 8));

    // B-scans 0 and 1, A-scans 0 to 2; then B-scan 1, A-scans 2 to 4: a union.
    mask.addPolygon(QPolygonF({{-0.005, -0.05}, {0.025, -0.05}, {0.025, 0.15}, {-0.005, 0.15}}));
    mask.addPolygon(QPolygonF({{0.015, 0.05}, {0.045, 0.05}, {0.045, 0.15}, {0.015, 0.15}}));
    EXPECT_EQ(entriesOf(*matrix), (std::vector<std::vector<int>>{{1, 1, 1, 0, 0, 0, 0, 0},
                                                                 {1, 1, 1, 1, 1, 0, 0, 0},
                                                                 {0, 0, 0, 0, 0, 0, 0, 0},
                                                                 {0, 0, 0, 0, 0, 0, 0, 0}}));
    const auto row1 = mask.getMaskRow(1);
    EXPECT_EQ(*row1, QList<bool>({true, true, true, true, true, false, false, false}));

    // A bow tie over B-scans 2 and 3 whose wings overlap twice over the middle
    // A-scans: doubly covered points stay clear.
    mask.clear();
    EXPECT_TRUE(mask.getPolygons().isEmpty());
    EXPECT_EQ(*matrix, krv::DynamicMatrix<unsigned char>(4, 8));
    mask.addPolygon(QPolygonF({{-0.005, 0.15}, {0.045, 0.15}, {0.045, 0.35}, {-0.005, 0.35},
                               {-0.005, 0.15}, {0.025, 0.15}, {0.025, 0.35}, {0.075, 0.35},
                               {0.075, 0.15}}));
    const auto row2 = mask.getMaskRow(2);
    EXPECT_EQ(*row2, QList<bool>({true, true, true, false, false, true, true, true}));
}

TEST(SegmentationMaskTest, PolygonsReachingPastTheLocalizerStayInsideTheMatrix)
{
    SegmentationMask mask(test::makeLineScan(3, 5));
    mask.addPolygon(QPolygonF({{-100, -100}, {0.015, -100}, {0.015, 100}, {-100, 100}}));
    EXPECT_EQ(entriesOf(*mask.getMaskMatrix()),
              (std::vector<std::vector<int>>{{1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}}));
}

TEST(SegmentationMaskTest, ANarrowerLastBScanNeverLetsAPolygonWriteOutsideTheMatrix)
{
    // The matrix takes its width from the last B-scan, the rasterisation walks
    // the first one.
    test::TestScanLayout layout;
    layout.bScans = 3;
    layout.aScans = 8;
    layout.lastBScanAScans = 5;
    std::unique_ptr<SegmentationMask> mask;
    try {
        mask = std::make_unique<SegmentationMask>(test::makeScan(layout));
    } catch (const krv::Exception& refused) {
        SUCCEED() << "the scan model refuses B-scans of unequal width: " << refused.what();
        return;
    }
    mask->addPolygon(QPolygonF({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
    const auto matrix = mask->getMaskMatrix();
    ASSERT_EQ(matrix->columns(), 5u);
    EXPECT_EQ(entriesOf(*matrix), (std::vector<std::vector<int>>(3, std::vector<int>(5, 1))));
}

TEST(SegmentationMaskTest, ChecksNameTheFault)
{
    const std::string prefix = "OCTScan/src/data/SegmentationMask.cpp::krv::oct::SegmentationMask::";
    EXPECT_EQ(messageOf<Assertion>([] { SegmentationMask mask{OCTScanPtr()}; }),
              prefix + "setOCT: OCT scan is null.");
    EXPECT_EQ(messageOf<Assertion>([] { SegmentationMask mask(test::makeLineScan(0, 5)); }),
              prefix + "setOCT: No BScans.");

    SegmentationMask mask(test::makeLineScan(3, 5));
    EXPECT_EQ(messageOf<Assertion>([&] { mask.getMaskRow(3); }),
              prefix + "getMaskRow: Row index out of bounds.");
    EXPECT_EQ(mask.getMaskRow(2)->size(), 5);
}

TEST(SegmentationMaskTest, SetOCTStartsAFreshMatrixAndKeepsThePolygons)
{
    SegmentationMask mask(test::makeLineScan(2, 4));
    mask.addPolygon(QPolygonF({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
    const auto old = mask.getMaskMatrix();
    mask.setOCT(test::makeLineScan(3, 6));
    EXPECT_EQ(mask.getPolygons().size(), 1);
    EXPECT_EQ(*mask.getMaskMatrix(), krv::DynamicMatrix<unsigned char>(3, 6));
    EXPECT_EQ((*old)(1, 3), 1);
}

} // namespace
} // namespace krv::oct
