// The camera tool list: slots, lookup, unique names, the simulated camera's
// answers and the switch event.
#include "SimulatedToollist.h"
#include "TSLib/Tool.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Opens the protected plug-in operations of the list to the tests.
class OpenToollist : public SimulatedToollist
{
public:
    using SimulatedToollist::SimulatedToollist;
    using Toollist::_getTool;
    using Toollist::createUniqueRuntimeToolName;
    using Toollist::insertTool;
    using Toollist::removeTool;
};

// The tool is returned as a bare pointer: a successful insertTool() hands it to the list,
// otherwise the caller still has to delete it.
Tool* newTool(const std::string& name, unsigned int markers = 4)
{
    return new Tool(1, 0, name, "label", "owner", 1, 0, 0, SimulatedToollist::squareMarkers(markers),
                    std::vector<Vector3d>{}, 0u, 1u);
}

// The user data must be the address of an int that lives as long as the callback is attached.
void countSwitch(CaSubject*, void* userData, const char*, void*)
{
    ++*static_cast<int*>(userData);
}

} // namespace

TEST(CameraToollist, HasAtLeastOneSlot)
{
    // Zero and negative requests are raised to one slot; the others are taken as they are.
    const std::pair<int, unsigned int> cases[] = {{0, 1u}, {-3, 1u}, {1, 1u}, {32, 32u}};
    for (const auto& c : cases) {
        std::string logged;
        {
            // The list lives in an inner block so that its destructor writes to the log while the
            // capture is still active. The text is copied out before the capture ends.
            krv::test::LogCapture capture("toolserver");
            {
                SimulatedToollist list(c.first, 1);
                EXPECT_EQ(c.second, list.getMaxNumberOfTools()) << c.first;
                EXPECT_EQ(0, list.getStatus());
                EXPECT_EQ(0, list.getToolChangeCount());
            }
            logged = capture.text();
        }
        // The log names the corrected count: a request for -3 slots is logged as 1.
        EXPECT_NE(std::string::npos,
                  logged.find("Toollist constructor (number of tools: " + std::to_string(c.second) + ")."))
            << logged;
        EXPECT_NE(std::string::npos, logged.find("Toollist destructor - cleaning up tool list.")) << logged;
    }
}

TEST(CameraToollist, FindsToolsBySlotAndExactName)
{
    OpenToollist list(4, 1);
    // Lookup goes by the tool's own name, so the name passed here has no effect on the searches
    // below.
    ASSERT_TRUE(list.insertTool(1, "ignored", newTool("Pointer")));

    EXPECT_EQ(nullptr, list.getTool(0u));
    ASSERT_NE(nullptr, list.getTool(1u));
    EXPECT_EQ("Pointer", list.getTool(1u)->getName());
    EXPECT_EQ(list.getTool(1u), list.getTool(std::string("Pointer")));
    EXPECT_EQ(list.getTool(1u), list._getTool(1));
    // A slot beyond the last of the four gives null just as the empty slot 0 does.
    EXPECT_EQ(nullptr, list.getTool(5u));
    EXPECT_EQ(nullptr, list.getTool(std::string("pointer")));
    EXPECT_EQ(nullptr, list.getTool(std::string("Drill")));

    // Removal compares names exactly, including case, and a second removal finds nothing.
    EXPECT_FALSE(list.removeTool("pointer"));
    EXPECT_TRUE(list.removeTool("Pointer"));
    EXPECT_EQ(nullptr, list.getTool(1u));
    EXPECT_FALSE(list.removeTool("Pointer"));
}

TEST(CameraToollist, InsertOutOfRangeIsRefusedAndLeavesTheToolToTheCaller)
{
    OpenToollist list(2, 1);
    // Slot 2 is one past the end of a list of two. The refused tool still belongs to the
    // unique_ptr, which deletes it.
    std::unique_ptr<Tool> tool(newTool("Drill"));
    EXPECT_FALSE(list.insertTool(2, "Drill", tool.get()));
    EXPECT_EQ(nullptr, list.getTool(std::string("Drill")));
}

TEST(CameraToollist, UniqueNamesTakeTheFirstFreeNumber)
{
    OpenToollist list(4, 1);
    list.insertTool(0, "", newTool("P"));
    list.insertTool(2, "", newTool("P_1"));

    // P and P_1 are taken, so the search goes on to P_2, while the unused Q stays as it is. P_1 is
    // treated as a whole name: it gets a suffix of its own, P_1_1, rather than being counted on to
    // P_2.
    std::string name = "P";
    list.createUniqueRuntimeToolName(name);
    EXPECT_EQ("P_2", name);
    name = "Q";
    list.createUniqueRuntimeToolName(name);
    EXPECT_EQ("Q", name);
    name = "P_1";
    list.createUniqueRuntimeToolName(name);
    EXPECT_EQ("P_1_1", name);
}

TEST(CameraToollist, AToolInUseOutlivesItsRemoval)
{
    OpenToollist list(2, 1);
    list.insertTool(0, "", newTool("Pointer"));
    // The shared pointer keeps the tool alive after the list has dropped it. Code that uses a tool
    // across a possible removal needs this rather than the bare pointer from getTool().
    std::shared_ptr<Tool> inUse = list.shareTool(std::string("Pointer"));
    ASSERT_TRUE(list.removeTool("Pointer"));
    EXPECT_EQ(nullptr, list.shareTool(0u));
    ASSERT_TRUE(inUse);
    EXPECT_EQ("Pointer", inUse->getName());
    EXPECT_TRUE(inUse->isVisible());
}

TEST(SimulatedCamera, AcceptsNewToolsOnlyInFreeSlotsUnderUniqueNames)
{
    SimulatedToollist list(3, 1);
    // Adding a tool takes two steps: createTool() settles the name and initTool() assigns the
    // slot. The change count goes up with the second step.
    Tool* first = list.createTool(1, 0, "Pointer", "owner", 1, 0, 0, SimulatedToollist::squareMarkers(4), {}, 0, true);
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(list.initTool(0, first));
    EXPECT_EQ(1, list.getToolChangeCount());

    // A second tool of the same name is made unique before it is accepted.
    Tool* second = list.createTool(2, 0, "Pointer", "owner", 1, 0, 0, SimulatedToollist::squareMarkers(3), {}, 0, true);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("Pointer_1", second->getName());
    // A refused initTool() leaves the tool usable: the same pointer is accepted for slot 2 below,
    // and the change count then shows only the two successes.
    EXPECT_FALSE(list.initTool(0, second)) << "slot taken";
    EXPECT_FALSE(list.initTool(3, second)) << "slot out of range";
    EXPECT_FALSE(list.initTool(1, nullptr));
    EXPECT_TRUE(list.initTool(2, second));
    EXPECT_EQ(2, list.getToolChangeCount());

    // A tool made elsewhere under a name the list already has.
    std::unique_ptr<Tool> duplicate(newTool("Pointer"));
    // Slot 1 is free, so it is the name that causes the refusal. The tool stays with the
    // unique_ptr.
    EXPECT_FALSE(list.initTool(1, duplicate.get()));

    EXPECT_EQ(nullptr, list.createTool(3, 0, "", "owner", 1, 0, 0, {}, {}, 0, true));
    EXPECT_FALSE(list.loadTool(first));
}

TEST(SimulatedCamera, CalibrationAnswerIsScripted)
{
    SimulatedToollist list(2, 1);
    // The returned name is used for the lookup, as it is the one the tool has in the list.
    const std::string name = list.toolArrives(0, "Pointer", 4);
    Tool* tool = list.getTool(name);
    EXPECT_TRUE(list.updateCalibration(tool));
    list.setCalibrationAccepted(false);
    EXPECT_FALSE(list.updateCalibration(tool));
}

TEST(SimulatedCamera, SwitchEventStoresEveryPoseAndNotifies)
{
    SimulatedToollist list(3, 1);
    list.toolArrives(0, "Pointer", 4);
    list.toolArrives(2, "Reference", 4);
    int notifications = 0;
    list.attach(Toollist::SWITCH_STATE_CHANGED_NOTIFICATION, &countSwitch, &notifications);

    // The order matters: the first step sets the poses that the switch event has to store, and the
    // second step moves the tools on and delivers the one notification.
    list.advance();
    list.pressSwitch(2, true);
    list.advance();

    EXPECT_EQ(1, notifications);
    int number = 0;
    bool state = false;
    list.getSwitch(number, state);
    EXPECT_EQ(2, number);
    EXPECT_TRUE(state);
    // The outputs are reset so that requestSwitch() has to supply both values again.
    number = 0;
    state = false;
    list.requestSwitch(number, state);
    EXPECT_EQ(2, number);
    EXPECT_TRUE(state);

    // Both occupied slots are checked, not just slot 2, whose switch was pressed. The stored pose
    // is that of step 1, from before the event, and the current pose that of step 2.
    for (unsigned int slot : {0u, 2u}) {
        Matrix3x3 R;
        Vector3d t;
        ASSERT_EQ(1, list.getTool(slot)->getStoredTransform(R, t));
        EXPECT_NEAR(SimulatedToollist::translationAt(slot, 1).x(), t.x(), 1e-4);
        ASSERT_EQ(1, list.getTool(slot)->getTransform(R, t));
        EXPECT_NEAR(SimulatedToollist::translationAt(slot, 2).x(), t.x(), 1e-4);
    }
    // The counter is destroyed before the list, so the callback is detached while its address is
    // still valid.
    list.detach(Toollist::SWITCH_STATE_CHANGED_NOTIFICATION, &countSwitch, &notifications);
}

TEST(SimulatedCamera, DriverMovesToolsAndHidesThemOnSchedule)
{
    SimulatedToollist list(2, 1);
    list.toolArrives(1, "Pointer", 4);
    // With a period of 2 the tool is visible at step 1 and hidden at step 2.
    list.setHiddenEvery(2);
    Tool* tool = list.getTool(1u);

    list.advance();
    ASSERT_TRUE(tool->isVisible());
    Vector3d marker;
    tool->getRealMarkerPosition(0, marker);
    // The marker's position in camera space is the rotated tool marker plus the translation, both
    // for slot 1 at step 1.
    const Vector3d expected =
        SimulatedToollist::rotationAt(1, 1) * tool->getRealMarker(0) + SimulatedToollist::translationAt(1, 1);
    EXPECT_NEAR(expected.x(), marker.x(), 1e-12);
    float rms = 0;
    tool->getRms(rms);
    EXPECT_FLOAT_EQ(0.11f, rms);

    list.advance();
    EXPECT_FALSE(tool->isVisible());

    EXPECT_TRUE(list.toolLeaves("Pointer"));
    // The arrival and the departure each count as one change.
    EXPECT_EQ(2, list.getToolChangeCount());
    EXPECT_FALSE(list.toolLeaves("Pointer"));
}
