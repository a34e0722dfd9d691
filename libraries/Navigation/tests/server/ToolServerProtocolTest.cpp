// Request by request against a client interface that serves a simulated
// camera whose poses are known, spoken to by a raw peer that reads every
// field at its protocol offset.
#include "RawClient.h"
#include "SimulatedToollist.h"
#include "TSLib/Tool.h"
#include "TSServer/ClientSocketInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using krv::test::RawClient;
namespace pk = krv::test::packet;

namespace {

// Both probes hold the number 1, in little-endian and in big-endian order. On the little-endian
// test host littleProbe makes the server swap, so numbers come back big-endian, and bigProbe
// leaves them in host order. The names describe the bytes sent, not the replies.
const std::uint8_t littleProbe[4] = {1, 0, 0, 0};
const std::uint8_t bigProbe[4] = {0, 0, 0, 1};

// Each test gets its own real socket connection: a raw peer on one end, the interface under test
// on the other, and m_list behind it. Tests change m_list directly and look at the effect through
// the peer. Nothing is connected at protocol level until a test calls connect() or sends its own
// Connect.
class ProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so parallel runs don't collide; the peer asks
        // the listener which one it got.
        ASSERT_EQ(0, m_listener.open(0));
        m_client = std::make_unique<RawClient>(m_listener.getBoundPort());
        ASSERT_TRUE(m_client->isConnected());
        int descriptor = -1;
        std::string address;
        // The peer's connection already waits in the listen queue here, because a TCP connect
        // completes before the server accepts it. That is why one thread can play both ends.
        ASSERT_EQ(0, m_listener.waitForClientRequest(descriptor, address, 5000));
        m_interface = std::make_unique<ClientSocketInterface>(descriptor, &m_list, 300);
    }

    void TearDown() override
    {
        // The interface goes first, while its peer is still connected and the list it points to
        // still exists.
        m_interface.reset();
        m_client.reset();
    }

    // Connect with swapping on: every I32 and F32 arrives big-endian.
    void connect()
    {
        // littleProbe asks for swapped numbers, so tests that use this helper read and write
        // fields with the big-endian flag set to true. A failed ASSERT leaves this helper but not
        // the calling test.
        ASSERT_TRUE(m_client->sendFrame(pk::connect(1, littleProbe)));
        const RawClient::Bytes reply = m_client->expectFrame();
        ASSERT_EQ(12u, reply.size());
        ASSERT_EQ(21, reply[0]);
    }

    // Returns one frame. Requests answered by several frames need further expectFrame() calls
    // until the closing OK, or the leftovers are taken for the reply to the next request.
    RawClient::Bytes ask(const RawClient::Bytes& request)
    {
        // EXPECT, because a fatal ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(m_client->sendFrame(request));
        return m_client->expectFrame();
    }

    // An error frame is 4 bytes of type and padding, a 4-byte code and 256 bytes of text: 4 + 4 +
    // 256 = 264. The code is read big-endian whatever probe was sent, unlike the I32 fields of
    // other replies.
    static void expectError(const RawClient::Bytes& reply, std::uint32_t code, const std::string& text)
    {
        // Ends the helper before the fixed offsets below are read from a shorter reply.
        ASSERT_EQ(264u, reply.size());
        EXPECT_EQ(99, reply[0]);
        EXPECT_EQ(code, pk::beU32(reply, 4));
        EXPECT_EQ(text, pk::text(reply, 8, 256));
        EXPECT_EQ(0, reply[263]);
    }

    // The size matters as much as the type: some data replies, such as Marker and nearest tool,
    // also start with 20 but are longer.
    static void expectOK(const RawClient::Bytes& reply)
    {
        ASSERT_EQ(4u, reply.size());
        EXPECT_EQ(20, reply[0]);
    }

    // Members are destroyed in reverse order, so the interface goes before the list it holds a
    // pointer to, even if TearDown() did not get to run.
    SimulatedToollist m_list{4, 1};
    CaServerStreamSocket m_listener;
    std::unique_ptr<RawClient> m_client;
    std::unique_ptr<ClientSocketInterface> m_interface;
};

} // namespace

// All steps run on one connection, so their order is part of the test: each reply depends on the
// state the earlier requests left behind.
TEST_F(ProtocolTest, HandshakeSequence)
{
    struct Step
    {
        RawClient::Bytes request;
        unsigned char type;
        std::uint32_t code;
        std::string text;
    };
    // A refused Connect is no dead end: the state in the error text has moved from -53 to 17 by
    // the third step, and a later Connect with version 1 still succeeds. An unknown type gets its
    // own code 11 even before Connect. Exit stands last because it ends the session.
    const Step steps[] = {
        {pk::request(22, 4), 99, 17, "Toolsserver error state: -53"},
        {pk::connect(2, bigProbe), 99, 18, "Incompatible protocol version: 2 != 1"},
        {pk::named(25, "SimPointer"), 99, 17, "Toolsserver error state: 17"},
        {pk::request(40, 4), 99, 11, "Unsupported request on client socket."},
        {pk::connect(1, bigProbe), 21, 1, ""},
        {pk::request(22, 4), 20, 0, ""},
        {pk::request(50, 4), 20, 0, ""},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        const RawClient::Bytes reply = ask(step.request);
        // An empty frame would make reply[0] an out-of-range read.
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(step.type, reply[0]);
        if (step.type == 99)
            expectError(reply, step.code, step.text);
        if (step.type == 21) {
            // Type and padding, then two 4-byte numbers, both 1 and both big-endian even though
            // this Connect asked for no swapping.
            ASSERT_EQ(12u, reply.size());
            EXPECT_EQ(1u, pk::beU32(reply, 4));
            EXPECT_EQ(1u, pk::beU32(reply, 8));
        }
    }
}

// The second round sends another Connect on the same connection, so this also shows that a
// repeated Connect replaces the byte order chosen before.
TEST_F(ProtocolTest, ProbeChoosesTheByteOrderOfIntFields)
{
    // Pressed before the first request, so that request 32 has a switch state to report. The same
    // state is expected in both rounds.
    m_list.pressSwitch(3, true);
    struct Case
    {
        const std::uint8_t* probe;
        bool bigEndian;
    };
    for (const Case& c : {Case{bigProbe, false}, Case{littleProbe, true}}) {
        SCOPED_TRACE(c.bigEndian);
        const RawClient::Bytes reply = ask(pk::connect(1, c.probe));
        ASSERT_EQ(12u, reply.size());
        EXPECT_EQ(1u, pk::beU32(reply, 4));
        EXPECT_EQ(1u, pk::beU32(reply, 8));
        // The server's own byte order without swapping (the test host's: little).
        const RawClient::Bytes switchReply = ask(pk::request(32, 4));
        ASSERT_EQ(12u, switchReply.size());
        EXPECT_EQ(32, switchReply[0]);
        // Switch 3 arrives as the bytes 3 0 0 0 after bigProbe and as 0 0 0 3 after littleProbe.
        // Read in the wrong order it would be 50331648.
        EXPECT_EQ(3, pk::i32(switchReply, 4, c.bigEndian));
        EXPECT_EQ(1, pk::i32(switchReply, 8, c.bigEndian));
    }
}

// Slot 1 stays empty on purpose, so the records must carry the real slot numbers 0 and 2, not a
// running count.
TEST_F(ProtocolTest, ToolcheckForAndRigtransGiveKnownPoses)
{
    ASSERT_FALSE(m_list.toolArrives(0, "Ref", 4).empty());
    ASSERT_FALSE(m_list.toolArrives(2, "Probe", 5).empty());
    for (int i = 0; i < 3; ++i)
        m_list.advance();
    connect();

    // Records in slot order, then OK.
    RawClient::Bytes record = ask(pk::request(23, 4));
    // Record layout: slot at 4, name at 8, type at 40, number of real markers at 44, then the
    // markers from 48 with three floats each, and the owner at 536.
    ASSERT_EQ(560u, record.size());
    EXPECT_EQ(23, record[0]);
    EXPECT_EQ(0, pk::i32(record, 4, true));
    EXPECT_EQ("Ref", pk::text(record, 8, 32));
    EXPECT_EQ(4, pk::i32(record, 44, true));
    EXPECT_FLOAT_EQ(40.0f, pk::f32(record, 48, true));
    EXPECT_EQ("simulato", std::string(reinterpret_cast<const char*>(record.data()) + 536, 8))
        << "owner cut to 8 characters without terminator";
    EXPECT_EQ(0, record[544]);
    // The second record of the same Toolcheck. Nothing was sent for it; it was queued behind the
    // first.
    record = m_client->expectFrame();
    ASSERT_EQ(560u, record.size());
    EXPECT_EQ(2, pk::i32(record, 4, true));
    EXPECT_EQ("Probe", pk::text(record, 8, 32));
    EXPECT_EQ(5, pk::i32(record, 44, true));
    expectOK(m_client->expectFrame());

    // The expected poses are computed for this frame, so the list must not advance until the last
    // pose below has been compared.
    const int frame = m_list.frame();
    // Relative to the camera: the simulated pose itself.
    RawClient::Bytes pose = ask(pk::named(29, "Probe"));
    // 4 bytes of type and padding, 32 of name, 36 of rotation, 12 of translation and one float:
    // 88.
    ASSERT_EQ(88u, pose.size());
    EXPECT_EQ(29, pose[0]);
    EXPECT_EQ("Probe", pk::text(pose, 4, 32));
    const Matrix3x3 R = SimulatedToollist::rotationAt(2, frame);
    const Vector3d t = SimulatedToollist::translationAt(2, frame);
    for (int i = 0; i < 3; ++i) {
        // The rotation is sent row by row: element (1, 2) lies at 36 + 12 + 8 = 56. The
        // translation follows at 72, right after the ninth element.
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(R[i][j], pk::f32(pose, 36 + 12 * i + 4 * j, true), 1e-5);
        EXPECT_NEAR(t[i], pk::f32(pose, 72 + 4 * i, true), 1e-3);
    }
    EXPECT_FLOAT_EQ(0.12f, pk::f32(pose, 84, true));

    // Relative to "Ref": R_ref^T (t - t_ref).
    expectOK(ask(pk::named(24, "Ref")));
    pose = ask(pk::named(29, "Probe"));
    ASSERT_EQ(88u, pose.size());
    const Matrix3x3 Rref = SimulatedToollist::rotationAt(0, frame);
    const Vector3d relative = Rref.transpose() * (t - SimulatedToollist::translationAt(0, frame));
    // The transpose of a rotation is its inverse, so this is the probe's orientation seen from the
    // reference tool.
    const Matrix3x3 relativeR = Rref.transpose() * R;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(relative[i], pk::f32(pose, 72 + 4 * i, true), 1e-3);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(relativeR[i][j], pk::f32(pose, 36 + 12 * i + 4 * j, true), 1e-5);
    }

    // "CAM" is the camera even when a tool is called so; unknown names are errors.
    expectOK(ask(pk::named(24, "CAM")));
    // One coordinate is enough here to tell the camera pose from the one relative to "Ref".
    pose = ask(pk::named(29, "Probe"));
    EXPECT_NEAR(t[0], pk::f32(pose, 72, true), 1e-3);
    expectError(ask(pk::named(24, "Nobody")), 9, "There is no tool with this name");
    expectError(ask(pk::named(29, "Nobody")), 9, "There is no tool with this name");
}

// The hidden tool sits in the higher slot, so the good record comes first and the error stands
// between it and the closing OK.
TEST_F(ProtocolTest, AllRigtransReportsAnInvisibleToolAndGoesOn)
{
    ASSERT_FALSE(m_list.toolArrives(0, "Seen", 4).empty());
    ASSERT_FALSE(m_list.toolArrives(1, "Hidden", 4).empty());
    m_list.advance();
    // A pose made wholly of this value is what makes the server treat the tool as not in view.
    const double x = Tool::invalidValue;
    m_list.getTool(std::string("Hidden"))
        ->updateTransform(Tool::invalidVector, Matrix3x3(x, x, x, x, x, x, x, x, x));
    connect();

    // The list changed since the interface was made: Toolcheck first.
    expectError(ask(pk::request(30, 4)), 6, "Toolchange detected at the Stroberbox.");
    // Reads the two records and the OK. Only after this Toolcheck does request 30 deliver poses
    // instead of error 6.
    ask(pk::request(23, 4));
    m_client->expectFrame();
    expectOK(m_client->expectFrame());

    // An error for one tool does not end the list: the frames are record, error, OK, and all three
    // must be read.
    const RawClient::Bytes record = ask(pk::request(30, 4));
    ASSERT_EQ(88u, record.size());
    EXPECT_EQ(30, record[0]);
    EXPECT_EQ("Seen", pk::text(record, 4, 32));
    expectError(m_client->expectFrame(), 8, "Tools is not in view.");
    expectOK(m_client->expectFrame());

    // With the hidden tool as the frame of reference nothing else is sent.
    expectOK(ask(pk::named(24, "Hidden")));
    expectError(ask(pk::request(30, 4)), 7, "Frame of reference is not in view.");
    // Had a pose record followed the error, it would be read here in place of the 4-byte OK.
    expectOK(ask(pk::request(22, 4)));
}

// Frames are built by hand so that the announced counts can disagree with what the packet has room
// for.
TEST_F(ProtocolTest, ToolInitCreatesAToolAndRefusesBadCounts)
{
    connect();
    auto toolInit = [](int slot, const std::string& name, int real, int imaginary, const std::string& owner) {
        RawClient::Bytes bytes = pk::request(36, 560);
        pk::putI32(bytes, 4, slot, true);
        pk::putText(bytes, 8, name);
        pk::putI32(bytes, 40, 15, true);
        pk::putI32(bytes, 44, real, true);
        // The 32 marker places end at 48 + 32 * 12 = 432, where the imaginary count begins. The
        // loop stops there, while the count field keeps the oversized number that the server has
        // to refuse.
        for (int k = 0; k < std::min(real, 32); ++k)
            pk::putF32(bytes, 48 + 12 * k, 10.0f * k, true);
        pk::putI32(bytes, 432, imaginary, true);
        pk::putI32(bytes, 532, 77, true);
        pk::putText(bytes, 536, owner);
        return bytes;
    };
    struct Case
    {
        int real;
        int imaginary;
        bool accepted;
    };
    // 33 and 9 are one above the limits of 32 real and 8 imaginary markers. All cases aim at slot
    // 1, so the accepted one must come last: it takes the slot, and a later refusal could then
    // have the wrong cause. A negative count is accepted.
    for (const Case& c : {Case{33, 0, false}, Case{1000, 0, false}, Case{3, 9, false}, Case{-5, 0, true}}) {
        // Gives each case its own number in a failure message, such as 309 for 3 real and 9
        // imaginary markers.
        SCOPED_TRACE(c.real * 100 + c.imaginary);
        const RawClient::Bytes reply = ask(toolInit(1, "New" + std::to_string(c.real), c.real, c.imaginary, "x"));
        if (c.accepted)
            expectOK(reply);
        else
            expectError(reply, 15, "Error while initializing a new tool.");
    }
    // A name without terminator is no name.
    RawClient::Bytes unterminated = toolInit(2, std::string(32, 'N'), 3, 0, "x");
    expectError(ask(unterminated), 15, "Error while initializing a new tool.");

    expectOK(ask(toolInit(2, "Drill", 3, 1, "ownerwithlongname")));
    // Looks into the list itself, to check what was stored and not just what was answered.
    const std::shared_ptr<Tool> drill = m_list.shareTool(2u);
    ASSERT_TRUE(drill);
    EXPECT_EQ("Drill", drill->getName());
    // 17 characters were sent. At most 12 may be kept, and the first 11 must be intact.
    EXPECT_EQ("ownerwithlo", drill->getOwner().substr(0, 11)) << "owner read up to the next field";
    EXPECT_LE(drill->getOwner().size(), 12u);
    EXPECT_EQ(3u, drill->getNumberOfRealMarkers());
    EXPECT_EQ(1u, drill->getNumberOfImaginaryMarkers());
    // The lambda gave marker k the x value 10 * k, so marker 2 has 20. This catches a wrong stride
    // between markers.
    EXPECT_DOUBLE_EQ(20.0, drill->getRealMarker(2).x());
    // The slot is taken now.
    expectError(ask(toolInit(2, "Other", 3, 0, "x")), 15, "Error while initializing a new tool.");

    // Toolcheck lists type 15 as 6.
    ask(pk::request(23, 4));
    RawClient::Bytes record = m_client->expectFrame();
    // ask() has already taken the first record, that of slot 1. The size check ends the loop at
    // the 4-byte OK if "Drill" is missing, and the ASSERT below then fails instead of waiting for
    // more frames.
    while (record.size() == 560 && pk::text(record, 8, 32) != "Drill")
        record = m_client->expectFrame();
    ASSERT_EQ(560u, record.size());
    EXPECT_EQ(6, pk::i32(record, 40, true));
}

// One session goes through three groups of requests; the reference tool and the type filter set on
// the way stay in force for the later ones.
TEST_F(ProtocolTest, NormalsCalibrationAndNearestTool)
{
    ASSERT_FALSE(m_list.toolArrives(0, "Ref", 4).empty());
    ASSERT_FALSE(m_list.toolArrives(1, "Near", 4).empty());
    m_list.advance();
    connect();
    ask(pk::request(23, 4));
    m_client->expectFrame();
    expectOK(m_client->expectFrame());

    RawClient::Bytes normals = pk::named(34, "Near", 440);
    // "Near" has 4 real markers, so announcing 2 normals is refused. The same frame is then
    // corrected and sent again.
    pk::putI32(normals, 36, 2, true);
    expectError(ask(normals), 9, "The number of normal vectors doesn't match the number of reals");
    pk::putI32(normals, 36, 4, true);
    pk::putF32(normals, 40, 1.0f, true);
    pk::putI32(normals, 424, 45, true);
    // 2.0 is out of range for this field, yet the request as a whole succeeds and 0 is stored; 0.5
    // in the next field is kept as sent.
    pk::putF32(normals, 432, 2.0f, true);
    pk::putF32(normals, 436, 0.5f, true);
    expectOK(ask(normals));
    RawClient::Bytes reply = ask(pk::named(38, "Near"));
    // The reply uses the same offsets as request 34, so each value is read back where it was
    // written.
    ASSERT_EQ(440u, reply.size());
    EXPECT_EQ(4, pk::i32(reply, 36, true));
    EXPECT_FLOAT_EQ(1.0f, pk::f32(reply, 40, true));
    EXPECT_EQ(45, pk::i32(reply, 424, true));
    EXPECT_FLOAT_EQ(0.0f, pk::f32(reply, 432, true)) << "max3D out of range stores 0";
    EXPECT_FLOAT_EQ(0.5f, pk::f32(reply, 436, true));

    // Nearest tool: only type 0 by default, the simulated tools are type 1.
    expectOK(ask(pk::named(24, "Ref")));
    expectError(ask(pk::request(31, 4)), 14, "No tool is close enough to the FOR.");
    RawClient::Bytes filter = pk::request(37, 260);
    // The filter has one byte for each type from 0 to 255, starting at offset 4, which makes 260
    // bytes. Setting byte 5 switches on type 1.
    filter[4 + 1] = 1;
    expectOK(ask(filter));
    reply = ask(pk::request(31, 4));
    ASSERT_EQ(140u, reply.size());
    EXPECT_EQ(20, reply[0]);
    // "Ref" has the same type and lies at distance 0 from itself, so the answer "Near" also shows
    // that the reference tool is left out of the search.
    EXPECT_EQ("Near", pk::text(reply, 4, 32));

    m_list.setCalibrationAccepted(false);
    expectError(ask(pk::named(35, "Near", 40)), 13, "Error while updating calibration.");
    // For this request the text ends with a full stop, unlike the same message for requests 24,
    // 25, 27, 29 and 38. The comparison is exact, so the difference must stay.
    expectError(ask(pk::named(35, "Nobody", 40)), 9, "There is no tool with this name.");
}

TEST_F(ProtocolTest, MarkerAndImaginaryRecords)
{
    // Three real and two imaginary markers, so that the two kinds of record can't be mixed up by
    // their counts.
    Tool* tool = m_list.createTool(9, 0, "Pointer", "lab", 0, 0, 0, SimulatedToollist::squareMarkers(3),
                                   {{0.0, 0.0, 100.0}, {5.0, 0.0, 0.0}}, 0, true);
    ASSERT_NE(nullptr, tool);
    ASSERT_TRUE(m_list.initTool(1, tool));
    m_list.advance();
    connect();
    ask(pk::request(23, 4));
    expectOK(m_client->expectFrame());

    const int frame = m_list.frame();
    const Matrix3x3 R = SimulatedToollist::rotationAt(1, frame);
    const Vector3d t = SimulatedToollist::translationAt(1, frame);

    RawClient::Bytes marker = ask(pk::named(25, "Pointer"));
    ASSERT_EQ(428u, marker.size());
    EXPECT_EQ(20, marker[0]);
    EXPECT_EQ("Pointer", pk::text(marker, 4, 32));
    EXPECT_EQ(3, pk::i32(marker, 36, true));
    // Markers are defined in the tool's own coordinates and sent in the camera's, so the expected
    // position is R * m + t.
    const Vector3d first = R * SimulatedToollist::squareMarkers(3)[0] + t;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(first[c], pk::f32(marker, 40 + 4 * c, true), 1e-3);
    EXPECT_FLOAT_EQ(0.11f, pk::f32(marker, 424, true));
    // The fourth marker place starts at 40 + 36 = 76.
    EXPECT_EQ(0.0f, pk::f32(marker, 40 + 12 * 3, true)) << "bytes past the markers are zero";

    // The request for all tools starts its records with its own type 26 and ends with an OK. The
    // single request 25 answers with type 20 and sends no OK after it.
    const RawClient::Bytes all = ask(pk::request(26, 4));
    ASSERT_EQ(428u, all.size());
    EXPECT_EQ(26, all[0]);
    EXPECT_EQ("Pointer", pk::text(all, 4, 32));
    expectOK(m_client->expectFrame());

    const Vector3d tip = R * Vector3d(0.0, 0.0, 100.0) + t;
    const RawClient::Bytes imaginary = ask(pk::named(27, "Pointer"));
    // 40 bytes up to the markers, 8 places of 12 bytes and one float: 140.
    ASSERT_EQ(140u, imaginary.size());
    EXPECT_EQ(2, pk::i32(imaginary, 36, true));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(tip[c], pk::f32(imaginary, 40 + 4 * c, true), 1e-3);
    const RawClient::Bytes allImaginary = ask(pk::request(28, 4));
    ASSERT_EQ(140u, allImaginary.size());
    EXPECT_EQ(28, allImaginary[0]);
    EXPECT_NEAR(tip[2], pk::f32(allImaginary, 48, true), 1e-3);
    expectOK(m_client->expectFrame());

    // Unknown names, and a name without terminator.
    expectError(ask(pk::named(25, "Nobody")), 9, "There is no tool with this name");
    expectError(ask(pk::named(27, std::string(32, 'P'))), 9, "There is no tool with this name");
    expectError(ask(pk::named(38, "Nobody")), 9, "There is no tool with this name");
}

TEST_F(ProtocolTest, StatusErrorsCarryTheCameraStatusAndAlwaysEndTheirText)
{
    connect();
    m_list.setCameraStatus(-12, "Camera not found");
    // The negative status travels as its 32-bit pattern, so -12 is read back as 4294967284.
    expectError(ask(pk::request(22, 4)), static_cast<std::uint32_t>(-12), "Camera not found");
    m_list.setCameraStatus(-13, std::string(300, 'x'));
    const RawClient::Bytes reply = ask(pk::request(22, 4));
    ASSERT_EQ(264u, reply.size());
    // 300 characters are cut to 255, which leaves byte 8 + 255 = 263 for the closing zero.
    EXPECT_EQ(std::string(255, 'x'), pk::text(reply, 8, 256));
    EXPECT_EQ(0, reply[263]);
    // The padding of the request comes back; nothing else of it does.
    RawClient::Bytes padded = pk::request(40, 200);
    padded[1] = 'a';
    padded[2] = 'b';
    padded[3] = 'c';
    // Fills everything after the padding with a value that would be noticed in the reply. The
    // error text is 37 characters long and ends at byte 45, so byte 100 must be zero and not 0x5a.
    std::fill(padded.begin() + 4, padded.end(), 0x5a);
    const RawClient::Bytes unknown = ask(padded);
    ASSERT_EQ(264u, unknown.size());
    EXPECT_EQ('a', unknown[1]);
    EXPECT_EQ('c', unknown[3]);
    EXPECT_EQ("Unsupported request on client socket.", pk::text(unknown, 8, 256));
    EXPECT_EQ(0, unknown[100]);
}

TEST_F(ProtocolTest, NearestToolLimitsAndOddTypes)
{
    connect();
    // An empty list: no record, only OK.
    expectOK(ask(pk::request(23, 4)));

    // Puts a tool at an exact position, so distances are round numbers. A failed ASSERT returns
    // from the lambda only.
    auto place = [this](unsigned int slot, const std::string& name, int type, const Vector3d& where) {
        Tool* tool = m_list.createTool(1, 0, name, "lab", type, 0, 0, SimulatedToollist::squareMarkers(3), {}, 0,
                                       true);
        ASSERT_NE(nullptr, tool);
        ASSERT_TRUE(m_list.initTool(slot, tool));
        tool->updateTransform(where, Matrix3x3());
    };
    place(0, "Ref", 0, Vector3d(0.0, 0.0, 0.0));
    place(1, "Far", 0, Vector3d(1000.0, 0.0, 0.0));
    // If a type were cut to one byte, 300 would become 44 and -4 would become 252. Both are
    // switched on below, so these two nearer tools would win over "Far".
    place(2, "Odd", 300, Vector3d(1.0, 0.0, 0.0));
    place(3, "Negative", -4, Vector3d(2.0, 0.0, 0.0));
    // Four records and the OK: one read by ask(), three by the loop.
    ask(pk::request(23, 4));
    for (int i = 0; i < 3; ++i)
        m_client->expectFrame();
    expectOK(m_client->expectFrame());

    // No reference has been chosen yet on this connection, which is answered like a reference that
    // can't be seen.
    expectError(ask(pk::request(31, 4)), 7, "Frame of reference is not in view.");
    expectOK(ask(pk::named(24, "Ref")));
    RawClient::Bytes everyType = pk::request(37, 260);
    std::fill(everyType.begin() + 4, everyType.end(), 1);
    expectOK(ask(everyType));
    // Exactly 1000.0 away does not count; types outside 0 to 255 never do.
    expectError(ask(pk::request(31, 4)), 14, "No tool is close enough to the FOR.");
    // 999.0 is just inside the limit. "Odd" and "Negative" are still much nearer, so the answer
    // "Far" shows again that they are passed over.
    m_list.getTool(std::string("Far"))->updateTransform(Vector3d(999.0, 0.0, 0.0), Matrix3x3());
    const RawClient::Bytes nearest = ask(pk::request(31, 4));
    ASSERT_EQ(140u, nearest.size());
    EXPECT_EQ("Far", pk::text(nearest, 4, 32));
}
