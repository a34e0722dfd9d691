/*
 * Tests the surgical tool box with the simulated plug-in: tools made from settings entries,
 * plugging and attaching, following tool lists that come and go, and polling on the update thread.
 * The box is one shared instance made by the first getInstance() after a reset, so entries meant
 * for it must be in the settings before that call. A list made by a test dies at the end of that
 * test, while the box lives on until the reset that follows.
 */
#include "Patience.h"
#include "SimServer.h"
#include "StdoutCapture.h"

#include "Base/Settings.h"
#include "SurgicalTools/CArmBase.h"
#include "SurgicalTools/PointerTool.h"
#include "SurgicalTools/SurgicalTool.h"
#include "SurgicalTools/SurgicalToolBox.h"
#include "SurgicalTools/ToolListUpdateThread.h"
#include "TSLib/CaTool.h"
#include "TSLib/CaToolList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using krv::test::stdoutOf;

namespace {

// Null for the name or body leaves that key unset, whereas an empty string is stored as a value.
void setEntry(int index, const char* classId, const char* name, const char* body)
{
    const QString prefix = "Korvel/Navigation/SurgicalToolBox/SurgicalTool." + QString::number(index);
    krv::Settings::set(prefix + ".ClassId", classId);
    if (name)
        krv::Settings::set(prefix + ".Name", name);
    if (body)
        krv::Settings::set(prefix + ".RigidBody", body);
}

} // namespace

TEST(SurgicalToolBox, SettingsEntriesMakeToolsAndABodyNameMovesToTheLaterTool)
{
    sim::configurePlugin();
    setEntry(0, "PointerTool", "pointer", "shared");
    setEntry(5, "CArmBase", nullptr, "shared");
    setEntry(98, "DrillTool", "drill", "");
    setEntry(99, "RoundBurrTool", "burr", "");
    setEntry(7, "NoSuchTool", "ghost", "");

    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    // Five entries make three tools: index 98 is still read but 99 is not, and NoSuchTool is no
    // registered class.
    ASSERT_EQ(box->getAllTools().size(), 3U);
    SurgicalTool* pointer = box->getTool(std::string("pointer"));
    SurgicalTool* carm = box->getTool(QString("CArmBase"));
    ASSERT_NE(pointer, nullptr);
    ASSERT_NE(carm, nullptr);
    EXPECT_NE(box->getTool(std::string("drill")), nullptr);
    EXPECT_EQ(box->getTool(std::string("burr")), nullptr);
    // An entry without a name takes its class name, and the box writes that name back to the
    // settings.
    EXPECT_EQ(krv::Settings::get("Korvel/Navigation/SurgicalToolBox/SurgicalTool.5.Name", std::string()), "CArmBase");

    // With false, classes derived from the asked one count too, so the C-arm is found as a
    // DynamicReference; with true, the class itself must match.
    EXPECT_EQ(box->getAllToolsOfType("DynamicReference", false).size(), 1U);
    EXPECT_TRUE(box->getAllToolsOfType("DynamicReference", true).empty());
    EXPECT_EQ(box->getDynamicReference("CArmBase"), carm);
    // The name exists, but a pointer is not a dynamic reference, so the look-up gives null.
    EXPECT_EQ(box->getDynamicReference("pointer"), nullptr);

    // The body follows the tool once a tracker reports it.
    sim::ToolDefinition shared = sim::tool("shared", 1.0);
    auto connected = sim::connectedList({shared});
    EXPECT_EQ(box->setToolList(connected.list.get()), CaError::nullError);
    // Entries 0 and 5 both ask for the body "shared". The later entry takes it, and the pointer is
    // left without a body.
    EXPECT_EQ(carm->getRigidBody(), connected.list->getTool("shared"));
    EXPECT_EQ(pointer->getRigidBody(), nullptr);
    EXPECT_TRUE(box->isConnected());
    // The box lives on past this list: let it forget it.
    box->getUpdateThread()->setToolList(nullptr);
}

TEST(SurgicalToolBox, AResetEndsTheBoxAndTheNextOneIsMadeFromTheSettings)
{
    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    auto pointer = std::make_unique<PointerTool>();
    // A QPointer turns null when its object is destroyed, so the checks after the reset can tell
    // without touching freed memory.
    const QPointer<PointerTool> plugged = pointer.get();
    box->plugSurgicalTool(std::move(pointer));
    const QPointer<QThread> thread = box->getUpdateThread();
    // Written while the old box exists, so it takes effect in the box made after the reset.
    setEntry(3, "DrillTool", "drill", "");

    SurgicalToolBox::resetInstance();
    EXPECT_TRUE(plugged.isNull());
    EXPECT_TRUE(thread.isNull());
    box = SurgicalToolBox::getInstance();
    // Exactly one tool: the pointer plugged by hand into the old box is not carried over.
    ASSERT_EQ(box->getAllTools().size(), 1U);
    EXPECT_NE(box->getTool(std::string("drill")), nullptr);
    // The update thread runs from the making of the box, before any call to startTracking().
    EXPECT_TRUE(box->getUpdateThread()->isRunning());
}

// A caller's list may go while the box and its tools live on; a tool that
// kept its destroyed body crashed when the box attached it to the next list.
TEST(SurgicalToolBox, AToolListThatGoesIsForgottenByTheBoxItsThreadAndItsTools)
{
    const sim::ToolDefinition body = sim::tool("pointer", 1.0, 3, {Vector3d(0.0, 0.0, 0.0)});
    auto first = sim::connectedList({body});
    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    auto pointer = std::make_unique<PointerTool>();
    PointerTool* managed = pointer.get();
    box->plugSurgicalTool(std::move(pointer));
    // The box has not been given the list yet. It remembers the wanted body name, and
    // setToolList() below finds the body for it.
    box->attachTool(*managed, "pointer");
    EXPECT_EQ(box->setToolList(first.list.get()), CaError::nullError);
    ASSERT_EQ(managed->getRigidBody(), first.list->getTool("pointer"));
    ASSERT_EQ(box->getUpdateThread()->getToolList(), first.list.get());

    // Destroys the list while the box, the thread and the tool still refer to it; each of them
    // must let go.
    first.list.reset();
    EXPECT_EQ(managed->getRigidBody(), nullptr);
    EXPECT_EQ(box->getToolList(), nullptr);
    EXPECT_FALSE(box->isConnected());
    EXPECT_EQ(box->getUpdateThread()->getToolList(), nullptr);

    auto second = sim::connectedList({body});
    EXPECT_EQ(box->setToolList(second.list.get()), CaError::nullError);
    // The name asked for before the first list came still holds, so the tool is bound to the
    // second list's body without another attachTool().
    ASSERT_EQ(managed->getRigidBody(), second.list->getTool("pointer"));
    QSignalSpy moved(managed, SIGNAL(ToolMovedSIG(TransMatrix3d, bool)));
    EXPECT_EQ(second.list->updateAllTransforms(true), 0);
    EXPECT_EQ(moved.count(), 1) << "the movements of the new body, once";
}

TEST(SurgicalToolBox, PluggingAttachingAndTheCurrentTool)
{
    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    auto pointer = std::make_unique<PointerTool>();
    // Plugging hands ownership to the box, so the plain pointer has to be taken before the move.
    PointerTool* managed = pointer.get();
    QSignalSpy plugged(box, SIGNAL(ToolPluggedSIG(SurgicalTool*)));
    EXPECT_EQ(box->plugSurgicalTool(std::move(pointer)), CaError::nullError);
    EXPECT_EQ(plugged.count(), 1);
    // A null tool is refused with an error value instead of being plugged.
    EXPECT_EQ(box->plugSurgicalTool(nullptr).getId(), "SurgicalToolBox::GenericError");

    // Never plugged into the box, so both attachTool() and setCurrentTool() must turn it down.
    PointerTool stranger;
    EXPECT_EQ(box->attachTool(stranger, "x"), SurgicalToolBox::ToolNotManagedERR);
    EXPECT_EQ(SurgicalToolBox::ToolNotManagedERR.getMessage(),
              "This requested surgical tool box is not managed by this tool box");
    // No body called "x" exists, and that is no error: the name is kept until a list brings such a
    // body.
    EXPECT_EQ(box->attachTool(*managed, "x"), CaError::nullError);

    QSignalSpy current(box, SIGNAL(currentToolChangedSig(SurgicalTool*, SurgicalTool*)));
    EXPECT_TRUE(box->setCurrentTool(managed));
    EXPECT_EQ(box->getCurrentTool(), managed);
    // The result tells whether the current tool changed. Setting the same tool again gives false
    // and prints nothing, whereas a tool the box does not manage gives false with a printed line.
    std::string printed = stdoutOf([&] { EXPECT_FALSE(box->setCurrentTool(managed)); });
    EXPECT_EQ(printed.find("CurrentToolSet"), std::string::npos);
    printed = stdoutOf([&] { EXPECT_FALSE(box->setCurrentTool(&stranger)); });
    EXPECT_NE(printed.find("CurrentToolSet "), std::string::npos);
    EXPECT_EQ(box->getCurrentTool(), managed);
    // Of the three calls only the first changed the tool, so there is one signal.
    EXPECT_EQ(current.count(), 1);
}

TEST(SurgicalToolBox, ConnectWithoutALoadablePluginFails)
{
    sim::configurePlugin();
    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    ASSERT_TRUE(box->getUpdateThread()->isRunning());
    EXPECT_FALSE(box->isConnected());

    // Changed after the box was made, and still decisive: connect() goes by the module named at
    // the time of the call.
    krv::Settings::set("Korvel/Navigation/CaToolList/ClientInterfaceModule", "noSuchPlugin");
    {
        CaError error;
        // Capturing the output without using it keeps the loader's messages out of the test log.
        stdoutOf([&] { error = box->connect("localhost", 2222); });
        EXPECT_EQ(error.getId(), "SurgicalToolBox::connectionFailed");
    }
    EXPECT_FALSE(box->isConnected());
}

TEST(SurgicalToolBox, StartTrackingPollsTheToolListOnTheUpdateThread)
{
    sim::configurePlugin();
    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    auto pointer = std::make_unique<PointerTool>();
    PointerTool* managed = pointer.get();
    box->plugSurgicalTool(std::move(pointer));
    box->attachTool(*managed, "pointer");

    QSignalSpy connectedSignal(box, SIGNAL(ConnectToolserverSIG()));
    ASSERT_EQ(box->connect("localhost", 2222), CaError::nullError) << "the simulated plug-in connects";
    EXPECT_EQ(connectedSignal.count(), 1);
    // Connecting while connected succeeds but does not announce the connection a second time.
    EXPECT_EQ(box->connect("localhost", 2222), CaError::nullError);
    EXPECT_EQ(connectedSignal.count(), 1);

    sim::Control* scene = sim::control();
    ASSERT_NE(scene, nullptr);
    // Defined after the connection, so the list does not know this tool until the -6 queued below
    // makes it read the tool set again.
    scene->defineTool(sim::tool("pointer", 1.0, 3, {Vector3d(0.0, 0.0, 0.0)}));
    scene->setPose("pointer", Matrix3x3(), Vector3d(1.0, 2.0, 3.0));
    scene->queueStatus("getStatus", -6);
    EXPECT_EQ(box->getToolList()->getStatus(), 0);
    // The box follows a new tool set when the tools are attached again.
    box->attachTool(*managed, "");
    box->attachTool(*managed, "pointer");
    ASSERT_EQ(managed->getRigidBody(), box->getToolList()->getTool("pointer"));
    // Tracking is measured against this count, because earlier calls may have requested transforms
    // as well.
    const int requestsBeforeTracking = scene->calls("requestAllTransforms");

    QSignalSpy moved(managed, SIGNAL(ToolMovedSIG(TransMatrix3d, bool)));
    EXPECT_EQ(box->startTracking(), CaError::nullError);
    QElapsedTimer clock;
    // Queued signals are delivered only while this thread processes events. The time limit ends
    // the loop if the movements never come.
    clock.start();
    // The movements arrive queued from the update thread.
    while (moved.count() < 3 && clock.elapsed() < krv::test::patienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Must be an ASSERT, since last() below needs at least one recorded signal.
    ASSERT_GE(moved.count(), 3);
    EXPECT_GE(scene->calls("requestAllTransforms") - requestsBeforeTracking, 3);
    const auto pose = moved.last().at(0).value<TransMatrix3d>();
    EXPECT_EQ(pose.getTranslation(), Vector3d(1.0, 2.0, 3.0));
    EXPECT_TRUE(moved.last().at(1).toBool());
    // The thread is still polling: exit must stop it before anything it
    // uses goes away.
}

TEST(SurgicalToolBox, ApplicationQuitStopsThePollingThread)
{
    SurgicalToolBox* box = SurgicalToolBox::getInstance();
    box->startTracking();
    ASSERT_TRUE(box->getUpdateThread()->isRunning());
    // The box has no connection here, yet its thread polls once tracking is started.
    EXPECT_TRUE(box->getUpdateThread()->isPolling());
    // What the event loop's end announces.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The signal was invoked directly, so its receivers have finished by now and the thread must
    // already have ended, without a wait.
    EXPECT_FALSE(box->getUpdateThread()->isRunning());
}
