// The whole server with the simulated camera plug-in: whatever a peer
// sends, it answers or closes that connection and goes on serving others.
#include "Patience.h"
#include "RawClient.h"
#include "TSServer/ToolServer.h"
#include "ToolLogFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

using krv::test::RawClient;
namespace pk = krv::test::packet;

namespace {

// Leaves numbers in the host's little-endian order, which is why the fields written in these tests
// pass false for big-endian. Error codes are big-endian all the same.
const std::uint8_t bigProbe[4] = {0, 0, 0, 1};

// Used instead of a plain sleep: the server needs this thread's event loop to remove ended
// clients, so sleeping would hold up what the tests wait for.
void processEventsFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Returns as soon as the condition holds, so a generous limit costs time only on failure. done()
// runs once more after the loop, even when it has just returned true, so a condition with side
// effects must bear being called again.
bool processEventsUntil(const std::function<bool()>& done, int limit = krv::test::patienceMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Linux lists each thread of the process as a directory here, so this counts threads of the whole
// test program, not just the server's.
int runningThreads()
{
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Starts a server on a free port with the simulated plug-in and runs the event loop until it
// listens. It can't use ASSERT because it returns a value, so callers check isListening() again
// before using the port.
std::unique_ptr<ToolServer> startServer(int maxClients = 4, int idleTimeout = 60000)
{
    const QFileInfo plugin(KRV_SIMULATED_CAMERA_PLUGIN);
    std::string directory = plugin.absolutePath().toStdString();
    std::string name = plugin.completeBaseName().toStdString();
    std::string file;
    ToolServerSettings settings;
    settings.port = 0;
    settings.maxClients = maxClients;
    // Short, so that a wait for a switch that nobody presses ends soon in the bad-input test.
    settings.switchTimeout = 300;
    settings.idleTimeout = idleTimeout;
    auto server = std::make_unique<ToolServer>(directory, name, file, false, false, settings);
    EXPECT_TRUE(processEventsUntil([&] { return server->isListening(); }));
    return server;
}

// Connect and Status on a new connection: the server still serves.
void expectServed(int port)
{
    // Takes a slot of its own for the length of this function, so callers need one free below the
    // cap. The server may count this client for a moment after the return, hence the waits on
    // getNumberOfClients() afterwards.
    RawClient client(port);
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(client.sendFrame(pk::connect(1, bigProbe)));
    // at() throws on an empty frame, which fails the test, where [] would read out of range.
    EXPECT_EQ(21, client.expectFrame().at(0));
    ASSERT_TRUE(client.sendFrame(pk::request(22, 4)));
    const RawClient::Bytes status = client.expectFrame();
    ASSERT_EQ(4u, status.size());
    EXPECT_EQ(20, status[0]);
}

// The replies up to the first error reply, close or silence.
enum class Ending { ErrorReply, Closed, Silence };

// Ordinary replies are skipped. The timeout applies to each frame, not to the whole call, and the
// limit of 100 frames keeps a peer that is answered without end from hanging the test.
Ending readUntilErrorOrClose(RawClient& client, int timeoutMs)
{
    for (int i = 0; i < 100; ++i) {
        RawClient::Bytes reply;
        const RawClient::Outcome outcome = client.readFrame(reply, timeoutMs);
        if (outcome == RawClient::Outcome::Closed)
            return Ending::Closed;
        if (outcome == RawClient::Outcome::Timeout)
            return Ending::Silence;
        // Type 99 marks an error. The size check comes first because a frame may be empty.
        if (!reply.empty() && reply[0] == 99)
            return Ending::ErrorReply;
    }
    return Ending::Silence;
}

// The length goes out high byte first: 600 becomes 2 and 88. It counts the payload without these
// two bytes.
RawClient::Bytes header(unsigned int length)
{
    return {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length & 0xff)};
}

// Only the counts are of interest here, so no marker positions are written. The frame keeps its
// full 560 bytes even if the count claims more markers than fit.
RawClient::Bytes toolInit(int real, int imaginary)
{
    RawClient::Bytes bytes = pk::request(36, 560);
    pk::putI32(bytes, 4, 3, false);
    pk::putText(bytes, 8, "Init");
    pk::putI32(bytes, 44, real, false);
    pk::putI32(bytes, 432, imaginary, false);
    return bytes;
}

} // namespace

// One server takes all the cases in turn, so damage done by one of them would show in the checks
// that follow it.
TEST(ToolServer, BadInputGivesAnErrorOrAClosedConnection)
{
    const std::unique_ptr<ToolServer> server = startServer();
    ASSERT_TRUE(server->isListening());
    const int port = server->getPort();

    // raw is sent as it stands, length header included, so a case can lie about its length.
    // expected is compared only for cases where the peer stays connected.
    struct Case
    {
        const char* what;
        bool connectFirst;
        std::vector<RawClient::Bytes> raw;
        bool closeAfter;
        Ending expected;
    };
    // Announces 100 bytes but carries 10: the size of 12 includes the header.
    RawClient::Bytes truncated = header(100);
    truncated.resize(12, 7);
    // Only 38 of the 65535 announced bytes follow, so the close has to come from the announced
    // length and not from a completed frame.
    RawClient::Bytes hugeHeader = header(65535);
    hugeHeader.resize(40, 1);
    auto frame = [](const RawClient::Bytes& payload) {
        RawClient::Bytes bytes = header(static_cast<unsigned int>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    // The name field from 4 to 35 is filled to its last byte, without a closing zero.
    RawClient::Bytes unterminated = pk::request(25, 36);
    std::fill(unterminated.begin() + 4, unterminated.end(), 'A');
    // Waits for switch 5 to reach state 1. Nobody presses it, so the reply has to come from the
    // switch timeout.
    RawClient::Bytes onSwitch = pk::request(33, 12);
    pk::putI32(onSwitch, 4, 5, false);
    pk::putI32(onSwitch, 8, 1, false);
    // The oversized frames are filled with 22, the type of a valid Status request, so it is their
    // length that gets them closed. Malformed content in a frame of acceptable length gets an
    // error reply instead.
    const Case cases[] = {
        {"truncated payload then close", true, {truncated}, true, Ending::Closed},
        {"empty frame", false, {header(0)}, false, Ending::ErrorReply},
        {"announced length 65535", true, {hugeHeader}, false, Ending::Closed},
        {"frame of 600 bytes", true, {frame(RawClient::Bytes(600, 22))}, false, Ending::Closed},
        {"frame of 65533 bytes", true, {frame(RawClient::Bytes(65533, 22))}, false, Ending::Closed},
        {"2-byte Marker frame", true, {frame({25, 0})}, false, Ending::ErrorReply},
        {"short Connect", false, {frame({21, 0, 0, 0, 0, 0, 0, 1})}, false, Ending::ErrorReply},
        {"unterminated name", true, {frame(unterminated)}, false, Ending::ErrorReply},
        {"ToolInit n = 33", true, {frame(toolInit(33, 0))}, false, Ending::ErrorReply},
        {"ToolInit n = 1000", true, {frame(toolInit(1000, 0))}, false, Ending::ErrorReply},
        {"ToolInit m = 9", true, {frame(toolInit(3, 9))}, false, Ending::ErrorReply},
        {"switch state that never comes", true, {frame(onSwitch)}, false, Ending::ErrorReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            RawClient client(port);
            ASSERT_TRUE(client.isConnected());
            // Without a Connect first, most requests would be refused for that reason and the case
            // would not reach the check it is meant for.
            if (c.connectFirst) {
                ASSERT_TRUE(client.sendFrame(pk::connect(1, bigProbe)));
                ASSERT_EQ(21, client.expectFrame().at(0));
            }
            // The result is not checked, since the server may close the connection while the rest
            // of a long frame is still being sent.
            for (const RawClient::Bytes& bytes : c.raw)
                client.sendRaw(bytes);
            // A peer that has closed can't read a reply, so this case is judged by the checks
            // after the block alone.
            if (c.closeAfter)
                client.close();
            else
                EXPECT_EQ(c.expected, readUntilErrorOrClose(client, krv::test::patienceMs));
        }
        // The client of the case has been destroyed by now, so these checks show both that others
        // are served and that its slot is given back.
        expectServed(port);
        EXPECT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 0; }));
    }
}

// Replies are read but not judged. What counts is that each new connection is accepted and that
// the server still answers properly at the end.
TEST(ToolServer, SeededGarbageNeverBreaksTheServer)
{
    const std::unique_ptr<ToolServer> server = startServer();
    ASSERT_TRUE(server->isListening());
    const int port = server->getPort();
    // A fixed seed makes a failing run repeatable with the same standard library; the
    // distributions may give other numbers with another one.
    std::mt19937 random(20261212u);
    std::uniform_int_distribution<int> byte(0, 255);
    // Covers the request types used in these tests and a few numbers on either side.
    std::uniform_int_distribution<int> type(18, 52);
    // Goes from the empty frame to well above 560, the longest request used here, so that some
    // frames are too long and close the connection.
    std::uniform_int_distribution<int> length(0, 700);
    std::unique_ptr<RawClient> client;
    int closed = 0;
    for (int i = 0; i < 200; ++i) {
        // A connection is kept for as long as the server keeps it, so garbage also meets the state
        // that earlier garbage left behind.
        if (!client || !client->isConnected()) {
            client = std::make_unique<RawClient>(port);
            ASSERT_TRUE(client->isConnected());
            ASSERT_TRUE(client->sendFrame(pk::connect(1, bigProbe)));
            client->expectFrame();
        }
        RawClient::Bytes payload(static_cast<std::size_t>(length(random)));
        for (unsigned char& b : payload)
            b = static_cast<unsigned char>(byte(random));
        // Two frames out of three get a type from the chosen range, to get past the check for
        // unknown types. The others keep a random first byte.
        if (!payload.empty() && i % 3 != 0)
            payload[0] = static_cast<unsigned char>(type(random));
        // Exit would end the connection on purpose; it is tested apart.
        if (!payload.empty() && payload[0] == 50)
            payload[0] = 51;
        client->sendFrame(payload);
        RawClient::Bytes reply;
        RawClient::Outcome outcome = RawClient::Outcome::Frame;
        // Reads until 60 ms pass in silence or the connection closes, because one request may
        // bring several frames. A reply that comes later is simply read in a later round.
        while (outcome == RawClient::Outcome::Frame)
            outcome = client->readFrame(reply, 60);
        if (outcome == RawClient::Outcome::Closed) {
            ++closed;
            // Makes the next round open a new connection.
            client.reset();
        }
        // The host program's event loop, where ended clients are removed.
        QCoreApplication::processEvents();
    }
    EXPECT_GT(closed, 0) << "frames above the packet size close their connection";
    // The last client may still be connected; without this the count could not reach 0.
    client.reset();
    EXPECT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 0; }));
    expectServed(port);
}

// The second, silent client is there to show that Exit does not reach beyond the connection it
// came from.
TEST(ToolServer, ExitEndsOnlyThatClient)
{
    const std::unique_ptr<ToolServer> server = startServer();
    ASSERT_TRUE(server->isListening());
    const int port = server->getPort();

    RawClient leaving(port);
    RawClient idle(port);
    ASSERT_TRUE(leaving.sendFrame(pk::request(50, 4)));
    const RawClient::Bytes ok = leaving.expectFrame();
    ASSERT_EQ(4u, ok.size());
    EXPECT_EQ(20, ok[0]);
    // The leaving peer keeps its socket open; the server lets go of it. The
    // socket may be closed only when the host's event loop deletes the ended
    // client, so the loop keeps running while the peer waits for the close.
    RawClient::Bytes none;
    RawClient::Outcome outcome = RawClient::Outcome::Timeout;
    EXPECT_TRUE(processEventsUntil([&] {
        // Once a result is in, it must not be overwritten: processEventsUntil() calls this once
        // more after it has returned true. The short 20 ms reads let the event loop run in
        // between.
        if (outcome == RawClient::Outcome::Timeout)
            outcome = leaving.readFrame(none, 20);
        return outcome != RawClient::Outcome::Timeout;
    }));
    EXPECT_EQ(RawClient::Outcome::Closed, outcome);
    expectServed(port);
    // Also waits for the client of expectServed() to be removed, so the one left is the idle one.
    EXPECT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 1; }))
        << "the idle client stays";
}

// The cap is 2, so the third peer is the one to be refused.
TEST(ToolServer, RefusesClientsBeyondTheCap)
{
    const std::unique_ptr<ToolServer> server = startServer(2);
    ASSERT_TRUE(server->isListening());
    RawClient first(server->getPort());
    RawClient second(server->getPort());
    // Both must be counted before the third one connects, or it might be let in.
    ASSERT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 2; }));
    RawClient third(server->getPort());
    // The refusal comes without a request: this peer has sent nothing, not even Connect.
    const RawClient::Bytes refusal = third.expectFrame();
    ASSERT_EQ(264u, refusal.size());
    EXPECT_EQ(99, refusal[0]);
    // The code is the 32-bit pattern of -19, which reads as 4294967277.
    EXPECT_EQ(static_cast<std::uint32_t>(-19), pk::beU32(refusal, 4));
    EXPECT_EQ("Maximal number of clients reached", pk::text(refusal, 8, 256));
    RawClient::Bytes none;
    EXPECT_EQ(RawClient::Outcome::Closed, third.readFrame(none, krv::test::patienceMs));
    first.close();
    // The slot is free only when the server has noticed the close, so the next connection waits
    // for that.
    ASSERT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 1; }));
    expectServed(server->getPort());
}

// With two slots and an idle time of 400 ms, a new peer can get in only if the server drops one
// that holds a slot without completing a request.
TEST(ToolServer, ClientsThatCompleteNoRequestAreClosedAndFreeTheirSlots)
{
    const int idle = 400;
    const std::unique_ptr<ToolServer> server = startServer(2, idle);
    ASSERT_TRUE(server->isListening());
    const int port = server->getPort();

    // Two silent peers hold both slots, as long as the idle time.
    RawClient silent(port);
    RawClient trickling(port);
    // Makes sure the two peers hold the slots before the next one is turned away.
    ASSERT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 2; }));
    RawClient refused(port);
    EXPECT_EQ(static_cast<std::uint32_t>(-19), pk::beU32(refused.expectFrame(), 4));

    // One peer sends a frame a byte at a time, never completing it; a third
    // peer comes when the first slot is free and asks for something every
    // quarter of the idle time, for three idle times.
    const RawClient::Bytes frame = [] {
        RawClient::Bytes bytes = header(4);
        const RawClient::Bytes status = pk::request(22, 4);
        bytes.insert(bytes.end(), status.begin(), status.end());
        return bytes;
    }();
    std::unique_ptr<RawClient> busy;
    QElapsedTimer clock;
    clock.start();
    std::size_t sent = 0;
    // Runs for 1600 ms in steps of about 100 ms, so the busy client lives through several idle
    // times.
    while (clock.elapsed() < 4 * idle) {
        // Sends five of the six bytes, one in each round. The last is held back, so the server has
        // bytes but no complete request.
        if (sent + 1 < frame.size())
            trickling.sendRaw({frame[sent++]});
        // The busy client connects in the round where a slot is first seen free and asks for the
        // status in each later one, well within 400 ms.
        if (!busy && server->getNumberOfClients() < 2) {
            busy = std::make_unique<RawClient>(port);
            ASSERT_TRUE(busy->sendFrame(pk::connect(1, bigProbe)));
            ASSERT_EQ(21, busy->expectFrame().at(0));
        } else if (busy) {
            ASSERT_TRUE(busy->sendFrame(pk::request(22, 4)));
            ASSERT_EQ(4u, busy->expectFrame().size());
        }
        // Paces the loop and lets the server remove the clients it has closed, which is what makes
        // getNumberOfClients() fall.
        processEventsFor(idle / 4);
    }
    RawClient::Bytes none;
    EXPECT_EQ(RawClient::Outcome::Closed, silent.readFrame(none, krv::test::patienceMs));
    EXPECT_EQ(RawClient::Outcome::Closed, trickling.readFrame(none, krv::test::patienceMs));
    // If no slot became free, busy was never made, and the checks below would blame the wrong
    // thing.
    ASSERT_TRUE(busy) << "no slot became free";
    EXPECT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 1; })) << "the busy client stays";
    expectServed(port);
}

TEST(ToolServer, ShutdownWithIdleClientsLeavesNoThread)
{
    // Counted before the server exists, so threads of the test program or of Qt don't matter.
    const int before = runningThreads();
    {
        const std::unique_ptr<ToolServer> server = startServer();
        ASSERT_TRUE(server->isListening());
        // One peer never speaks and one has finished its Connect, so the server has to end clients
        // in both states.
        RawClient idle(server->getPort());
        RawClient connected(server->getPort());
        ASSERT_TRUE(connected.sendFrame(pk::connect(1, bigProbe)));
        connected.expectFrame();
        ASSERT_TRUE(processEventsUntil([&] { return server->getNumberOfClients() == 2; }));
        // Shows that the server does run threads of its own; without this the check at the end
        // could pass for nothing.
        EXPECT_GT(runningThreads(), before);
        // The peers stay connected while the server goes, which does not
        // wait for them to reach their idle time of a minute (half of it
        // leaves room for a loaded machine).
        QElapsedTimer clock;
        clock.start();
        const_cast<std::unique_ptr<ToolServer>&>(server).reset();
        EXPECT_LT(clock.elapsed(), 30000);
        RawClient::Bytes none;
        EXPECT_EQ(RawClient::Outcome::Closed, idle.readFrame(none, krv::test::patienceMs));
    }
    // A thread may stay listed for a moment after its work is done, so the count is polled. Fewer
    // than before is fine too, if an unrelated thread ended meanwhile.
    EXPECT_TRUE(processEventsUntil([&] { return runningThreads() <= before; }))
        << runningThreads() << " threads, " << before << " before";
}

TEST(ToolServer, LoadsOnlyPlainNamesFromAnAbsoluteDirectory)
{
    const QFileInfo plugin(KRV_SIMULATED_CAMERA_PLUGIN);
    const std::string directory = plugin.absolutePath().toStdString();
    const std::string name = plugin.completeBaseName().toStdString();
    struct Case
    {
        std::string directory;
        std::string name;
    };
    // The rows pair a good name with a bad directory or the reverse, so each has one cause of
    // failure. The last name is plain and well placed but has no file behind it.
    const Case cases[] = {
        {"", name},
        {"relative/dir", name},
        {directory, "../" + name},
        {directory, "sub/" + name},
        {directory, ".."},
        {directory, "libkrvNoSuchCamera"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " | " + c.name);
        std::string dir = c.directory;
        std::string module = c.name;
        std::string file;
        ToolServerSettings settings;
        settings.port = 0;
        ToolServer server(dir, module, file, false, false, settings);
        // A run result of -1 means that the run has not ended yet. A failed load ends it with 1,
        // and the server must not have begun to listen.
        EXPECT_TRUE(processEventsUntil([&] { return server.getRunResult() != -1; }));
        EXPECT_EQ(1, server.getRunResult());
        EXPECT_FALSE(server.isListening());
    }
}

TEST(ToolServer, RecordsAToolLogAndServesItsReplay)
{
    // Declared before both servers, so it outlives them and the log file they use in it.
    krv::test::LogFolder folder;
    std::string log = folder.file("session.log");
    const QFileInfo plugin(KRV_SIMULATED_CAMERA_PLUGIN);
    std::string directory = plugin.absolutePath().toStdString();
    std::string name = plugin.completeBaseName().toStdString();
    ToolServerSettings settings;
    settings.port = 0;
    {
        ToolServer recorder(directory, name, log, false, false, settings);
        ASSERT_TRUE(processEventsUntil([&] { return recorder.isListening(); }));
        // Gives the recorder time to write camera data; the loop must run meanwhile.
        processEventsFor(600);
    }
    // The recorder has been destroyed at the end of the block, so the file is no longer being
    // written when it is checked and replayed.
    ASSERT_GT(QFileInfo(QString::fromStdString(log)).size(), 0);

    std::string none;
    // No plug-in directory or name is passed here, so what this server serves has to come from the
    // log.
    ToolServer replay(none, none, log, true, true, settings);
    ASSERT_TRUE(processEventsUntil([&] { return replay.isListening(); }));
    RawClient client(replay.getPort());
    ASSERT_TRUE(client.sendFrame(pk::connect(1, bigProbe)));
    ASSERT_EQ(21, client.expectFrame().at(0));
    ASSERT_TRUE(client.sendFrame(pk::request(23, 4)));
    const RawClient::Bytes record = client.expectFrame();
    ASSERT_EQ(560u, record.size());
    // The tool of the simulated camera, now read back from the recording.
    EXPECT_EQ("SimPointer", pk::text(record, 8, 32));
    // The OK follows directly, so the replay lists exactly one tool.
    EXPECT_EQ(20, client.expectFrame().at(0));
}
