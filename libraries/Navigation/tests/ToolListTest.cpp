/*
 * Tests CaToolList on the simulated plug-in: loading it as the settings say, keeping tool objects
 * across rebuilds, updating poses and points, the nearest tool, the reference and the connection.
 * Most tests take a connected list with its scene, queue a status for a named server call, and
 * check the list's answer and the scene's call counts. Status -6 tells the list that the tool set
 * changed, so it reads the tools again and repeats the request. A status queued without a count
 * answers a single call.
 */
#include "SimServer.h"
#include "StdoutCapture.h"

#include "Base/Settings.h"
#include "TSClientInterface/CaToolServer.h"
#include "TSLib/CaTool.h"
#include "TSLib/CaToolList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using krv::test::stdoutOf;

namespace {

const char* const pathKey = "Korvel/Navigation/CaToolList/ClientInterfaceModulePath";
const char* const moduleKey = "Korvel/Navigation/CaToolList/ClientInterfaceModule";

// Names in list order, so a test can check the order and the content of a rebuild at once.
std::vector<std::string> namesOf(const CaToolList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.getNumberOfTools(); ++i)
        names.push_back(list.getTool(i)->getName());
    return names;
}

} // namespace

TEST(CaToolListLoading, UnsetModuleAnswersEveryRequestWithMinusOneWithoutLoading)
{
    std::unique_ptr<CaToolList> list;
    const std::string printed = stdoutOf([&] { list = std::make_unique<CaToolList>(); });
    // The constructor fills in a placeholder for a key that is not set, and the same placeholder
    // counts as unset when it is read back.
    EXPECT_EQ(krv::Settings::get(pathKey, std::string()), "[NOT YET DEFINED]");
    EXPECT_EQ(krv::Settings::get(moduleKey, std::string()), "[NOT YET DEFINED]");
    EXPECT_NE(printed.find("Error opening DLL!"), std::string::npos);
    // The loader was never asked: it would have printed why it failed.
    EXPECT_EQ(printed.find("cannot open shared object"), std::string::npos) << printed;
    EXPECT_EQ(list->getToolServer(), nullptr);
    CaTool* nearest = nullptr;
    const unsigned char types[] = {1};
    // The braced list makes all ten calls, from left to right, before the first check runs.
    for (int status : {list->connect("localhost", 2222), list->disconnect(), list->getStatus(),
                       list->updateAllTransforms(true), list->updateAllImags(), list->updateAllReals(),
                       list->updateAllTransformsAndImags(), list->getNearestTool(nearest),
                       list->setNearestTypes(types, 1), list->setReference(nullptr)})
        EXPECT_EQ(status, -1);
    EXPECT_FALSE(list->isConnected());
    EXPECT_FALSE(sim::isLoaded());
}

TEST(CaToolListLoading, RefusesModuleNamesAndDirectoriesThatLeaveThePluginDirectory)
{
    const std::string pluginDir = KRV_SIM_PLUGIN_DIR;
    // A separator in the module name is enough to have it refused, even with "./", which would
    // stay in the same directory.
    struct Case
    {
        std::string directory;
        std::string module;
    };
    // Each of these would reach the simulated plug-in's file if it were passed on.
    const Case cases[] = {
        {pluginDir + "/jail", std::string("../") + KRV_SIM_PLUGIN_NAME},
        {pluginDir + "/jail", std::string("..\\") + KRV_SIM_PLUGIN_NAME},
        {pluginDir, std::string("./") + KRV_SIM_PLUGIN_NAME},
        {"relative/plugins", KRV_SIM_PLUGIN_NAME},
        {"", std::string("/") + pluginDir + "/" + KRV_SIM_PLUGIN_NAME},
    };
    for (const Case& c : cases) {
        sim::configurePlugin(c.directory, c.module);
        std::unique_ptr<CaToolList> list;
        const std::string printed = stdoutOf([&] { list = std::make_unique<CaToolList>(); });
        EXPECT_EQ(list->getToolServer(), nullptr) << c.module;
        EXPECT_NE(printed.find("Error opening DLL!"), std::string::npos) << printed;
        // Tells a refusal by the list from a failed load, which would also print the error line
        // above.
        EXPECT_NE(printed.find("Refused"), std::string::npos) << printed;
        EXPECT_FALSE(sim::isLoaded()) << c.directory << " " << c.module;
    }
}

TEST(CaToolListLoading, LoadsFromTheConfiguredAndFromTheDefaultDirectory)
{
    // The placeholder stands for an unset directory, so the second round must find the plug-in in
    // the default one.
    for (const std::string& directory : {std::string(KRV_SIM_PLUGIN_DIR), std::string("[NOT YET DEFINED]")}) {
        sim::configurePlugin(directory);
        std::unique_ptr<CaToolList> list;
        const std::string printed = stdoutOf([&] { list = std::make_unique<CaToolList>(); });
        ASSERT_NE(list->getToolServer(), nullptr) << directory;
        EXPECT_NE(printed.find("CaToolServerFactory constructor\n"), std::string::npos);
        EXPECT_TRUE(sim::isLoaded());
        const std::string destroyed = stdoutOf([&] { list.reset(); });
        // Compared as a whole: destroying the list destroys the plug-in's factory once and prints
        // nothing else.
        EXPECT_EQ(destroyed, "CaToolServerFactory destructor\n");
        // The list held the last reference to the library, so it is unloaded together with it.
        EXPECT_FALSE(sim::isLoaded());
    }
}

TEST(CaToolListLoading, MissingPluginFileIsReportedWithTheLoaderMessage)
{
    sim::configurePlugin(KRV_SIM_PLUGIN_DIR, "noSuchPlugin");
    std::unique_ptr<CaToolList> list;
    const std::string printed = stdoutOf([&] { list = std::make_unique<CaToolList>(); });
    EXPECT_EQ(list->getToolServer(), nullptr);
    EXPECT_NE(printed.find("DLL Error: "), std::string::npos) << printed;
    // The setting holds the bare module name; the extension is added on loading and shows up in
    // the loader's message.
    EXPECT_NE(printed.find("noSuchPlugin.so"), std::string::npos) << printed;
}

TEST(CaToolListRebuild, ReorderedReportKeepsTheToolObjectsWithoutPlugging)
{
    auto connected = sim::connectedList({sim::tool("a", 1.0), sim::tool("b", 2.0), sim::tool("c", 3.0)});
    CaToolList& list = *connected.list;
    ASSERT_EQ(namesOf(list), (std::vector<std::string>{"a", "b", "c"}));
    CaTool* a = list.getTool("a");
    CaTool* b = list.getTool("b");
    CaTool* c = list.getTool("c");
    EXPECT_TRUE(a->isPlugged());
    // The spies start after the connection, so the plugging that came with it is not counted.
    QSignalSpy plugged(b, SIGNAL(ToolPluggedSIG()));
    QSignalSpy unplugged(b, SIGNAL(ToolUnpluggedSIG()));
    QSignalSpy changed(&list, SIGNAL(ToolSetChangedSIG()));

    // The same three tools in another order; none is new and none is missing.
    connected.scene->setReported({"c", "a", "b"});
    connected.scene->queueStatus("getStatus", -6);
    EXPECT_EQ(list.getStatus(), 0);
    EXPECT_EQ(connected.scene->calls("requestToolInfo"), 2); // connect and one rebuild
    // A new order alone counts as a change of the tool set, and it is announced once.
    EXPECT_EQ(changed.count(), 1);
    // An object moves with its tool, c from place 2 to place 0, so pointers held by clients keep
    // meaning the same tool.
    EXPECT_EQ(list.getTool(0), c);
    EXPECT_EQ(list.getTool(1), a);
    EXPECT_EQ(list.getTool(2), b);
    EXPECT_EQ(plugged.count(), 0);
    EXPECT_EQ(unplugged.count(), 0);
}

TEST(CaToolListRebuild, MissingToolIsUnpluggedAndComesBackAsTheSameObject)
{
    auto connected = sim::connectedList({sim::tool("a", 1.0), sim::tool("b", 2.0)});
    CaToolList& list = *connected.list;
    CaTool* b = list.getTool("b");
    QSignalSpy unplugged(b, SIGNAL(ToolUnpluggedSIG()));
    QSignalSpy plugged(b, SIGNAL(ToolPluggedSIG()));

    connected.scene->setReported({"a"});
    connected.scene->queueStatus("getStatus", -6);
    EXPECT_EQ(list.getStatus(), 0);
    EXPECT_EQ(namesOf(list), std::vector<std::string>{"a"});
    // The list no longer finds b but keeps the object alive, so the pointer taken earlier is still
    // good and its port shows that the tool is gone.
    EXPECT_EQ(b->getPortNumber(), CaTool::NOPORT);
    EXPECT_EQ(unplugged.count(), 1);
    EXPECT_EQ(list.getTool("b"), nullptr);

    // It comes back on another port, under another name, with the same geometry.
    sim::ToolDefinition again = sim::tool("b2", 2.0, 4, {}, 7);
    // Starting at 2.0 with four markers gives the same coordinates as the old b, and the geometry
    // is what the list recognises a tool by.
    connected.scene->defineTool(again);
    connected.scene->setReported({"b2", "a"});
    connected.scene->queueStatus("getStatus", -6);
    std::string nameWhenPlugged;
    // Reads the name inside the signal: the object must carry its new data before it announces
    // that it is plugged, since receivers look at it right then.
    QObject::connect(b, &CaTool::ToolPluggedSIG, [&] { nameWhenPlugged = b->getName(); });
    EXPECT_EQ(list.getStatus(), 0);
    EXPECT_EQ(nameWhenPlugged, "b2");
    // Name and port both differ from before, so it can only have been matched by its markers.
    EXPECT_EQ(list.getTool(0), b);
    EXPECT_STREQ(b->getName(), "b2");
    EXPECT_EQ(b->objectName(), QString("b2"));
    EXPECT_EQ(b->getPortNumber(), 7);
    EXPECT_EQ(plugged.count(), 1);
}

TEST(CaToolListRebuild, SkippedReportsAndEqualGeometriesMakeDistinctTools)
{
    // Two reports of equal geometry must not become one object twice.
    auto connected = sim::connectedList({sim::tool("left", 5.0), sim::tool("right", 5.0)});
    CaToolList& list = *connected.list;
    ASSERT_EQ(list.getNumberOfTools(), 2);
    // Both start at 5.0 and so have equal markers; once an object is taken by one report, the next
    // report must get another.
    EXPECT_NE(list.getTool(0), list.getTool(1));

    // These two statuses hit single tool reports during the rebuild. The list must go on past them
    // and still end with both tools.
    connected.scene->queueStatus("receiveToolInfo", -16);
    connected.scene->queueStatus("receiveToolInfo", -15);
    connected.scene->queueStatus("getStatus", -6);
    EXPECT_EQ(list.getStatus(), 0);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"left", "right"}));
    EXPECT_NE(list.getTool(0), list.getTool(1));
}

TEST(CaToolListRebuild, ToolsBeyondThirtyTwoAreIgnoredWithALogLine)
{
    // Does by hand what connectedList() does, because the scene's limit has to be lifted before
    // connecting.
    sim::configurePlugin();
    CaToolList list;
    sim::Control* scene = sim::control();
    ASSERT_NE(scene, nullptr);
    scene->reset();
    // A different start for each tool gives distinct geometries.
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(scene->defineTool(sim::tool("t" + std::to_string(i), i + 1.0)));
    // The scene keeps to 32 tools itself, so its own limit must be switched off before the list's
    // limit can be tested.
    EXPECT_FALSE(scene->defineTool(sim::tool("t32", 40.0)));
    scene->setLimitsEnforced(false);
    ASSERT_TRUE(scene->defineTool(sim::tool("t32", 40.0)));
    ASSERT_TRUE(scene->defineTool(sim::tool("t33", 41.0)));
    const std::string printed = stdoutOf([&] { EXPECT_EQ(list.connect("localhost", 2222), 0); });
    // The first 32, t0 to t31, stay; t32 and t33 are dropped, and the connection still succeeds.
    EXPECT_EQ(list.getNumberOfTools(), 32);
    EXPECT_EQ(list.getTool("t32"), nullptr);
    EXPECT_NE(printed.find("more than 32 tools"), std::string::npos) << printed;
}

TEST(CaToolListStatus, ToolSetChangeRebuildsOnceAndAStuckServerEndsAfterTheBound)
{
    auto connected = sim::connectedList({sim::tool("a", 1.0)});
    connected.scene->queueStatus("getStatus", -6);
    EXPECT_EQ(connected.list->getStatus(), 0);
    // One request from connecting and one from the rebuild; the repeated getStatus then gets 0.
    EXPECT_EQ(connected.scene->calls("requestToolInfo"), 2);

    // From here on each getStatus answers -6, so rebuilding never settles anything.
    connected.scene->queueStatus("getStatus", -6, sim::Control::always);
    int status = 0;
    const std::string printed = stdoutOf([&] { status = connected.list->getStatus(); });
    EXPECT_EQ(status, -6);
    // Two requests were made before, and each restart adds one until the bound is reached. Without
    // the bound this call would never return.
    EXPECT_EQ(connected.scene->calls("requestToolInfo"), 2 + CaToolList::MaxToolSetRestarts);
    EXPECT_NE(printed.find("gave up after"), std::string::npos) << printed;

    // A transform update that keeps meeting -6 must also end by returning it.
    connected.scene->queueStatus("receiveNextTransform", -6, sim::Control::always);
    stdoutOf([&] { status = connected.list->updateAllTransforms(true); });
    EXPECT_EQ(status, -6);
}

TEST(CaToolListUpdates, TransformsOfToolsOutOfViewDependOnNotify)
{
    auto connected = sim::connectedList({sim::tool("a", 1.0), sim::tool("b", 2.0)});
    CaToolList& list = *connected.list;
    const Matrix3x3 rotation = Matrix3x3::makeRotationZ(0.5);
    connected.scene->setPose("b", rotation, Vector3d(1.0, 2.0, 3.0));
    EXPECT_EQ(list.updateAllTransforms(true), 0);
    CaTool* b = list.getTool("b");
    ASSERT_TRUE(b->isTransformValid());
    EXPECT_EQ(b->getRotation(), rotation);
    EXPECT_EQ(b->getTranslation(), Vector3d(1.0, 2.0, 3.0));

    connected.scene->setInView("b", false);
    connected.scene->setPose("a", Matrix3x3(), Vector3d(5.0, 0.0, 0.0));
    // Set up after the first update, so it counts just the two that follow.
    QSignalSpy moved(b, SIGNAL(TransformationUpdatedSIG(TransMatrix3d, bool)));
    // With false, a tool out of view is passed over: b keeps its last pose, stays valid and sends
    // no signal, while a is updated as usual.
    EXPECT_EQ(list.updateAllTransforms(false), 0);
    EXPECT_TRUE(b->isTransformValid());
    EXPECT_EQ(b->getTranslation(), Vector3d(1.0, 2.0, 3.0));
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(list.getTool("a")->getTranslation(), Vector3d(5.0, 0.0, 0.0));

    // With true, the loss of view is passed on: b becomes invalid and signals once, with false as
    // its second argument.
    EXPECT_EQ(list.updateAllTransforms(true), 0);
    EXPECT_FALSE(b->isTransformValid());
    ASSERT_EQ(moved.count(), 1);
    EXPECT_FALSE(moved.at(0).at(1).toBool());
}

TEST(CaToolListUpdates, PointsAndImagsFollowThePoses)
{
    auto connected = sim::connectedList(
        {sim::tool("a", 1.0, 3, {Vector3d(0.0, 0.0, 10.0), Vector3d(1.0, 0.0, 0.0)}), sim::tool("b", 2.0, 3)});
    CaToolList& list = *connected.list;
    // acos(0) is half of pi, a quarter turn about x.
    connected.scene->setPose("a", Matrix3x3::makeRotationX(std::acos(0.0)), Vector3d(0.0, 0.0, 100.0));
    connected.scene->setInView("b", false);
    EXPECT_EQ(list.updateAllTransformsAndImags(), 0);
    CaTool* a = list.getTool("a");
    ASSERT_TRUE(a->isImagsValid());
    // The turn takes (0, 0, 10) to (0, -10, 0), and the translation adds 100 to z. The tolerance
    // covers the rounding of the quarter turn.
    EXPECT_TRUE(a->getImag(0).equal(Vector3d(0.0, -10.0, 100.0), 1e-12)) << a->getImag(0);
    EXPECT_FALSE(list.getTool("b")->isImagsValid());

    EXPECT_EQ(list.updateAllImags(), 0);
    // This point lies on the axis of the turn, so it is only translated: (1, 0, 0) becomes (1, 0,
    // 100).
    EXPECT_TRUE(a->getImag(1).equal(Vector3d(1.0, 0.0, 100.0), 1e-12));
    connected.scene->setMarkerHidden("a", 2, true);
    EXPECT_EQ(list.updateAllReals(), 0);
    EXPECT_TRUE(a->isRealsValid());
    // One of the three markers is hidden. The markers as a set stay valid, and the count tells how
    // many are seen.
    EXPECT_EQ(a->numberOfRealsVisible(), 2);
    EXPECT_FALSE(list.getTool("b")->isRealsValid());
}

TEST(CaToolListNearest, NearestToolGetsItsImagsOrIsUnknown)
{
    auto connected = sim::connectedList({sim::tool("a", 1.0, 3, {Vector3d(1.0, 2.0, 3.0)})});
    CaToolList& list = *connected.list;
    const unsigned char types[] = {0, 16};
    EXPECT_EQ(list.setNearestTypes(types, 2), 0);
    const std::vector<bool> flags = connected.scene->nearestTypes();
    // One flag for each value that an unsigned char can take; the call above must set those of
    // types 0 and 16 and no others.
    ASSERT_EQ(flags.size(), 256U);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 2);
    EXPECT_TRUE(flags[16]);

    CaTool* nearest = nullptr;
    connected.scene->setNearestTool("a");
    // The first answer is -6, so the list rebuilds and asks again; the caller sees just the final
    // 0.
    connected.scene->queueStatus("getNearestTool", -6);
    EXPECT_EQ(list.getNearestTool(nearest), 0);
    EXPECT_EQ(nearest, list.getTool("a"));
    EXPECT_TRUE(nearest->isImagsValid());
    // The tool has no pose set in this scene, so its point appears with its own coordinates.
    EXPECT_EQ(nearest->getImag(0), Vector3d(1.0, 2.0, 3.0));

    // The server names a tool that the list does not have.
    connected.scene->setNearestTool("ghost");
    int status = 0;
    const std::string printed = stdoutOf([&] { status = list.getNearestTool(nearest); });
    EXPECT_EQ(status, -11);
    // The pointer still held tool a from the call before; it must be cleared so that nobody takes
    // the old tool for the nearest one.
    EXPECT_EQ(nearest, nullptr);
    EXPECT_NE(printed.find("Tool not in list: name=\"ghost\""), std::string::npos) << printed;
}

TEST(CaToolListReference, ReferenceChangesOnlyWhenTheServerAccepts)
{
    auto connected = sim::connectedList({sim::tool("ref", 1.0)});
    CaToolList& list = *connected.list;
    // Until a tool is chosen the reference is the tracker itself, a tool object named "CAM".
    EXPECT_EQ(list.getReference(), CaToolList::getTracker());
    EXPECT_STREQ(CaToolList::getTracker()->getName(), "CAM");
    QSignalSpy changed(&list, SIGNAL(ReferenceChangedSIG()));
    CaTool* ref = list.getTool("ref");
    // The server refuses once. The list must hand on the status and keep the old reference.
    connected.scene->queueStatus("setReference", -9);
    EXPECT_EQ(list.setReference(ref), -9);
    EXPECT_EQ(list.getReference(), CaToolList::getTracker());
    EXPECT_EQ(list.setReference(ref), 0);
    EXPECT_EQ(list.getReference(), ref);
    EXPECT_EQ(connected.scene->reference(), "ref");
    EXPECT_EQ(list.setReference(ref), 0);
    // Three calls, one signal: the refused one and the one repeating the present reference do not
    // announce a change.
    EXPECT_EQ(changed.count(), 1);
}

TEST(CaToolServerMessages, KnownAndUnknownStatuses)
{
    EXPECT_STREQ(CaToolServer::getMessage(-4), "Incompatiple protocol");
    EXPECT_STREQ(CaToolServer::getMessage(-23), "Tool does not have normal vectors");
    // Positive statuses have messages of their own; they report events, not errors.
    EXPECT_STREQ(CaToolServer::getMessage(3), "Footswitch released");
    // A status without an entry gets a fixed text, and the number goes to the output so that it
    // can be traced.
    const std::string printed = stdoutOf([] { EXPECT_STREQ(CaToolServer::getMessage(4), "Unknown message for this status"); });
    EXPECT_NE(printed.find("No error message for status: 4"), std::string::npos);
}

TEST(CaToolListConnection, ConnectThroughAnotherServerAndDisconnectKeepsTheTools)
{
    auto connected = sim::connectedList({sim::tool("a", 1.0)});
    CaToolList& list = *connected.list;
    EXPECT_EQ(list.disconnect(), 0);
    EXPECT_FALSE(list.isConnected());
    // Disconnecting leaves the tools in the list, so pointers to them remain usable.
    EXPECT_EQ(list.getNumberOfTools(), 1);

    EXPECT_EQ(list.connect(static_cast<CaToolServer*>(nullptr)), -1);
    // A failed connection hands the server's status on and does not ask for the tools, so the
    // count below is still 1 from the first connection.
    connected.scene->queueStatus("connectServer", -19);
    EXPECT_EQ(list.connect(list.getToolServer()), -19);
    EXPECT_EQ(connected.scene->calls("requestToolInfo"), 1);
    EXPECT_EQ(list.connect(list.getToolServer()), 0);
    EXPECT_TRUE(list.isConnected());
    // A successful reconnection reads the tool set again, which makes the second request.
    EXPECT_EQ(connected.scene->calls("requestToolInfo"), 2);
    // The simulated tool was defined without a type and is found under type 0; a type that no tool
    // has gives null.
    EXPECT_EQ(list.getToolByType(0), list.getTool("a"));
    EXPECT_EQ(list.getToolByType(7), nullptr);
}
