// Stream frames between the server's socket classes and a raw peer over
// loopback.
#include "RawClient.h"
#include "TSSockets/CaClientStreamSocket.h"
#include "TSSockets/CaServerStreamSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

using krv::test::RawClient;

namespace {

// A listening socket on a free loopback port and the server side of one
// accepted connection.
class FramePair : public ::testing::Test
{
protected:
    // Port 0 lets the system choose, so parallel runs do not compete for a fixed port; tests
    // connect to m_port.
    void SetUp() override
    {
        ASSERT_EQ(0, m_listener.open(0));
        m_port = m_listener.getBoundPort();
        ASSERT_GT(m_port, 0);
    }

    // Call it after the client has connected; the pending connection waits in the listener's
    // queue. The returned socket is built on the accepted descriptor and is separate from
    // m_listener.
    std::unique_ptr<CaServerStreamSocket> accept()
    {
        int descriptor = -1;
        std::string address;
        EXPECT_EQ(0, m_listener.waitForClientRequest(descriptor, address, 5000));
        EXPECT_EQ("127.0.0.1", address);
        return std::make_unique<CaServerStreamSocket>(descriptor);
    }

    CaServerStreamSocket m_listener;
    int m_port = -1;
};

// Gives 3, 10, 17 and so on. As 7 is odd, the values repeat only after 256 bytes, so lost or
// shifted bytes show up in a comparison.
std::vector<unsigned char> pattern(int size)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>((i * 7 + 3) & 0xff);
    return bytes;
}

} // namespace

TEST_F(FramePair, FramesOfEveryAllowedSizeRoundTrip)
{
    CaClientStreamSocket client;
    ASSERT_EQ(0, client.open("127.0.0.1", m_port));
    EXPECT_EQ(m_port, client.getPortNumber());
    const std::unique_ptr<CaServerStreamSocket> server = accept();

    // From the empty frame to the largest payload: 65533 bytes, or 65535 with the two-byte header.
    for (int size : {0, 1, 560, 65533}) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> sent = pattern(size);
        ASSERT_EQ(0, client.write(sent.data(), size));
        std::vector<unsigned char> received(65533, 0xee);
        // Capacity on the way in, size of the frame on the way out.
        int length = 65533;
        ASSERT_EQ(0, server->read(received.data(), &length, 5000));
        ASSERT_EQ(size, length);
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.begin()));

        // And back, composed in place.
        std::copy(sent.begin(), sent.end(), server->getWriteBuffer());
        // Sends what was put into the socket's own write buffer; likewise the client's read
        // without a target leaves the payload in its read buffer.
        ASSERT_EQ(0, server->write(size));
        length = 0;
        ASSERT_EQ(0, client.read(&length, 5000));
        ASSERT_EQ(size, length);
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), client.getReadBuffer()));
    }
}

// 65534 is one byte above the limit. Both forms of write, from a caller's buffer and from the
// socket's own, must refuse it and a negative size with -5.
TEST_F(FramePair, OversizedAndNegativeWritesAreRefused)
{
    CaClientStreamSocket client;
    ASSERT_EQ(0, client.open("127.0.0.1", m_port));
    const std::unique_ptr<CaServerStreamSocket> server = accept();
    const std::vector<unsigned char> big = pattern(65534);
    EXPECT_EQ(-5, client.write(big.data(), 65534));
    EXPECT_EQ(-5, client.write(65534));
    EXPECT_EQ(-5, client.write(-1));
    EXPECT_EQ(-5, client.write(big.data(), -1));
    // Nothing went out.
    int length = 0;
    EXPECT_EQ(-2, server->read(&length, 50));
}

// A read that times out must keep what has arrived. The single 0x00 is half a header and gives -2
// with length 0; 0x03 then completes a length of 3, but with only two payload bytes the frame
// stays unfinished until the last one arrives.
TEST_F(FramePair, SplitHeaderCompletesOverSeveralReads)
{
    RawClient raw(m_port);
    ASSERT_TRUE(raw.isConnected());
    const std::unique_ptr<CaServerStreamSocket> server = accept();

    ASSERT_TRUE(raw.sendRaw({0x00}));
    int length = -1;
    EXPECT_EQ(-2, server->read(&length, 2000));
    EXPECT_EQ(0, length);
    ASSERT_TRUE(raw.sendRaw({0x03, 'a', 'b'}));
    length = -1;
    int status = server->read(&length, 2000);
    // The payload may arrive apart from the header's second byte.
    for (int i = 0; status == -2 && i < 3; ++i)
        status = server->read(&length, 200);
    EXPECT_EQ(-2, status);
    ASSERT_TRUE(raw.sendRaw({'c'}));
    status = server->read(&length, 2000);
    // Further reads tolerate a slow delivery, but end after ten.
    for (int i = 0; status == -2 && i < 10; ++i)
        status = server->read(&length, 200);
    ASSERT_EQ(0, status);
    ASSERT_EQ(3, length);
    EXPECT_EQ(0, std::memcmp(server->getReadBuffer(), "abc", 3));
}

// Sets apart failures that end the connection from those that do not: -7 closes the socket, so
// that the next read gives -1, while -6 and -2 leave it open. 0xff 0xfe announces 65534 bytes, one
// above the maximum, and 0x00 0x10 announces 16 of which only two follow.
TEST_F(FramePair, ReadsAndTheirEnds)
{
    struct Case
    {
        const char* what;
        RawClient::Bytes sent;
        bool closeAfter;
        int capacity;
        int expected;
        bool stillOpen;
    };
    const Case cases[] = {
        {"announced length above the maximum", {0xff, 0xfe}, false, 65533, -7, false},
        {"announced length 65535", {0xff, 0xff, 1, 2, 3}, false, 65533, -7, false},
        {"peer closes between frames", {}, true, 65533, -7, false},
        {"peer closes inside a payload", {0x00, 0x10, 1, 2}, true, 65533, -7, false},
        {"frame larger than the caller's buffer", {0x00, 0x05, 1, 2, 3, 4, 5}, false, 4, -6, true},
        {"nothing arrives", {}, false, 65533, -2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient raw(m_port);
        ASSERT_TRUE(raw.isConnected());
        const std::unique_ptr<CaServerStreamSocket> server = accept();
        if (!c.sent.empty()) {
            ASSERT_TRUE(raw.sendRaw(c.sent));
        }
        if (c.closeAfter)
            raw.close();
        std::vector<unsigned char> buffer(65533);
        int length = c.capacity;
        int status = server->read(buffer.data(), &length, 500);
        // The bytes or the close may arrive after the first read, so -2 is retried unless it is
        // the expected result. The capacity is set again each time because read() writes to
        // length.
        for (int i = 0; status == -2 && c.expected != -2 && i < 20; ++i) {
            length = c.capacity;
            status = server->read(buffer.data(), &length, 200);
        }
        EXPECT_EQ(c.expected, status);
        EXPECT_EQ(c.stillOpen, server->isOpen());
        if (!c.stillOpen) {
            length = c.capacity;
            EXPECT_EQ(-1, server->read(buffer.data(), &length, 0));
        }
    }
}

// Refusing a frame of 600 bytes for a buffer of 560 must still consume all of it. Otherwise the
// next read would take two of its payload bytes, 0x41 0x41, for a header announcing 16705 bytes.
TEST_F(FramePair, FrameAfterARefusedOneStaysInStep)
{
    RawClient raw(m_port);
    const std::unique_ptr<CaServerStreamSocket> server = accept();
    ASSERT_TRUE(raw.sendFrame(RawClient::Bytes(600, 0x41)));
    ASSERT_TRUE(raw.sendFrame({'o', 'k'}));
    unsigned char buffer[560];
    int length = 560;
    EXPECT_EQ(-6, server->read(buffer, &length, 2000));
    length = 560;
    int status = server->read(buffer, &length, 2000);
    for (int i = 0; status == -2 && i < 10; ++i)
        status = server->read(buffer, &length, 200);
    ASSERT_EQ(0, status);
    ASSERT_EQ(2, length);
    EXPECT_EQ(0, std::memcmp(buffer, "ok", 2));
}

// An unresolvable host gives -4; a refused connection, a failed bind and opening a socket twice
// all give -3.
TEST(SocketOpen, FailuresReportTheirCodes)
{
    CaClientStreamSocket unresolved;
    EXPECT_EQ(-4, unresolved.open("no-such-host.invalid", 2222));
    EXPECT_FALSE(unresolved.isConnected());

    // A port nobody listens on: bind one, learn it, close it again.
    int freePort = 0;
    {
        CaServerStreamSocket probe;
        ASSERT_EQ(0, probe.open(0));
        freePort = probe.getBoundPort();
    }
    CaClientStreamSocket refused;
    EXPECT_EQ(-3, refused.open("127.0.0.1", freePort));

    CaServerStreamSocket first;
    ASSERT_EQ(0, first.open(0));
    CaServerStreamSocket second;
    EXPECT_EQ(-3, second.open(first.getBoundPort(), "not an address"));
    EXPECT_EQ(-3, first.open(0)) << "already open";
}

namespace {

// Derives from the socket so that the test can call its byte-order conversions from inside the
// class.
class ExposedSocket : public CaServerStreamSocket
{
public:
    template <class T>
    static bool sameBits(T a, T b)
    {
        // Compares bits and not values, since == takes 0.0 and -0.0 for equal and a NaN for
        // unequal to itself.
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    void check(bool swapping)
    {
        enableByteSwapping(swapping);
        const double d = -1.2345678901234567e-300;
        // A denormal whose bit pattern is just 3, so a conversion that went through arithmetic
        // could lose it.
        const float f = std::numeric_limits<float>::denorm_min() * 3.0f;
        EXPECT_TRUE(sameBits(d, sockntohd(sockhtond(d))));
        EXPECT_TRUE(sameBits(f, sockntohf(sockhtonf(f))));
        EXPECT_EQ(0xbeefu, sockntohs(sockhtons(0xbeef)));
        EXPECT_EQ(0x89abcdefu, sockntohl(sockhtonl(0x89abcdefu)));
        // With swapping on, the bytes in memory must be 01 02 03 04, of which the first is
        // checked; with it off, the value must stay as it was.
        const std::uint32_t sent = sockhtonl(0x01020304u);
        unsigned char bytes[4];
        std::memcpy(bytes, &sent, 4);
        if (swapping)
            EXPECT_EQ(1, bytes[0]) << "big-endian on the wire";
        else
            EXPECT_EQ(0x01020304u, sent) << "unchanged";
        EXPECT_EQ(swapping, !sameBits(d, sockhtond(d)) || htonl(1u) == 1u);
    }
};

} // namespace

// Runs both modes on one socket, so the setting must also be possible to switch off again.
TEST(SocketByteOrder, ConversionsRoundTripBitForBit)
{
    ExposedSocket socket;
    socket.check(true);
    socket.check(false);
}
