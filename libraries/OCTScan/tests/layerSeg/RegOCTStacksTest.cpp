#include "layerSeg/RegOCTStacks.h"

#include "ScriptedDecoder.h"
#include "TestScans.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace krv::oct {
namespace {

using krv::test::messageOf;
using LayerMatrix = RegOCTStacks::LayerMatrix;
using LayerMatrixPtr = RegOCTStacks::LayerMatrixPtr;

// An ILM 100 rows deep with a Gaussian pit of 300 rows centred at the
// fractional (column, row).
LayerMatrixPtr pitILM(std::uint32_t rows, std::uint32_t columns, double column, double row, double width)
{
    auto ilm = LayerMatrixPtr::create(rows, columns);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            const double d2 = (c - column) * (c - column) + (r - row) * (r - row);
            (*ilm)(r, c) = static_cast<unsigned short>(100.0 + 300.0 * std::exp(-d2 / (2.0 * width * width)));
        }
    }
    return ilm;
}

// A loaded scan (a single B-scan when bScans is 1) whose A-scan a of B-scan b lies at (2 + a * step,
// 3 + b * step) on the localizer.
OCTScanPtr loadedVolume(int bScans, int aScans, double step)
{
    krv::test::ScriptedDecoder::registerOnce();
    krv::test::ScriptedDecoder::script() =
        krv::test::volumeScript(bScans, aScans, 4, {2.0, 3.0}, {step, 0.0}, {0.0, bScans > 1 ? step : 0.0});
    if (bScans == 1)
        krv::test::ScriptedDecoder::script().scanPattern = "Single BScan";
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::URI("file++octtest:/e/scan.xml?seriesId=1"));
    scan->ensureLoaded();
    return scan;
}

test::TestScanLayout squareLayout(int bScans, int aScans, double step)
{
    test::TestScanLayout layout;
    layout.bScans = bScans;
    layout.aScans = aScans;
    layout.origin = {2.0, 3.0};
    layout.aScanStep = {step, 0.0};
    layout.bScanStep = {0.0, step};
    return layout;
}

TEST(RegOCTStacks, SearchFindsAGaussianPitInsideItsBounds)
{
    struct Case
    {
        std::uint32_t rows;
        double column, row;
        double tolerance;
    };
    // 41 x 61: the box is columns 24-36, rows 16-24. One row: only x moves;
    // with depths truncated to whole rows along the row and only 16
    // samples, whole-numbered columns are local optima there, so the
    // search ends within a pixel rather than half of one.
    const Case cases[] = {{41, 31.4, 19.7, 0.5}, {41, 26.2, 22.5, 0.5}, {1, 33.6, 0.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, pit at " << c.column << ", " << c.row);
        const LayerMatrixPtr ilm = pitILM(c.rows, 61, c.column, c.row, 4.0);
        Vector3d fovea;
        const std::string printed = krv::test::stdoutOf(
            [&] { fovea = RegOCTStacks::searchFovea(ilm, test::makeLineScan(1, 4), 0.01); });
        EXPECT_NEAR(fovea.x(), c.column, c.tolerance);
        EXPECT_NEAR(fovea.z(), c.row, c.tolerance);
        EXPECT_GE(fovea.x(), 24.0);
        EXPECT_LE(fovea.x(), 36.0);
        EXPECT_GE(fovea.z(), c.rows == 1 ? 0.0 : 16.0);
        EXPECT_LE(fovea.z(), c.rows == 1 ? 0.0 : 24.0);
        EXPECT_NEAR(fovea.y(), RegOCTStacks::interpolateBilinear(*ilm, fovea.z(), fovea.x()), 1e-3);
        EXPECT_EQ(printed.rfind("center (X,Z) = (30, " + std::string(c.rows == 1 ? "0" : "20") + ")\n", 0), 0u)
            << printed.substr(0, 200);
    }
}

// The fovea of a volume and of a single B-scan, in localizer coordinates:
// the scan places A-scan a of B-scan b at (2 + a * 0.01, 3 + b * 0.01).
TEST(RegOCTStacks, FindFoveaReturnsThePitOnTheLocalizer)
{
    struct Case
    {
        int bScans;
        double column, row;
        double tolerance;   // pixels, as in the search
    };
    const Case cases[] = {{41, 31.4, 19.7, 0.5}, {1, 33.6, 0.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bScans << " B-scans");
        const OCTScanPtr scan = loadedVolume(c.bScans, 61, 0.01);
        const LayerMatrixPtr ilm = pitILM(static_cast<std::uint32_t>(c.bScans), 61, c.column, c.row, 4.0);
        krv::Vector2<double> fovea;
        std::string printed;
        std::string error;
        printed = krv::test::stdoutOf([&] {
            try {
                fovea = RegOCTStacks::findFovea(scan, ilm);
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        EXPECT_EQ(error, "");
        EXPECT_NEAR(fovea.x, 2.0 + c.column * 0.01, c.tolerance * 0.01);
        EXPECT_NEAR(fovea.y, 3.0 + c.row * 0.01, c.tolerance * 0.01);
    }
}

TEST(RegOCTStacks, InterpolationClampsToTheBorderAndTruncatesAlongRows)
{
    LayerMatrix m(2, 2);
    m(0, 0) = 10;
    m(0, 1) = 13;
    m(1, 0) = 20;
    m(1, 1) = 30;
    struct Case
    {
        double r, c, expected;
    };
    const Case cases[] = {
        {0, 1, 13},        // whole-numbered: the entry
        {1, 0, 20},
        {-5, -5, 10},      // outside: the nearest border point
        {9, 0.5, 25},
        {0, 0.5, 11},      // 11.5 truncated along the row
        {0.5, 0.5, 18},    // (11 + 25) / 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.r << ", " << c.c);
        EXPECT_DOUBLE_EQ(RegOCTStacks::interpolateBilinear(m, c.r, c.c), c.expected);
    }
}

// A-scans 0.25 apart along B-scans 0.25 apart; the centre is A-scan 30 of
// B-scan 1 at (2 + 30 * 0.25, 3 + 0.25).
TEST(RegOCTStacks, MasksKeepTheETDRSDiscAndCutOutTheCentre)
{
    const OCTScanPtr scan = test::makeScan(squareLayout(3, 61, 0.25));
    const krv::Vector2<double> centre{9.5, 3.25};

    const auto etdrs = std::make_shared<SegmentationMask>(scan);
    krv::test::stdoutOf([&] { RegOCTStacks::maskETDRSSectors(etdrs, centre); });
    const auto& e = *etdrs->getMaskMatrix();
    EXPECT_EQ(e(1, 30), 0);   // the centre
    EXPECT_EQ(e(1, 42), 0);   // 3.0 away
    EXPECT_EQ(e(1, 18), 0);
    EXPECT_EQ(e(1, 50), 1);   // 5.0 away
    EXPECT_EQ(e(1, 10), 1);

    const auto centreMask = std::make_shared<SegmentationMask>(scan);
    RegOCTStacks::maskCenter(centreMask, centre);
    const auto& m = *centreMask->getMaskMatrix();
    EXPECT_EQ(m(1, 30), 1);
    EXPECT_EQ(m(1, 31), 1);   // 0.25 away
    EXPECT_EQ(m(0, 30), 1);
    EXPECT_EQ(m(1, 34), 0);   // 1.0 away
    EXPECT_EQ(m(1, 26), 0);
}

TEST(RegOCTStacks, MissingArgumentsAndOptimizerFailuresAreReportedAsExceptions)
{
    const std::string prefix = "OCTScan/src/layerSeg/RegOCTStacks.cpp::krv::oct::RegOCTStacks::";
    const OCTScanPtr scan = test::makeLineScan(1, 4);
    const LayerMatrixPtr ilm = pitILM(3, 5, 2, 1, 1);
    const double point[2] = {1, 1};
    FoveaCostData data;
    data.ilm = ilm;
    EXPECT_EQ(messageOf<krv::Assertion>([&] { RegOCTStacks::findFovea(OCTScanPtr(), ilm); }),
              prefix + "findFovea: OCT scan is null.");
    EXPECT_EQ(messageOf<krv::Assertion>([&] { RegOCTStacks::findFovea(scan, LayerMatrixPtr()); }),
              prefix + "findFovea: ILM layer is null.");
    EXPECT_EQ(messageOf<krv::Assertion>([&] { RegOCTStacks::searchFovea(LayerMatrixPtr(), scan, 1.0); }),
              prefix + "searchFovea: ILM layer is null.");
    EXPECT_EQ(messageOf<krv::Assertion>([&] { RegOCTStacks::searchFovea(ilm, OCTScanPtr(), 1.0); }),
              prefix + "searchFovea: OCT scan is null.");
    EXPECT_EQ(messageOf<krv::Assertion>(
                  [&] { RegOCTStacks::computeCostGaussionFoveaMin(2, point, nullptr, nullptr); }),
              prefix + "computeCostGaussionFoveaMin: Function data is null.");
    EXPECT_EQ(messageOf<krv::Assertion>(
                  [&] { RegOCTStacks::computeCostGaussionFoveaMin(2, nullptr, nullptr, &data); }),
              prefix + "computeCostGaussionFoveaMin: Params is null.");
    EXPECT_EQ(messageOf<krv::Assertion>([] { RegOCTStacks::maskCenter(nullptr, {0, 0}); }),
              prefix + "maskCenter: Segmentation mask is null");
    EXPECT_EQ(messageOf<krv::Assertion>([] { RegOCTStacks::maskETDRSSectors(nullptr, {0, 0}); }),
              prefix + "maskETDRSSectors: Segmentation mask is null");

    // An ILM without columns gives crossed bounds, which NLopt refuses.
    std::string message;
    krv::test::stdoutOf([&] {
        message = messageOf<krv::Exception>(
            [&] { RegOCTStacks::searchFovea(LayerMatrixPtr::create(1, 0), scan, 1.0); });
    });
    EXPECT_EQ(message, prefix + "searchFovea: NLopt failed: invalid arguments.");
}

} // namespace
} // namespace krv::oct
