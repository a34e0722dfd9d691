/*
 * Checks how client-side tools, their normal info and their type rules behave, partly on their own
 * and partly against a simulated tool server. The server tests define tools in a simulated scene,
 * connect a list to it and take the tool from that list; they then change the scene or queue a
 * status and watch how the tool answers. Tools built with a null server cover what needs no
 * connection, such as signatures and client data.
 */
#include "SimServer.h"
#include "StdoutCapture.h"

#include "TSBase/CaClientData.h"
#include "TSBase/CaNormalInfo.h"
#include "TSBase/CaToolType.h"
#include "TSLib/CaInitializableTool.h"
#include "TSLib/CaToolList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using krv::test::stdoutOf;

namespace {

// A list that makes initialisable tools, as a list defining tools on the
// server does.
class InitializingList : public CaToolList
{
protected:
    // Gives null while the list has no tool server, because the tool is built on that server.
    CaTool* createTool(const char* name, unsigned char type, int, int imags, int reals) override
    {
        return getToolServer() ? new CaInitializableTool(getToolServer(), name, type, imags, reals) : nullptr;
    }
};

// Counts the RIGREALS_CHANGED events of one body. The body is handed a raw pointer to this object,
// which never detaches, so no such event may be sent once it is gone.
class Changes
{
public:
    explicit Changes(CaRigidBody& body)
    {
        body.attach(CaRigidBody::RIGREALS_CHANGED, &Changes::count, this);
    }
    static void count(CaSubject*, void* self, const char*) { ++static_cast<Changes*>(self)->reals; }
    int reals = 0;
};

// Re-exports setNumberOfReals() as public, so that a test can resize a tool directly.
class ResizableTool : public CaTool
{
public:
    using CaTool::CaTool;
    using CaTool::setNumberOfReals;
};

} // namespace

// 45.5 is the sum of the nine coordinates, 6 + 15 + 24.5, which depends neither on the order of
// the markers nor on the zero marker that growing to four appends. equals() must still tell four
// markers from three, although the signatures agree.
TEST(CaRigidBody, SignatureMatchesPermutedMarkersAndSurvivesResizing)
{
    const Vector3d points[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9.5}};
    const Vector3d permuted[] = {{7, 8, 9.5}, {1, 2, 3}, {4, 5, 6}};
    ResizableTool a(nullptr, "a", 0, 0, 3);
    CaTool b(nullptr, "b", 0, 0, 3);
    a.setRigReals(points);
    b.setRigReals(permuted);
    EXPECT_DOUBLE_EQ(a.getSignature(), 45.5);
    EXPECT_TRUE(a.equals(b));

    Changes changes(a);
    // Asking for the count already set must raise no event; only the step from 3 to 4 does.
    a.setNumberOfReals(3);
    EXPECT_EQ(changes.reals, 0);
    a.setNumberOfReals(4);
    EXPECT_EQ(changes.reals, 1);
    EXPECT_EQ(a.getRigReal(3), Vector3d(0, 0, 0));
    EXPECT_EQ(a.getRigReal(2), Vector3d(7, 8, 9.5));
    EXPECT_DOUBLE_EQ(a.getSignature(), 45.5);
    EXPECT_FALSE(a.equals(b));
}

TEST(CaTool, VisibilityPlugAndTransformValidity)
{
    auto connected = sim::connectedList({sim::tool("t", 1.0, 4)});
    CaTool* tool = connected.list->getTool("t");
    EXPECT_EQ(tool->updateReals(), 0);
    EXPECT_TRUE(tool->isToolVisible());
    // With one of four markers hidden the tool still counts as visible, but
    // hasValidTransformation() accepts that only when given false. Hiding a second marker leaves
    // two, and the tool is no longer visible.
    connected.scene->setMarkerHidden("t", 0, true);
    EXPECT_TRUE(tool->hasValidTransformation(false));
    EXPECT_FALSE(tool->hasValidTransformation(true));
    EXPECT_EQ(tool->numberOfRealsVisible(), 3);
    EXPECT_TRUE(tool->isToolVisible());
    connected.scene->setMarkerHidden("t", 1, true);
    tool->updateReals();
    EXPECT_FALSE(tool->isToolVisible());

    connected.scene->setInView("t", false);
    // Out of view, the update returns -10 and must also invalidate the transformation and the RMS,
    // so that old values do not pass for current ones.
    EXPECT_EQ(tool->updateTransform(), -10);
    EXPECT_FALSE(tool->isTransformValid());
    EXPECT_FALSE(tool->isRmsValid());

    QSignalSpy plugged(tool, SIGNAL(ToolPluggedSIG()));
    QSignalSpy unplugged(tool, SIGNAL(ToolUnpluggedSIG()));
    // The second unplug() finds nothing to change and emits no signal, while plug() emits one on
    // each call, even with the same argument.
    tool->unplug();
    tool->unplug();
    tool->plug(3);
    tool->plug(3);
    EXPECT_EQ(unplugged.count(), 1);
    EXPECT_EQ(plugged.count(), 2);
}

TEST(CaInitializableTool, ReportedDataInitialisationAndNormals)
{
    sim::configurePlugin();
    InitializingList list;
    sim::Control* scene = sim::control();
    ASSERT_NE(scene, nullptr);
    sim::ToolDefinition definition = sim::tool("probe", 1.0, 3, {Vector3d(0, 0, 1)}, 4);
    definition.identifier = 17;
    definition.owner = std::string(1023, 'o');
    definition.calibrationStartIndex = 2;
    definition.calibrationDate = 20261212;
    definition.numberOfPlugs = 2;
    definition.type = 12;
    ASSERT_TRUE(scene->defineTool(definition));
    // An owner of 1023 characters was accepted; one more is refused. The name changes as well, so
    // that a duplicate name cannot be the reason.
    definition.owner += "o";
    definition.name = "other";
    EXPECT_FALSE(scene->defineTool(definition));
    ASSERT_EQ(list.connect("localhost", 2222), 0);
    auto* probe = qobject_cast<CaInitializableTool*>(list.getTool("probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->getIdentifier(), 17);
    EXPECT_EQ(std::string(probe->getOwnerName()).size(), 1023U);
    EXPECT_EQ(probe->getNumberOfPlugs(), 2);
    EXPECT_TRUE(CaToolType::isCalibrateable(probe->getType()));

    EXPECT_EQ(probe->initialize(), 0);
    const sim::InitializeRecord record = scene->lastInitialized();
    EXPECT_EQ(record.port, 4);
    EXPECT_EQ(record.calibrationDate, 20261212);
    EXPECT_EQ(record.reals.size(), 3U);
    // A queued status answers one call of the named operation: the first calibrate() below returns
    // -20, the next one 0 again.
    scene->queueStatus("initializeTool", -22);
    EXPECT_EQ(probe->initialize(), -22);
    scene->queueStatus("calibrate", -20);
    EXPECT_EQ(probe->calibrate(), -20);
    EXPECT_EQ(probe->calibrate(), 0);
    EXPECT_EQ(scene->lastCalibrated(), std::vector<Vector3d>{Vector3d(0, 0, 1)});

    std::string printed = stdoutOf([&] { EXPECT_EQ(probe->writeNormalInfo(), -11); });
    EXPECT_NE(printed.find("writeNormalInfo(): no normal info defined."), std::string::npos);
    EXPECT_EQ(probe->readNormalInfo(), -23);
    CaNormalInfo normals(3);
    normals.setNormal(1, Vector3d(0, 1, 0));
    // The limit loses its fraction on the way to the server: 70.5 is stored as 70 and reads back
    // as 70.0.
    normals.setMarkerAngleLimit(70.5);
    probe->setNormalInfo(&normals);
    EXPECT_EQ(probe->writeNormalInfo(), 0);
    sim::NormalRecord stored;
    ASSERT_TRUE(scene->normalsOf("probe", stored));
    EXPECT_EQ(stored.markerAngleLimit, 70);
    // Dropping the local info first makes sure that the values checked below come from the server.
    probe->setNormalInfo(nullptr);
    EXPECT_EQ(probe->readNormalInfo(), 0);
    ASSERT_NE(probe->getNormalInfo(), nullptr);
    EXPECT_EQ(probe->getNormalInfo()->getNormal(1), Vector3d(0, 1, 0));
    EXPECT_DOUBLE_EQ(probe->getNormalInfo()->getMarkerAngleLimit(), 70.0);

    probe->unplug();
    printed = stdoutOf([&] { EXPECT_EQ(probe->initialize(), -11); });
    EXPECT_NE(printed.find("attempt to initialize a non-plugged tool."), std::string::npos);
}

namespace {

// Counts its own destruction in a counter of the caller, which has to outlive it.
class Note : public CaClientData
{
public:
    explicit Note(int& deleted) : m_deleted(deleted) {}
    ~Note() override { ++m_deleted; }

private:
    int& m_deleted;
};

} // namespace

TEST(CaClientDataMixin, ToolDeletesTheDataItHoldsAndHandsBackTheOldOne)
{
    int deleted = 0;
    {
        CaTool tool(nullptr, "t", 0, 0, 0);
        EXPECT_EQ(tool.setClientData(new Note(deleted)), nullptr);
        // The old object now belongs to the caller, hence the unique_ptr. On leaving the block it
        // goes first, then the tool, declared earlier, deletes the second one, which makes 2.
        std::unique_ptr<CaClientData> previous(tool.setClientData(new Note(deleted)));
        EXPECT_NE(previous, nullptr);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 2);
}

TEST(CaNormalInfo, ResizeKeepsLeadingNormalsAndCopiesAreDeep)
{
    CaNormalInfo info(2);
    EXPECT_DOUBLE_EQ(info.getMarkerAngleLimit(), 70.0);
    EXPECT_EQ(info.getMinMarkerVisible(), 3);
    info.setNormal(1, Vector3d(0, 0, 1));
    CaNormalInfo copy(info);
    info.setNumberOfNormals(3);
    EXPECT_EQ(info.getNormal(1), Vector3d(0, 0, 1));
    EXPECT_EQ(info.getNormal(2), Vector3d(0, 0, 0));
    // Changing the original after the copy shows that the two share no storage.
    info.setNormal(1, Vector3d(1, 0, 0));
    EXPECT_EQ(copy.getNumberOfNormals(), 2);
    EXPECT_EQ(copy.getNormal(1), Vector3d(0, 0, 1));
    info.setNumberOfNormals(1);
    EXPECT_EQ(info.getNumberOfNormals(), 1);
}

TEST(CaToolType, CalibrateableAndVerifyableTypes)
{
    struct Case
    {
        unsigned char type;
        bool calibrateable;
        bool verifyable;
    };
    // The pair 105 and 106 sits on either side of a limit for both answers, while 99 and 100
    // differ only in being calibrateable.
    const Case cases[] = {{0, false, true},   {12, true, true},   {13, true, true},  {14, false, true},
                          {15, false, false}, {16, false, true},  {17, false, true}, {99, false, true},
                          {100, true, true},  {105, true, true},  {106, false, false}, {255, false, false}};
    for (const Case& c : cases) {
        // Cast to int, since an unsigned char would be printed as a character.
        EXPECT_EQ(CaToolType::isCalibrateable(c.type), c.calibrateable) << int(c.type);
        EXPECT_EQ(CaToolType::isVerifyable(c.type), c.verifyable) << int(c.type);
    }
}

TEST(CaTool, ToolsWithMorePointsThanTheServerBuffersKeepTheRest)
{
    auto connected = sim::connectedList({sim::tool("t", 1.0, 3, {Vector3d(1, 2, 3)})});
    // Named like the tracked tool, but with ten imaginary points.
    CaTool wide(connected.list->getToolServer(), "t", 0, 10, 3);
    // The server's tool has a single imaginary point, so the update fills index 0 and leaves index
    // 9 at zero, yet still counts as a success.
    EXPECT_EQ(wide.updateImags(), 0);
    EXPECT_TRUE(wide.isImagsValid());
    EXPECT_EQ(wide.getImag(0), Vector3d(1, 2, 3));
    EXPECT_EQ(wide.getImag(9), Vector3d(0, 0, 0));
}
