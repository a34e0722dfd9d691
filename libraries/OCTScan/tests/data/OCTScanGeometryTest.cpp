// Spacing, size, centre, orientation and the localizer <-> volume mapping.

#include "data/OCTScan.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "ScriptedDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using krv::test::messageOf;
using krv::test::ScriptedDecode;
using krv::test::ScriptedDecoder;
using Point = krv::Vector2<double>;

namespace {

// Loads a scan from scripted data instead of a file. The decoder has to be registered and the
// shared script filled in before ensureLoaded runs. Each call replaces the script, so the tests
// finish with one scan before loading the next.
OCTScanPtr loadedScan(const ScriptedDecode& script)
{
    ScriptedDecoder::registerOnce();
    ScriptedDecoder::script() = script;
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::URI("file++octtest:/e/scan.xml?seriesId=1"));
    scan->ensureLoaded();
    return scan;
}

// Takes the script by value, so the caller's copy keeps its pattern.
ScriptedDecode withPattern(ScriptedDecode script, const char* pattern)
{
    script.scanPattern = pattern;
    return script;
}

// The expected messages contain the source path and class name, so moving or renaming either one
// changes the text compared here.
const std::string geometryPrefix = "OCTScan/src/data/OCTScanGeometry.cpp::OCTScan::";

} // namespace

TEST(OCTScanGeometryTest, ConversionExampleBothWays)
{
    // The arguments are 20 B-scans, 100 A-scans, 4 rows, the origin, the step between A-scans and
    // the step between B-scans. For the point (1.5, 2.25), (2.25 - 2) / 0.05 gives B-scan 5 and
    // (1.5 - 1) / 0.01 gives A-scan 50.
    const OCTScanPtr scan = loadedScan(krv::test::volumeScript(20, 100, 4, {1, 2}, {0.01, 0}, {0, 0.05}));
    const Point index = scan->localizerCoordToVolumeIndex({1.5, 2.25});
    EXPECT_NEAR(index.x, 5, 1e-12);
    EXPECT_NEAR(index.y, 50, 1e-12);
    // Volume coordinates are the index times the spacing, in the same order: 5 * 0.05 = 0.25
    // across the B-scans and 50 * 0.01 = 0.5 along them.
    const Point coordinate = scan->localizerCoordToVolumeCoord({1.5, 2.25});
    EXPECT_NEAR(coordinate.x, 0.25, 1e-12);
    EXPECT_NEAR(coordinate.y, 0.5, 1e-12);
    for (const Point& back : {scan->volumeIndexToLocalizerCoords(Point(5, 50)), scan->volumeIndexToLocalizerCoords(5, 50),
                              scan->volumeCoordToLocalizerCoords({0.25, 0.5})}) {
        EXPECT_NEAR(back.x, 1.5, 1e-12);
        EXPECT_NEAR(back.y, 2.25, 1e-12);
    }
}

TEST(OCTScanGeometryTest, RoundTripForEveryOrientation)
{
    // Sine and cosine of 45 degrees, so the oblique case keeps the step lengths 0.0117 and 0.1225
    // and its axes stay perpendicular. The axes of the sheared case do not, so projecting onto
    // each axis separately would fail the round trip there.
    const double s = std::sqrt(0.5);
    const struct
    {
        const char* what;
        Point aStep;
        Point bStep;
    } cases[] = {
        {"horizontal", {0.0117, 0}, {0, 0.1225}},
        {"vertical", {0, 0.0117}, {0.1225, 0}},
        {"vertical, reversed", {0, -0.0117}, {-0.1225, 0}},
        {"oblique", {0.0117 * s, 0.0117 * s}, {-0.1225 * s, 0.1225 * s}},
        {"sheared", {0.01, 0.003}, {0.002, 0.05}},
    };
    // Some points lie outside the scan, such as (0, 0) before the origin (1, 2). Their indices may
    // be negative or too large, and clamping them would break the way back.
    const Point points[] = {{1.3, 2.7}, {-4, 9.5}, {1, 2}, {0.0, 0.0}};
    for (const auto& c : cases) {
        const OCTScanPtr scan = loadedScan(krv::test::volumeScript(5, 64, 4, {1, 2}, c.aStep, c.bStep));
        for (const Point& p : points) {
            const Point index = scan->localizerCoordToVolumeIndex(p);
            ASSERT_TRUE(std::isfinite(index.x) && std::isfinite(index.y)) << c.what;
            const Point back = scan->volumeIndexToLocalizerCoords(index);
            EXPECT_NEAR(back.x, p.x, 1e-9) << c.what;
            EXPECT_NEAR(back.y, p.y, 1e-9) << c.what;
        }
        // The opposite round trip, from an index to the localizer and back.
        const Point index = scan->localizerCoordToVolumeIndex(scan->volumeIndexToLocalizerCoords(3, 17));
        EXPECT_NEAR(index.x, 3, 1e-9) << c.what;
        EXPECT_NEAR(index.y, 17, 1e-9) << c.what;
    }
}

TEST(OCTScanGeometryTest, CollinearAxesAreRefused)
{
    // Both steps run along x, so many index pairs describe the same point and no unique answer
    // exists.
    const OCTScanPtr scan = loadedScan(krv::test::volumeScript(3, 8, 4, {0, 0}, {0.01, 0}, {0.5, 0}));
    EXPECT_EQ(messageOf<krv::Assertion>([&] { scan->localizerCoordToVolumeIndex({1, 1}); }),
              geometryPrefix + "localizerCoordToVolumeIndex: AScan and BScan directions are collinear.");
}

TEST(OCTScanGeometryTest, VolumeSizeSpacingAndCentre)
{
    const OCTScanPtr scan = loadedScan(krv::test::volumeScript(49, 512, 496, {0, 0}, {0.01, 0}, {0, 0.12}, 0.0039));
    EXPECT_EQ(scan->getVolumeSize(), krv::Vector3<int>(512, 496, 49));
    const Vector3d spacing = scan->getVolumeSpacing();
    EXPECT_DOUBLE_EQ(spacing.x(), 0.01);
    EXPECT_DOUBLE_EQ(spacing.y(), 0.0039);
    EXPECT_DOUBLE_EQ(spacing.z(), 0.12);
    EXPECT_EQ(scan->getSliceSpacing(), Point(0.01, 0.0039));
    EXPECT_EQ(scan->getVolumeOrigin(), Point(0, 0));
    const Matrix2x2 orientation = scan->getOrientationOnLocalizer();
    EXPECT_DOUBLE_EQ(orientation[0][0], 1);
    EXPECT_DOUBLE_EQ(orientation[1][1], 1);
    const Point centre = scan->getCenter();
    // The centre counts whole steps: 512 * 0.01 / 2 = 2.56 and 49 * 0.12 / 2 = 2.94. Half the
    // distance between the outermost A-scans would be 2.555.
    EXPECT_NEAR(centre.x, 2.56, 1e-12);
    EXPECT_NEAR(centre.y, 2.94, 1e-12);
}

TEST(OCTScanGeometryTest, SingleBScanSizeAndSpacing)
{
    const OCTScanPtr scan = loadedScan(withPattern(krv::test::volumeScript(1, 512, 496, {1, 1}, {0.01, 0}, {0, 0}),
                                                   "Single BScan"));
    EXPECT_EQ(scan->getVolumeSize(), krv::Vector3<int>(512, 496, 1));
    // With no second B-scan to measure to, the spacing falls back to 1.
    EXPECT_DOUBLE_EQ(scan->getVolumeSpacing().z(), 1.0);
    // Unlike the volume, a single B-scan has its centre midway between first and last A-scan: 511
    // gaps of 0.01 make 5.11.
    EXPECT_NEAR(scan->getCenter().x, 1 + 5.11 / 2, 1e-12);
    // A point off the line maps to the A-scan of its foot point.
    const Point index = scan->localizerCoordToVolumeIndex({1.2, 1.3});
    // The line starts at (1, 1) and runs along x, so the 0.3 across it is dropped and 0.2 / 0.01
    // gives A-scan 20.
    EXPECT_EQ(index.x, 0);
    EXPECT_NEAR(index.y, 20, 1e-9);

    const OCTScanPtr vertical = loadedScan(withPattern(krv::test::volumeScript(1, 64, 4, {1, 1}, {0, 0.01}, {0, 0}),
                                                       "Single BScan"));
    EXPECT_NEAR(vertical->localizerCoordToVolumeIndex({1.3, 1.2}).y, 20, 1e-9);
}

TEST(OCTScanGeometryTest, VolumeOfOneBScan)
{
    // One B-scan again, but with the pattern left as volumeScript sets it. The mapping then
    // insists on two B-scans, where "Single BScan" projects onto the line.
    const OCTScanPtr scan = loadedScan(krv::test::volumeScript(1, 8, 4, {0, 0}, {0, 0.01}, {0, 0}));
    EXPECT_DOUBLE_EQ(scan->getVolumeSpacing().z(), 1.0);
    const Matrix2x2 orientation = scan->getOrientationOnLocalizer();
    // u = (0, 1), v = (u.y, -u.x) = (1, 0)
    EXPECT_DOUBLE_EQ(orientation[0][1], 1);
    EXPECT_DOUBLE_EQ(orientation[1][0], 1);
    EXPECT_EQ(messageOf<krv::Assertion>([&] { scan->localizerCoordToVolumeIndex({1, 1}); }),
              geometryPrefix + "localizerCoordToVolumeIndex: only have 1 BScans, but need at least two.");
}

TEST(OCTScanGeometryTest, StarAndCircleUseStoredPositions)
{
    const OCTScanPtr star = loadedScan(withPattern(krv::test::volumeScript(3, 8, 4, {0, 0}, {0.1, 0.1}, {0, 0.5}), "Star"));
    EXPECT_EQ(messageOf<krv::Assertion>([&] { star->getVolumeSize(); }),
              geometryPrefix + "getVolumeSize: not implemented for OCT scan pattern Star.");
    // Slice spacing concerns the inside of one B-scan, so it is available although the volume size
    // is not.
    EXPECT_NO_THROW(star->getSliceSpacing());
    // The lookup takes the B-scan number first: (2, 3) is A-scan 3 of B-scan 2.
    EXPECT_EQ(star->volumeIndexToLocalizerCoords(2, 3), star->getBScan(2)->getAScanPosition(3));
    EXPECT_THROW(star->localizerCoordToVolumeIndex({0, 0}), krv::NotImplemented);

    const OCTScanPtr circle = loadedScan(withPattern(krv::test::volumeScript(2, 8, 4, {0, 0}, {0.1, 0}, {0, 0.5}),
                                                     "Circular BScan"));
    const struct
    {
        int bScan;
        int aScan;
        std::string message;
    } refusals[] = {
        {0, -1, "Cannot handle negative volume index coordinates."},
        {2, 0, "Tried to access BScan Nr 2, but only have 2."},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(messageOf<krv::Assertion>([&] { circle->volumeIndexToLocalizerCoords(r.bScan, r.aScan); }),
                  geometryPrefix + "volumeIndexToLocalizerCoords: " + r.message);
    // The overload taking a Point is not implemented for circles, while the integer overload gets
    // as far as checking its indices.
    EXPECT_EQ(messageOf<krv::NotImplemented>([&] { circle->volumeIndexToLocalizerCoords(Point(0, 1)); }),
              geometryPrefix + "volumeIndexToLocalizerCoords: not implemented for OCT scan pattern Circular BScan");
}

TEST(OCTScanGeometryTest, ScansWithoutBScansAreRefused)
{
    // The pattern is set although there are no B-scans, so the calls get past the pattern check
    // and fail on the empty list.
    const OCTScanPtr empty = loadedScan(withPattern(ScriptedDecode(), "Volume"));
    const struct
    {
        // The expected text begins with the method that raises the error, which need not be the
        // one called: getCenter fails inside getVolumeOrigin.
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { empty->getSliceSpacing(); }, "getSliceSpacing: there are no BScans."},
        {[&] { empty->getVolumeOrigin(); }, "getVolumeOrigin: there are no BScans"},
        {[&] { empty->getVolumeSize(); }, "getVolumeSize: there are no BScans."},
        {[&] { empty->getCenter(); }, "getVolumeOrigin: there are no BScans"},
        {[&] { empty->localizerCoordToVolumeIndex({0, 0}); }, "localizerCoordToVolumeIndex: There are no BScans."},
        {[&] { empty->volumeIndexToLocalizerCoords(Point(0, 0)); }, "volumeIndexToLocalizerCoords: there are no BScans"},
        {[&] { empty->volumeIndexToLocalizerCoords(0, 0); }, "volumeIndexToLocalizerCoords: there are no BScans"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf<krv::Assertion>(c.call), geometryPrefix + c.message);
    // The orientation is the exception: it answers without B-scans instead of refusing.
    EXPECT_DOUBLE_EQ(empty->getOrientationOnLocalizer()[0][0], 1);

    // This scan has no B-scans either, yet the message names the pattern, so the pattern is
    // checked first.
    const OCTScanPtr unknown = loadedScan(ScriptedDecode());
    EXPECT_EQ(messageOf<krv::Assertion>([&] { unknown->getSliceSpacing(); }),
              geometryPrefix + "getSliceSpacing: not implemented for OCT scan pattern Unknown.");
    EXPECT_EQ(messageOf<krv::NotImplemented>([&] { unknown->getCenter(); }),
              geometryPrefix + "getCenter: Not implemented for OCT scan pattern type Unknown");
}
