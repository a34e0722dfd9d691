// The simulated camera loaded at run time, as the tool server loads a camera
// plug-in: only the tool list's own interface is used.
#include "Base/DLLFactory.h"
#include "Patience.h"
#include "TSLib/Tool.h"
#include "TSLib/Toollist.h"
#include "TSLib/ToollistFactory.h"

#include "LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

TEST(CameraPlugin, LoadsAndServesAToolList)
{
    // The capture has to exist before the plug-in is loaded, because the factory logs its line
    // while it is constructed.
    krv::test::LogCapture capture("toolserver");
    DLLFactory<ToollistFactory> plugin(KRV_SIMULATED_CAMERA_PLUGIN);
    ASSERT_NE(nullptr, plugin.factory()) << plugin.LastError();
    EXPECT_NE(std::string::npos, capture.text().find("ToollistFactory constructor")) << capture.text();

    std::unique_ptr<Toollist> list(plugin.factory()->createToollist());
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0, list->getStatus());
    EXPECT_EQ(4u, list->getMaxNumberOfTools());
    Tool* pointer = list->getTool(0u);
    ASSERT_NE(nullptr, pointer);
    EXPECT_EQ("SimPointer", pointer->getName());

    // A created tool can be found in the list only after initTool() has put it in a slot, here
    // slot 2 of 0 to 3.
    Tool* drill = list->createTool(5, 0, "Drill", "owner", 3, 0, 0, {{0, 0, 0}, {30, 0, 0}, {0, 30, 0}}, {}, 0, true);
    ASSERT_NE(nullptr, drill);
    ASSERT_TRUE(list->initTool(2, drill));
    EXPECT_EQ(drill, list->getTool(std::string("Drill")));
    EXPECT_TRUE(list->updateCalibration(drill));
    // Both start values differ from the expected answer, so arguments left unwritten would fail
    // the test.
    int number = -1;
    bool state = true;
    list->requestSwitch(number, state);
    EXPECT_EQ(0, number);
    EXPECT_FALSE(state);

    // The camera moves its tools by itself once its thread runs events.
    QElapsedTimer clock;
    clock.start();
    Vector3d translation(0, 0, 0);
    // The loop ends at the first pose with a z other than 0, or when the patience runs out, in
    // which case the check below fails.
    while (translation.z() == 0.0 && clock.elapsed() < krv::test::patienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pointer->getTranslationVector(translation);
    }
    EXPECT_NE(0.0, translation.z());

    // The list's code lives in the loaded library, so the list is destroyed while the plug-in
    // object still exists.
    list.reset();
}

TEST(CameraPlugin, MissingLibraryGivesNoFactory)
{
    // A failed load is reported by a null factory together with an error text, not by an
    // exception.
    DLLFactory<ToollistFactory> plugin("libkrvNoSuchCamera.so");
    EXPECT_EQ(nullptr, plugin.factory());
    EXPECT_NE(nullptr, plugin.LastError());
}
