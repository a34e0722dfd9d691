// A picture of the visibility box for eyes: two tracked tools, one seen
// whole and one with a hidden marker. Written only when KRV_SCREENSHOT_DIR
// names a folder; run under a real X server (xvfb-run) with
// QT_QPA_PLATFORM=xcb.

#include "Tracking/QtDRBVisibilityBox.h"

#include "Matrix3x3.h"
#include "Patience.h"
#include "SimServer.h"
#include "Screenshots.h"
#include "SurgicalTools/DynamicReference.h"
#include "TSLib/CaTool.h"
#include "TSLib/CaToolList.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(VisibilityBoxScreenshot, TwoToolsOneWithAHiddenMarker)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";

    sim::ConnectedList connected = sim::connectedList({sim::tool("patient", 1.0), sim::tool("pointer", 100.0)});
    ASSERT_TRUE(connected.scene);
    const struct
    {
        const char* name;
        double distance;
    } bodies[] = {{"patient", 1234.9}, {"pointer", 812.0}};
    QtDRBVisibilityBox box;
    for (const auto& body : bodies) {
        auto* tool = sim::attachedTool<DynamicReference>(*connected.list, body.name);
        tool->setName(body.name);
        connected.scene->setPose(body.name, Matrix3x3(), Vector3d(0.0, 0.0, body.distance));
        connected.list->getTool(body.name)->updateTransform();
        box.addRigid(tool);
    }
    connected.scene->setMarkerHidden("pointer", 2, true);
    connected.scene->setRms("pointer", 0.61F);

    box.resize(460, 110);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, krv::test::patienceMs));
    QSignalSpy reported(&box, SIGNAL(allRigidsVisible(bool)));
    box.startTracking();
    ASSERT_TRUE(reported.wait(krv::test::patienceMs));
    QTest::qWait(200);

    EXPECT_TRUE(krv::test::saveScreenshot(box, "drb-visibility-box.png"));
    box.stopTracking();
}

} // namespace
