/*
 * Checks the calibration block's geometry and the bookkeeping of a calibrator. The block's points
 * and holes are first computed directly from three marker points, then asked for through a
 * simulated tracker, with missing tools and lost visibility. The history test needs no tracker: it
 * emits the pose signals of a unit and a tool by hand and counts what reaches the calibrator.
 */
#include "SimServer.h"
#include "StdoutCapture.h"

#include "SurgicalTools/BurrCalibrator.h"
#include "SurgicalTools/CalibrationUnit.h"
#include "SurgicalTools/Calibrator.h"
#include "SurgicalTools/PointerTool.h"
#include "TSLib/CaToolList.h"

#include <gtest/gtest.h>

using krv::test::stdoutOf;

namespace {

// The corner is the second point: one leg of 10 runs along y to the first point, the other along x
// to the third.
const std::vector<Vector3d> blockPoints = {Vector3d(0, 0, 0), Vector3d(0, 10, 0), Vector3d(10, 10, 0)};

// Stubs the start of a calibration and opens the monitoring calls, so that a test can register
// calibrators itself.
class TestUnit : public CalibrationUnit
{
public:
    bool startCalibration(SurgicalTool&) override { return true; }
    using CalibrationUnit::addMonitoredTool;
    using CalibrationUnit::getCalibrator;
    using CalibrationUnit::isMonitored;
};

// Counts the update calls instead of computing a calibration, so the poses passed in do not
// matter.
class CountingCalibrator : public Calibrator
{
public:
    using Calibrator::Calibrator;
    void updateFromPoses(TransMatrix3d&, TransMatrix3d&) override { ++updates; }
    int updates = 0;
};

} // namespace

TEST(BurrCalibrator, FrameAndFeaturesOfTheBlock)
{
    const auto found = BurrCalibrator::features(blockPoints[0], blockPoints[1], blockPoints[2]);
    EXPECT_EQ(found.calibrationPoint0, Vector3d(17, 2.5, -10.5));
    EXPECT_EQ(found.calibrationPoint1, Vector3d(17, 10, -10.5));
    EXPECT_EQ(found.hole5mm, Vector3d(2.5, 35, 2.45));
    EXPECT_EQ(found.hole8mm, Vector3d(32.5, 35, 2.45));
}

TEST(BurrCalibrator, PointsAndHolesThroughTheTracker)
{
    // The 5 mm hole lies at x = 2.5, so the burr is exactly 10 away and still counts as in, while
    // the far tool at 10.001 does not. From the 8 mm hole at x = 32.5 the burr is 20 away.
    auto connected = sim::connectedList({sim::tool("block", 1.0, 4, blockPoints),
                                         sim::tool("burr", 2.0, 3, {Vector3d(12.5, 35, 2.45)}),
                                         sim::tool("far", 3.0, 3, {Vector3d(12.501, 35, 2.45)})});
    auto* block = sim::attachedTool<BurrCalibrator>(*connected.list, "block");
    auto* burr = sim::attachedTool<PointerTool>(*connected.list, "burr");
    auto* far = sim::attachedTool<PointerTool>(*connected.list, "far");
    PointerTool bodiless;

    // Without a tool the point is still given; a tool that has no rigid body gives an undefined
    // one instead.
    EXPECT_EQ(block->getCalibrationPoint0(nullptr), Vector3d(17, 2.5, -10.5));
    EXPECT_EQ(block->getCalibrationPoint1(burr), Vector3d(17, 10, -10.5));
    EXPECT_TRUE(block->isIn5mmHole(burr));
    EXPECT_FALSE(block->isIn5mmHole(far));
    EXPECT_FALSE(block->isIn8mmHole(burr));
    EXPECT_FALSE(block->isIn5mmHole(nullptr));
    EXPECT_FALSE(block->getCalibrationPoint0(&bodiless).isDefined());
    std::string printed = stdoutOf([&] { EXPECT_FALSE(block->isIn5mmHole(&bodiless)); });
    EXPECT_NE(printed.find("Rigid body is not defined."), std::string::npos);

    // Once the block is out of view even the call without a tool has no point to give.
    connected.scene->setInView("block", false);
    EXPECT_FALSE(block->getCalibrationPoint0(nullptr).isDefined());
    printed = stdoutOf([&] { EXPECT_FALSE(block->isIn5mmHole(burr)); });
    EXPECT_NE(printed.find("Imags are not valid."), std::string::npos);
}

TEST(Calibrator, HistoriesKeepTheTenLatestPosesAndTheFirstCalibratorStays)
{
    TestUnit unit;
    PointerTool tool;
    CountingCalibrator calibrator(unit, tool);
    CountingCalibrator other(unit, tool);
    unit.addMonitoredTool(tool, calibrator);
    // Registering the same tool again does not replace its calibrator.
    unit.addMonitoredTool(tool, other);
    EXPECT_TRUE(unit.isMonitored(tool));
    EXPECT_EQ(unit.getCalibrator(tool), &calibrator);

    // Eleven poses go into histories of ten, so x = 1 drops out and x = 2 becomes the oldest. The
    // unit's poses are recorded although they are flagged false, and the 22 signals cause 11
    // updates, one for each pair.
    for (int i = 1; i <= 11; ++i) {
        const TransMatrix3d pose = TransMatrix3d::makeTranslate(i, 0, 0);
        emit unit.ToolMovedSIG(pose, false);
        emit tool.ToolMovedSIG(pose, true);
    }
    ASSERT_EQ(calibrator.getToolHistory().size(), 10U);
    EXPECT_EQ(calibrator.getToolHistory().front().getTranslation(), Vector3d(2, 0, 0));
    EXPECT_EQ(calibrator.getUnitHistory().size(), 10U);
    EXPECT_EQ(calibrator.getLatestUnitPose().getTranslation(), Vector3d(11, 0, 0));
    EXPECT_EQ(calibrator.updates, 11);
}
