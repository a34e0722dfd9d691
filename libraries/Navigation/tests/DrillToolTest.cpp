/*
 * Checks how a drill derives its axes and when it replaces its own axis by that of a guide. A
 * helper connects both tools to a simulated tracker and gives the drill its guide. The tests then
 * change the drill's settings, or set poses in the scene and call updateAllTransforms(), after
 * which the corrected axis shows whether the drill snapped to the guide.
 */
#include "SimServer.h"

#include "SurgicalTools/DrillGuide.h"
#include "SurgicalTools/DrillTool.h"
#include "TSLib/CaToolList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Leaves room for the rounding of rotated and normalized vectors; values without rotation are
// compared exactly.
bool near(const Vector3d& a, const Vector3d& b)
{
    return a.equal(b, 1e-9);
}

// Keeps the connected list and its scene alive together with the pointers to the two tools
// attached to it.
struct DrillScene
{
    sim::ConnectedList connected;
    DrillTool* drill = nullptr;
    DrillGuide* guide = nullptr;
};

DrillScene drillScene()
{
    DrillScene scene;
    // For both tools the axis runs from the second point to the first: the drill's body is 100
    // long and the guide's channel 10, with its entry at the second point.
    scene.connected = sim::connectedList({sim::tool("drill", 1.0, 3, {Vector3d(0, 0, 100), Vector3d(0, 0, 0)}),
                                          sim::tool("guide", 2.0, 3, {Vector3d(0, 0, 10), Vector3d(0, 0, 0)})});
    scene.drill = sim::attachedTool<DrillTool>(*scene.connected.list, "drill");
    scene.guide = sim::attachedTool<DrillGuide>(*scene.connected.list, "guide");
    scene.drill->setDrillGuide(scene.guide);
    return scene;
}

} // namespace

TEST(DrillTool, AxesFromTheBodyLengthAndTip)
{
    DrillScene scene = drillScene();
    DrillTool& drill = *scene.drill;
    // The drill axis begins where the body axis ends, at z = 100, and without a guide in line the
    // corrected axis equals it.
    EXPECT_EQ(drill.getBodyAxis().getPosition(), Vector3d(0, 0, 0));
    EXPECT_EQ(drill.getBodyAxis().getDirection(), Vector3d(0, 0, 100));
    EXPECT_EQ(drill.getDrillAxis().getPosition(), Vector3d(0, 0, 100));
    EXPECT_EQ(drill.getDrillAxis().getDirection(), Vector3d(0, 0, 100));
    EXPECT_EQ(drill.getCorrectedAxis().getPosition(), Vector3d(0, 0, 100));
    EXPECT_EQ(drill.getCorrectedAxis().getDirection(), Vector3d(0, 0, 100));
    EXPECT_EQ(scene.guide->getEntryPoint(), Vector3d(0, 0, 0));
    EXPECT_EQ(scene.guide->getDrillAxis(), Vector3d(0, 0, 10));

    // A new length changes the drill axis at once, while the corrected axis keeps its 100 until
    // the tip is set below.
    drill.setDrillLength(50.0);
    EXPECT_EQ(drill.getDrillAxis().getDirection(), Vector3d(0, 0, 50));
    EXPECT_EQ(drill.getCorrectedAxis().getDirection(), Vector3d(0, 0, 100));

    QSignalSpy state(&drill, SIGNAL(StateChangeSIG(const char*)));
    // The tip sets the length as its distance from the axis point: 130 - 100 = 30, now for both
    // axes.
    drill.setTip(Vector3d(0, 0, 130));
    EXPECT_EQ(drill.getDrillAxis().getDirection(), Vector3d(0, 0, 30));
    EXPECT_EQ(drill.getCorrectedAxis().getDirection(), Vector3d(0, 0, 30));

    QSignalSpy config(&drill, SIGNAL(ConfigUpdateSIG()));
    drill.setDrillDiameter(3.0);
    // Repeating the same diameter emits no second configuration signal, and the three calls since
    // the first spy was set up give two state signals.
    drill.setDrillDiameter(3.0);
    EXPECT_EQ(config.count(), 1);
    EXPECT_EQ(state.count(), 2);
    EXPECT_DOUBLE_EQ(drill.getDrillDiameter(), 3.0);
}

TEST(DrillTool, SnapsToAnAlignedGuideWithinTheAngleLimit)
{
    struct Case
    {
        double angle;
        bool snaps;
    };
    // The two angles lie on either side of the limit. The case that snaps comes first, so the
    // second also shows that an earlier correction is dropped.
    const Case cases[] = {{0.34, true}, {0.36, false}};
    DrillScene scene = drillScene();
    for (const Case& c : cases) {
        const Matrix3x3 tilt = Matrix3x3::makeRotationX(c.angle);
        // The guide's entry is its origin, so the tilt turns the channel about the entry, which
        // stays at z = 120.
        scene.connected.scene->setPose("guide", tilt, Vector3d(0, 0, 120));
        QSignalSpy moved(scene.drill, SIGNAL(ToolMovedSIG(TransMatrix3d, bool)));
        EXPECT_EQ(scene.connected.list->updateAllTransforms(true), 0);
        ASSERT_EQ(moved.count(), 1);
        const Line3d& corrected = scene.drill->getCorrectedAxis();
        if (c.snaps) {
            // The drill axis point at z = 100 is 20 before the entry, hence the step of 20 back
            // along the tilted channel. The length of 100 is kept, only the direction changes.
            const Vector3d unit = normalize(tilt * Vector3d(0, 0, 1));
            // On the channel line, as far from the entry as the drill axis point.
            EXPECT_TRUE(near(corrected.getPosition(), Vector3d(0, 0, 120) - 20.0 * unit)) << corrected.getPosition();
            EXPECT_TRUE(near(corrected.getDirection(), 100.0 * unit)) << corrected.getDirection();
        } else {
            EXPECT_EQ(corrected.getPosition(), scene.drill->getDrillAxis().getPosition());
            EXPECT_EQ(corrected.getDirection(), scene.drill->getDrillAxis().getDirection());
        }
    }
}

TEST(DrillTool, FarGuideOrInvalidPoseLeavesTheAxis)
{
    DrillScene scene = drillScene();
    // Entry 200 beyond the drill axis point: the bit does not reach it.
    scene.connected.scene->setPose("guide", Matrix3x3(), Vector3d(0, 0, 300));
    // From z = 100 a bit of length 100 ends at 200, short of the entry at 300, so a perfectly
    // aligned guide has no effect.
    EXPECT_EQ(scene.connected.list->updateAllTransforms(true), 0);
    EXPECT_EQ(scene.drill->getCorrectedAxis().getPosition(), Vector3d(0, 0, 100));

    // The guide is back within reach and aligned, so only the drill's lost view can prevent the
    // snap. The update still returns 0 and the drill still emits its signal, with the flag set to
    // false.
    scene.connected.scene->setPose("guide", Matrix3x3(), Vector3d(0, 0, 120));
    scene.connected.scene->setInView("drill", false);
    QSignalSpy moved(scene.drill, SIGNAL(ToolMovedSIG(TransMatrix3d, bool)));
    EXPECT_EQ(scene.connected.list->updateAllTransforms(true), 0);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_FALSE(moved.at(0).at(1).toBool());
    EXPECT_EQ(scene.drill->getCorrectedAxis().getPosition(), Vector3d(0, 0, 100));
}
