// Datagram sockets and the connection classes over loopback.
#include "TSSockets/CaClientSocket.h"
#include "TSSockets/CaConnection.h"
#include "TSSockets/CaConnectionS.h"
#include "TSSockets/CaServerSocket.h"
#include "TSSockets/CaServerStreamSocket.h"
#include "TSSockets/CaStreamConnection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The connection obtains its socket from createSocket(), so this class and the two below only
// supply the plain socket classes.
class TestConnection : public CaConnection
{
protected:
    CaClientSocket* createSocket() override { return new CaClientSocket; }
};

class TestConnectionS : public CaConnectionS
{
protected:
    CaServerSocket* createSocket(int /*port*/) override { return new CaServerSocket; }
};

class TestStreamConnection : public CaStreamConnection
{
protected:
    CaClientStreamSocket* createSocket() override { return new CaClientStreamSocket; }
};

// Port 0 lets the system choose a free port. The probe closes on return, so nobody listens there
// and a connect is refused, as long as no other process takes the port first.
int unusedPort()
{
    CaServerStreamSocket probe;
    EXPECT_EQ(0, probe.open(0));
    return probe.getBoundPort();
}

} // namespace

// The server has no fixed peer: it answers whoever sent the last datagram it read, so a write
// before the first read fails with -5. An unopened client gives -1, and a read with nothing to
// fetch gives -2.
TEST(DatagramSocket, RequestAndAnswerToTheLastSender)
{
    CaServerSocket server;
    ASSERT_EQ(0, server.open(0));
    EXPECT_EQ(-3, server.open(0)) << "already open";
    char buffer[64] = {};
    int size = sizeof buffer;
    EXPECT_EQ(-2, server.read(buffer, &size, 0));
    EXPECT_EQ(-5, server.write("x", 1)) << "nobody has sent yet";

    CaClientSocket client;
    EXPECT_EQ(-1, client.write("x", 1));
    EXPECT_EQ(-1, client.read(buffer, 4, 0));
    ASSERT_EQ(0, client.open("127.0.0.1", server.getBoundPort()));
    ASSERT_EQ(0, client.write("ping", 4));
    // The size goes in as the capacity and comes out as the length received, so it is set again
    // before each read.
    size = sizeof buffer;
    ASSERT_EQ(0, server.read(buffer, &size, 2000));
    EXPECT_EQ(4, size);
    EXPECT_EQ(0, std::memcmp(buffer, "ping", 4));
    ASSERT_EQ(0, server.write("pong!", 5));
    size = sizeof buffer;
    ASSERT_EQ(0, client.read(buffer, &size, 2000));
    EXPECT_EQ(5, size);
    EXPECT_EQ(0, std::memcmp(buffer, "pong!", 5));
    EXPECT_EQ(-2, client.read(buffer, 4, 20));
}

// The unknown host and the null host both give -3 here. After these failures the same object must
// still be able to connect, and disconnecting must clear the host name.
TEST(Connection, FailedConnectsLeaveItDisconnected)
{
    TestConnection connection;
    EXPECT_EQ(1000, connection.getTimeout());
    EXPECT_EQ(-3, connection.connect("no-such-host.invalid", 2222)) << "unknown host";
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(-3, connection.connect(nullptr, 2222));
    EXPECT_FALSE(connection.isConnected());

    TestConnectionS server;
    ASSERT_EQ(0, server.connect(0));
    const int port = server.getSocket()->getBoundPort();
    ASSERT_EQ(0, connection.connect("127.0.0.1", port));
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ("127.0.0.1", connection.getHostName());
    EXPECT_EQ(port, connection.getPortNumber());
    ASSERT_EQ(0, connection.getSocket()->write("hi", 2));
    char buffer[8] = {};
    int size = sizeof buffer;
    ASSERT_EQ(0, server.getSocket()->read(buffer, &size, 2000));
    // The only datagram has just been read, so nothing is waiting.
    EXPECT_TRUE(server.isReadyToReceive() == false);
    EXPECT_EQ(0, connection.disconnect());
    EXPECT_FALSE(connection.isConnected());
    EXPECT_TRUE(connection.getHostName().empty());
}

// Unlike the datagram connection, this one tells an unknown host (-4) from a null host or a
// refused connection (both -3).
TEST(StreamConnection, ConnectsToAListenerAndFailsCleanly)
{
    TestStreamConnection connection;
    EXPECT_EQ(-1, connection.getPortNumber());
    EXPECT_EQ(-3, connection.connect(nullptr, 2222));
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(-4, connection.connect("no-such-host.invalid", 2222));
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(-3, connection.connect("127.0.0.1", unusedPort()));
    EXPECT_FALSE(connection.isConnected());

    CaServerStreamSocket listener;
    ASSERT_EQ(0, listener.open(0));
    // Succeeds although nobody accepts: the system completes the handshake for a listening socket
    // by itself.
    ASSERT_EQ(0, connection.connect("127.0.0.1", listener.getBoundPort()));
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(listener.getBoundPort(), connection.getPortNumber());
    EXPECT_FALSE(connection.isReadyToReceive());
    EXPECT_EQ(0, connection.disconnect());
    EXPECT_FALSE(connection.isConnected());
}
