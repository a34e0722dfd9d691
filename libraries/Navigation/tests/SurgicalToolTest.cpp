/*
 * Tests the tool classes: creation by class name, the burr's centre and axis, and the pointer's
 * tip seen from the camera or from a reference tool. The geometry tests connect a list to a
 * simulated scene, attach tools to its bodies and then set poses in the scene. They read positions
 * straight afterwards, with no update call of their own.
 */
#include "SimServer.h"
#include "StdoutCapture.h"

#include "SurgicalTools/PointerTool.h"
#include "SurgicalTools/RoundBurrTool.h"
#include "SurgicalTools/SurgicalTool.h"
#include "SurgicalTools/SurgicalToolFactories.h"
#include "TSLib/CaTool.h"
#include "TSLib/CaToolList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using krv::test::stdoutOf;

TEST(SurgicalToolFactory, CreatesRegisteredClassesOnly)
{
    std::unique_ptr<SurgicalTool> pointer = SurgicalTool::createTool("PointerTool");
    ASSERT_NE(pointer, nullptr);
    EXPECT_NE(qobject_cast<PointerTool*>(pointer.get()), nullptr);
    EXPECT_EQ(pointer->getName(), "<no name>");
    EXPECT_EQ(pointer->getRigidBody(), nullptr);
    EXPECT_EQ(SurgicalTool::createTool(""), nullptr);
    EXPECT_EQ(SurgicalTool::createTool("CalibrationUnit"), nullptr);
    // Registering the class again is harmless and gives the same result each time.
    EXPECT_EQ(createPointerToolFactory(), 1);
    EXPECT_EQ(createPointerToolFactory(), 1);
    for (const char* key : {"BurrCalibrator", "CArmBase", "DrillGuide", "DrillTool", "DynamicReference",
                            "PointerTool", "RoundBurrTool"})
        EXPECT_STREQ(SurgicalTool::createTool(key)->metaObject()->className(), key);

    // An empty name falls back to the placeholder that a new tool carries.
    pointer->setName("");
    EXPECT_EQ(pointer->getName(), "<no name>");
    std::ostringstream printed;
    pointer->printSelf(printed);
    // A search with rfind from position 0 can match only at the start, so this checks the
    // beginning and leaves the rigid body text open.
    EXPECT_EQ(printed.str().rfind("SurgicalTool:\n=============\ntool name : <no name>\nrigid body: ", 0), 0U);
}

TEST(RoundBurrTool, RadiusMovesTheCentreAndAxisReplacesTheFirstPoints)
{
    auto connected = sim::connectedList(
        {sim::tool("burr", 1.0, 3, {Vector3d(10, 0, 0), Vector3d(0, 0, 0), Vector3d(5, 5, 5)}),
         sim::tool("ref", 2.0, 3)});
    auto* burr = sim::attachedTool<RoundBurrTool>(*connected.list, "burr");
    CaTool* body = burr->getRigidBody();
    ASSERT_NE(body, nullptr);
    QSignalSpy radius(burr, SIGNAL(burrRadiusChangedSIG(int)));
    burr->setRadius(2.0);
    // The centre moves by the radius towards (0, 0, 0): x goes from 10 to 8.
    EXPECT_EQ(body->getRigImag(0), Vector3d(8, 0, 0));
    burr->setRadius(2.0);
    // The shift starts from the present centre, not the original one, so the same radius again
    // moves x from 8 to 6.
    EXPECT_EQ(body->getRigImag(0), Vector3d(6, 0, 0));
    ASSERT_EQ(radius.count(), 2);
    EXPECT_EQ(radius.at(0).at(0).toInt(), 2);
    burr->setRadius(0.0);
    // A radius of 0 is not accepted: the getter gives -1, the centre stays and no signal is sent.
    EXPECT_DOUBLE_EQ(burr->getRadius(), -1.0);
    EXPECT_EQ(radius.count(), 2);
    EXPECT_EQ(body->getRigImag(0), Vector3d(6, 0, 0));

    QSignalSpy recalibrated(burr, SIGNAL(toolRecalibratedSIG()));
    EXPECT_TRUE(burr->setAxis(Vector3d(1, 1, 1), Vector3d(2, 2, 2)));
    EXPECT_EQ(body->getRigImag(0), Vector3d(1, 1, 1));
    EXPECT_EQ(body->getRigImag(1), Vector3d(2, 2, 2));
    // The axis replaces points 0 and 1; later points are kept.
    EXPECT_EQ(body->getRigImag(2), Vector3d(5, 5, 5));
    EXPECT_EQ(recalibrated.count(), 1);

    // Without a reference the burr position is undefined, whereas getTipPosition() takes null to
    // mean the camera frame.
    EXPECT_FALSE(burr->getBurrPosition(nullptr).isDefined());
    auto* reference = sim::attachedTool<PointerTool>(*connected.list, "ref");
    connected.scene->setPose("ref", Matrix3x3(), Vector3d(0, 0, 10));
    // The burr is at (1, 1, 1) and the reference at (0, 0, 10) unrotated, so the difference is (1,
    // 1, -9).
    EXPECT_EQ(burr->getBurrPosition(reference), Vector3d(1, 1, -9));

    RoundBurrTool bodiless;
    const std::string printed = stdoutOf([&] { EXPECT_FALSE(bodiless.setAxis(Vector3d(), Vector3d())); });
    EXPECT_NE(printed.find("Rigid body is not defined."), std::string::npos);
}

TEST(PointerTool, TipInCameraOrReferenceFrame)
{
    auto connected = sim::connectedList({sim::tool("pointer", 1.0, 3, {Vector3d(0, 0, -50)}), sim::tool("ref", 2.0, 3)});
    auto* pointer = sim::attachedTool<PointerTool>(*connected.list, "pointer");
    auto* reference = sim::attachedTool<PointerTool>(*connected.list, "ref");
    connected.scene->setPose("pointer", Matrix3x3(), Vector3d(10, 0, 0));
    // acos(-1) is pi, a half turn about z.
    connected.scene->setPose("ref", Matrix3x3::makeRotationZ(std::acos(-1.0)), Vector3d(0, 0, 0));
    Vector3d tip;
    EXPECT_TRUE(pointer->getTipPosition(&tip, nullptr));
    // Tip offset (0, 0, -50) plus the pointer's translation (10, 0, 0).
    EXPECT_EQ(tip, Vector3d(10, 0, -50));
    EXPECT_TRUE(pointer->getTipPosition(&tip, reference));
    // Seen from the half-turned reference, x changes sign: 10 becomes -10. The tolerance is needed
    // because the sine of pi is not exactly 0 in floating point.
    EXPECT_TRUE(tip.equal(Vector3d(-10, 0, -50), 1e-9)) << tip;

    connected.scene->setInView("ref", false);
    EXPECT_FALSE(pointer->getTipPosition(&tip, reference));
    // With the reference out of view the body reports the reason as status -9, where the tip
    // getter just gives false.
    EXPECT_EQ(pointer->getRigidBody()->updateImags(reference->getRigidBody()), -9);
}
