// The fovea search and the two masks on small hand-made surfaces.

#include "layerSeg/RegOCTStacks.h"

#include "Base/Exception.h"
#include "TestScans.h"
#include "data/SegmentationMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using krv::oct::RegOCTStacks;
using Point = krv::Vector2<double>;

namespace {

RegOCTStacks::LayerMatrixPtr surfaceWithDip(unsigned rows, unsigned columns, double dipRow,
                                            double dipColumn)
{
    RegOCTStacks::LayerMatrixPtr ilm(new RegOCTStacks::LayerMatrix(rows, columns));
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            const double d2 = (r - dipRow) * (r - dipRow) + (c - dipColumn) * (c - dipColumn);
            (*ilm)(r, c) = static_cast<unsigned short>(std::lround(1000 + 3000 * std::exp(-d2 / 800.0)));
        }
    return ilm;
}

} // namespace

TEST(RegOCTStacksTest, InterpolationClampsToTheMatrixAndHitsItsEntries)
{
    RegOCTStacks::LayerMatrix m(2, 3);
    m(0, 0) = 10;
    m(0, 1) = 20;
    m(0, 2) = 30;
    m(1, 0) = 50;
    m(1, 1) = 60;
    m(1, 2) = 71;
    struct Case
    {
        double row, column, expected;
    };
    const Case cases[] = {
        {0, 0, 10}, {1, 2, 71}, {0, 1, 20},   // entries
        {-4, -7, 10}, {9, 9, 71}, {0.5, 9, 50.5}, // outside: the nearest border
        {0, 0.5, 15}, {0.5, 0, 30}, {0.5, 1.5, 45},
        {1, 1.5, 65}, // 65.5 along the row, truncated to 16 bits
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RegOCTStacks::interpolateBilinear(m, c.row, c.column), c.expected)
            << c.row << "," << c.column;
    EXPECT_EQ(RegOCTStacks::interpolateBilinear(RegOCTStacks::LayerMatrix(), 1, 1), 0.0);
}

TEST(RegOCTStacksTest, SearchFindsTheDeepestPlaceAndStaysInItsBox)
{
    const OCTScanPtr scan = krv::oct::test::makeLineScan(3, 8);
    struct Case
    {
        const char* name;
        unsigned rows, columns;
        double dipRow, dipColumn;
    };
    const Case cases[] = {
        {"dip near the centre", 41, 61, 22, 27},
        {"dip outside the box", 41, 61, 2, 58},
        {"single row", 1, 61, 0, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ilm = surfaceWithDip(c.rows, c.columns, c.dipRow, c.dipColumn);
        const krv::Vector3<double> found = RegOCTStacks::searchFovea(ilm, scan, 0.05);
        const double cx = (c.columns - 1) * 0.5;
        const double cz = (c.rows - 1) * 0.5;
        EXPECT_GE(found.x, cx - 0.1 * (c.columns - 1) - 1e-9);
        EXPECT_LE(found.x, cx + 0.1 * (c.columns - 1) + 1e-9);
        EXPECT_GE(found.z, cz - 0.1 * (c.rows - 1) - 1e-9);
        EXPECT_LE(found.z, cz + 0.1 * (c.rows - 1) + 1e-9);
        const double expectedColumn = std::clamp(c.dipColumn, cx - 0.1 * (c.columns - 1), cx + 0.1 * (c.columns - 1));
        const double expectedRow = std::clamp(c.dipRow, cz - 0.1 * (c.rows - 1), cz + 0.1 * (c.rows - 1));
        EXPECT_NEAR(found.x, expectedColumn, 1.0);
        EXPECT_NEAR(found.z, expectedRow, 1.0);
        EXPECT_NEAR(found.y, RegOCTStacks::interpolateBilinear(*ilm, found.z, found.x), 1e-3);
    }
}

TEST(RegOCTStacksTest, ArgumentsAreChecked)
{
    const OCTScanPtr scan = krv::oct::test::makeLineScan(3, 8);
    const auto ilm = surfaceWithDip(3, 8, 1, 4);
    EXPECT_THROW(RegOCTStacks::findFovea(OCTScanPtr(), ilm), krv::Assertion);
    EXPECT_THROW(RegOCTStacks::findFovea(scan, RegOCTStacks::LayerMatrixPtr()), krv::Assertion);
    EXPECT_THROW(RegOCTStacks::searchFovea(RegOCTStacks::LayerMatrixPtr(), scan, 1.0), krv::Assertion);
    const double x[2] = {1, 1};
    EXPECT_THROW(RegOCTStacks::computeCostGaussionFoveaMin(2, x, nullptr, nullptr), krv::Assertion);
    EXPECT_THROW(RegOCTStacks::maskCenter(krv::oct::SegmentationMaskPtr(), Point(0, 0)), krv::Assertion);
    EXPECT_THROW(RegOCTStacks::maskETDRSSectors(krv::oct::SegmentationMaskPtr(), Point(0, 0)),
                 krv::Assertion);
}

TEST(RegOCTStacksTest, MasksKeepTheirDiscs)
{
    // A-scans every 0.25 along x, B-scans every 0.25 along y, from (0, 0).
    krv::oct::test::TestScanLayout layout;
    layout.bScans = 41;
    layout.aScans = 41;
    layout.aScanStep = {0.25, 0.0};
    layout.bScanStep = {0.0, 0.25};
    const OCTScanPtr scan = krv::oct::test::makeScan(layout);
    scan->ensureLoaded();
    const Point fovea(5.0, 5.0);
    struct Case
    {
        const char* name;
        bool etdrs;
        double distance;
        bool masked;
    };
    const Case cases[] = {
        {"centre at 0.25", false, 0.25, true}, {"centre at 1", false, 1.0, false},
        {"ETDRS at 3", true, 3.0, false},      {"ETDRS at 5", true, 5.0, true},
        {"ETDRS at 0", true, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mask = std::make_shared<krv::oct::SegmentationMask>(scan);
        if (c.etdrs)
            RegOCTStacks::maskETDRSSectors(mask, fovea);
        else
            RegOCTStacks::maskCenter(mask, fovea);
        EXPECT_EQ(mask->getPolygons().size(), 1);
        // The A-scan at the distance to the right of the fovea.
        const unsigned a = static_cast<unsigned>(std::lround((fovea.x + c.distance) / 0.25));
        const unsigned b = static_cast<unsigned>(std::lround(fovea.y / 0.25));
        EXPECT_EQ((*mask->getMaskMatrix())(b, a) != 0, c.masked);
    }
}
