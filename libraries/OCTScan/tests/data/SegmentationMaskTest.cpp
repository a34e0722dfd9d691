/*
 * Checks SegmentationMask, which turns polygons drawn in localizer coordinates into a matrix with
 * one row per B-scan and one column per A-scan. Tests build a synthetic scan from a layout, add
 * polygons to a mask and compare the matrix with literal rows or with Qt's own point-in-polygon
 * test. The handle from getMaskMatrix is live: it follows later addPolygon and clear calls, while
 * setOCT puts a new matrix in its place. Further tests cover erosion along rows, the bounding
 * rectangle, the vertex limit and the assertion texts.
 */
#include "data/SegmentationMask.h"

#include "TestScans.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::messageOf;
using Point = krv::Vector2<double>;

// Takes the width from the first row, so there must be at least one row and none may be longer
// than the first.
krv::DynamicMatrix<unsigned char> matrixOf(const std::vector<std::vector<int>>& rows)
{
    krv::DynamicMatrix<unsigned char> matrix(static_cast<std::uint32_t>(rows.size()),
                                             static_cast<std::uint32_t>(rows.front().size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            matrix(r, c) = static_cast<unsigned char>(rows[r][c]);
    return matrix;
}

// Widens the entries to int, so that a failed comparison prints numbers instead of characters.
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
    // Pairs of input and expected result. A run loses one entry at each end, so three ones shrink
    // to one and two vanish, but an end touching the first or last column is kept. In the two-row
    // case {0, 1, 1, 1} stays whole because the row before ended in 1; on its own, two lines
    // earlier, it loses its first entry.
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
    // With no columns there is nothing to compare; the call just has to cope with rows that have
    // no first or last entry.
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
    // A-scans run from x = 1.0 to 1.07. B-scans run from y = 5.76 to 5.76 - 48 * 0.12 = 0, so the
    // first one has the largest y.
    layout.aScanStep = {0.01, 0.0};
    layout.bScanStep = {0.0, -0.12};
    return test::makeScan(layout);
}

TEST(SegmentationMaskTest, BoundingRectReachesHalfABScanBeyondTheOuterBScans)
{
    const SegmentationMask mask(bottomUpVolume());
    const QRectF rect = mask.getBoundingRect();
    // Half the B-scan distance, 0.06, is added above and below, giving about -0.06 to 5.82;
    // nothing is added along the A-scans. The float casts repeat the single-precision steps of the
    // result, since EXPECT_DOUBLE_EQ would not forgive the difference from a calculation in
    // double.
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
    // Taken once and reused below, which also checks that adding and clearing change this same
    // matrix.
    const auto matrix = mask.getMaskMatrix();

    // A triangle far from the scan marks nothing, yet it is kept in the list of polygons.
    mask.addPolygon(QPolygonF({{5, 5}, {6, 5}, {6, 6}}));
    EXPECT_EQ(mask.getPolygons().size(), 1);
    EXPECT_EQ(*matrix, krv::DynamicMatrix<unsigned char>(4, 8));

    // B-scans 0 and 1, A-scans 0 to 2; then B-scan 1, A-scans 2 to 4: a union.
    mask.addPolygon(QPolygonF({{-0.005, -0.05}, {0.025, -0.05}, {0.025, 0.15}, {-0.005, 0.15}}));
    // A-scan 2 of B-scan 1, at (0.02, 0.1), lies in both rectangles and stays 1. The odd-even rule
    // holds within one polygon; separate polygons are merged.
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
    // One closed path around two rectangles: x from -0.005 to 0.045 covers A-scans 0 to 4, and x
    // from 0.025 to 0.075 covers 3 to 7. A-scans 3 and 4 are enclosed twice and come out clear.
    mask.addPolygon(QPolygonF({{-0.005, 0.15}, {0.045, 0.15}, {0.045, 0.35}, {-0.005, 0.35},
                               {-0.005, 0.15}, {0.025, 0.15}, {0.025, 0.35}, {0.075, 0.35},
                               {0.075, 0.15}}));
    const auto row2 = mask.getMaskRow(2);
    EXPECT_EQ(*row2, QList<bool>({true, true, true, false, false, true, true, true}));
}

TEST(SegmentationMaskTest, EveryPolygonMarksWhatTheOddEvenPointTestMarks)
{
    // Polygons of random vertices, convex or crossing themselves, against
    // QPolygonF::containsPoint at every A-scan. Along the localizer's x axis
    // vertices are also put exactly on A-scans and B-scan lines, where
    // edges run along B-scans and through A-scans: the fill must agree
    // there too.
    struct Case
    {
        const char* what;
        test::TestScanLayout layout;
        // Whether vertices may be moved onto the scan grid. It is set only where B-scans run along
        // the x axis, because there an A-scan index fixes x and a B-scan index fixes y.
        bool onTheGrid;
    };
    const auto layout = [](const char* pattern, int bScans, Point aScanStep, Point bScanStep) {
        test::TestScanLayout l;
        l.pattern = pattern;
        l.bScans = bScans;
        l.aScans = 23;
        l.origin = {1.0, 2.0};
        l.aScanStep = aScanStep;
        l.bScanStep = bScanStep;
        return l;
    };
    // The layouts vary the direction of both steps, since the fill must not assume ascending
    // coordinates or axis-parallel B-scans. In the turned case the steps (0.008, 0.006) and
    // (-0.06, 0.08) are perpendicular, 0.01 and 0.1 long.
    const Case cases[] = {
        {"left to right, downwards", layout("Volume", 9, {0.01, 0.0}, {0.0, 0.1}), true},
        {"left to right, upwards", layout("Volume", 9, {0.01, 0.0}, {0.0, -0.12}), true},
        {"right to left", layout("Volume", 9, {-0.01, 0.0}, {0.0, 0.1}), true},
        {"one B-scan", layout("Single BScan", 1, {0.01, 0.0}, {0.0, 0.1}), true},
        {"vertical B-scans", layout("Volume", 9, {0.0, 0.01}, {0.1, 0.0}), false},
        {"turned B-scans", layout("Volume", 9, {0.008, 0.006}, {-0.06, 0.08}), false},
        {"star", layout("Star", 5, {0.008, -0.006}, {0.03, 0.04}), false},
    };
    // The fixed seed makes a failing polygon number reproducible with the same standard library.
    // The engine's sequence is standardised, but that of the distributions is not.
    std::mt19937 random(20240611u);
    for (const Case& c : cases) {
        const OCTScanPtr scan = test::makeScan(c.layout);
        // Collects the 40 polygons of a layout, while a fresh mask below receives just one at a
        // time.
        SegmentationMask all(scan);
        const auto point = [&](int b, int a) {
            const Point p = scan->volumeIndexToLocalizerCoords(b, a);
            return QPointF(p.x, p.y);
        };
        const int bScans = c.layout.bScans;
        const int aScans = c.layout.aScans;
        // Built from the four corner A-scans, because with turned or reversed steps the first one
        // need not be the top left.
        QRectF box = QPolygonF({point(0, 0), point(0, aScans - 1), point(bScans - 1, 0), point(bScans - 1, aScans - 1)})
                         .boundingRect();
        // The margin places some vertices outside the scan. It also gives the single B-scan, whose
        // box has no height, a range of 0.1 to draw y from.
        box.adjust(-0.05, -0.05, 0.05, 0.05);
        std::uniform_real_distribution<double> x(box.left(), box.right());
        std::uniform_real_distribution<double> y(box.top(), box.bottom());
        // One or two vertices are allowed on purpose: such polygons enclose no area.
        std::uniform_int_distribution<int> vertices(1, 30);
        std::uniform_int_distribution<int> anyBScan(0, bScans - 1);
        std::uniform_int_distribution<int> anyAScan(0, aScans - 1);
        // 0 leaves the vertex alone, 1 moves it to the x of an A-scan, 2 to the y of a B-scan, and
        // 3 does both, which puts it exactly on a grid point.
        std::uniform_int_distribution<int> snap(0, 3);
        std::vector<std::vector<int>> union_(bScans, std::vector<int>(aScans, 0));
        for (int p = 0; p < 40; ++p) {
            QPolygonF polygon;
            const int n = vertices(random);
            for (int v = 0; v < n; ++v) {
                QPointF vertex(x(random), y(random));
                const int how = c.onTheGrid ? snap(random) : 0;
                if (how == 1 || how == 3)
                    vertex.setX(point(0, anyAScan(random)).x());
                if (how == 2 || how == 3)
                    vertex.setY(point(anyBScan(random), 0).y());
                polygon << vertex;
            }
            SegmentationMask mask(scan);
            mask.addPolygon(polygon);
            all.addPolygon(polygon);
            std::vector<std::vector<int>> expected(bScans, std::vector<int>(aScans, 0));
            for (int b = 0; b < bScans; ++b)
                for (int a = 0; a < aScans; ++a) {
                    // The reference uses the same localizer coordinates as the scan model, so both
                    // sides judge identical points.
                    expected[b][a] = polygon.containsPoint(point(b, a), Qt::OddEvenFill) ? 1 : 0;
                    // The combined mask must equal the OR of the single results, whatever the
                    // order or overlap of the polygons.
                    union_[b][a] |= expected[b][a];
                }
            ASSERT_EQ(entriesOf(*mask.getMaskMatrix()), expected) << c.what << ", polygon " << p;
        }
        EXPECT_EQ(entriesOf(*all.getMaskMatrix()), union_) << c.what;
    }
}

TEST(SegmentationMaskTest, PolygonsOfMoreVerticesThanAnyMaskNeedsAreRefused)
{
    // Four corners per A-scan outline any set of A-scans; small masks take
    // 4096 all the same.
    const struct
    {
        int bScans;
        int aScans;
        // Four times the number of A-scans in the mask, but at least 4096: 3 x 5 would give 60 and
        // is raised to 4096, while 40 x 30 gives 4800.
        int limit;
    } cases[] = {{3, 5, 4096}, {2, 2, 4096}, {40, 30, 4800}};
    for (const auto& c : cases) {
        SegmentationMask mask(test::makeLineScan(c.bScans, c.aScans));
        QPolygonF polygon;
        // A zigzag between x = -1 and x = 5 that climbs by 0.001 per vertex, so its edges keep
        // crossing the scan. Exactly the limit must still be accepted.
        for (int i = 0; i < c.limit; ++i)
            polygon << QPointF(i % 2 == 0 ? -1.0 : 5.0, -1.0 + i * 1e-3);
        mask.addPolygon(polygon);
        EXPECT_EQ(mask.getPolygons().size(), 1);
        // One vertex over the limit is enough for the refusal.
        polygon << QPointF(0, 0);
        EXPECT_EQ(messageOf<Assertion>([&] { mask.addPolygon(polygon); }),
                  "OCTScan/src/data/SegmentationMask.cpp::krv::oct::SegmentationMask::addPolygon: A polygon of "
                      + std::to_string(c.limit + 1) + " vertices is more than a mask of " + std::to_string(c.bScans)
                      + " x " + std::to_string(c.aScans) + " A-scans could need (" + std::to_string(c.limit) + ").");
        EXPECT_EQ(mask.getPolygons().size(), 1) << "the refused polygon is not kept";
    }
}

TEST(SegmentationMaskTest, PolygonsReachingPastTheLocalizerStayInsideTheMatrix)
{
    SegmentationMask mask(test::makeLineScan(3, 5));
    // The vertices lie far outside on three sides. The right edge at 0.015 falls between A-scan 1
    // at 0.01 and A-scan 2 at 0.02, so two columns are marked in each row.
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
        // Two outcomes are accepted: the scan model rejects the uneven B-scans, or the mask is
        // built and has to stay within its narrower width.
        mask = std::make_unique<SegmentationMask>(test::makeScan(layout));
    } catch (const krv::Exception& refused) {
        SUCCEED() << "the scan model refuses B-scans of unequal width: " << refused.what();
        return;
    }
    // Covers the whole scan, so columns 5 to 7 of the wider B-scans would be written if the fill
    // did not stop at the matrix width of 5.
    mask->addPolygon(QPolygonF({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
    const auto matrix = mask->getMaskMatrix();
    ASSERT_EQ(matrix->columns(), 5u);
    EXPECT_EQ(entriesOf(*matrix), (std::vector<std::vector<int>>(3, std::vector<int>(5, 1))));
}

TEST(SegmentationMaskTest, ChecksNameTheFault)
{
    const std::string prefix = "OCTScan/src/data/SegmentationMask.cpp::krv::oct::SegmentationMask::";
    // The braces matter: with parentheses this line would declare a function and construct
    // nothing. The message names setOCT because the constructor's check happens there.
    EXPECT_EQ(messageOf<Assertion>([] { SegmentationMask mask{OCTScanPtr()}; }),
              prefix + "setOCT: OCT scan is null.");
    EXPECT_EQ(messageOf<Assertion>([] { SegmentationMask mask(test::makeLineScan(0, 5)); }),
              prefix + "setOCT: No BScans.");

    SegmentationMask mask(test::makeLineScan(3, 5));
    // Rows are numbered 0 to 2, so 3 is the first index that must be refused; row 2 is still
    // readable below.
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
    // Equal to a newly constructed matrix: the kept polygon is not drawn into the matrix of the
    // new scan.
    EXPECT_EQ(*mask.getMaskMatrix(), krv::DynamicMatrix<unsigned char>(3, 6));
    // The earlier handle remains usable and keeps its marks, as setOCT replaces the matrix instead
    // of clearing it.
    EXPECT_EQ((*old)(1, 3), 1);
}

} // namespace
} // namespace krv::oct
