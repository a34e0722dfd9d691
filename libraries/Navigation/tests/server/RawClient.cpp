/*
 * Talks to a server over a blocking loopback socket, polling before each transfer so that no wait
 * is endless. Outgoing payloads are composed with the packet helpers and get a two-byte length in
 * sendFrame(); readFrame() takes the length off again, and the packet readers pick fields out of
 * the payload. The writers expect a buffer that is already large enough, while the readers check
 * its size.
 */
#include "RawClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krv::test {

// Reports no error itself: any failure leaves the descriptor at -1, which isConnected() shows.
RawClient::RawClient(int port)
{
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_descriptor >= 0 && ::connect(m_descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
        close();
}

RawClient::~RawClient()
{
    close();
}

void RawClient::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    // Makes a second call do nothing, such as the destructor's after an explicit close(); the
    // system may have given the old number to another file by then.
    m_descriptor = -1;
}

bool RawClient::sendRaw(const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd entry{m_descriptor, POLLOUT, 0};
        if (::poll(&entry, 1, krv::test::patienceMs) <= 0)
            return false;
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
        // an error return instead of a SIGPIPE that would end the test program.
        const ssize_t count = ::send(m_descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

bool RawClient::sendFrame(const Bytes& payload)
{
    // 600 bytes are announced as 0x02 0x58. The payload may have at most 65535 bytes, since higher
    // bits of the length are dropped.
    Bytes frame{static_cast<unsigned char>(payload.size() >> 8), static_cast<unsigned char>(payload.size() & 0xff)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return sendRaw(frame);
}

// The time-out starts anew for each piece that arrives, so it bounds the silence and not the whole
// read. A receive error counts as closed.
int RawClient::readExactly(unsigned char* target, std::size_t count, int timeoutMs)
{
    std::size_t got = 0;
    while (got < count) {
        pollfd entry{m_descriptor, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return -1;
        const ssize_t n = ::recv(m_descriptor, target + got, count - got, 0);
        if (n <= 0)
            return 0;
        got += static_cast<std::size_t>(n);
    }
    return 1;
}

RawClient::Outcome RawClient::readFrame(Bytes& payload, int timeoutMs)
{
    // poll() ignores a negative descriptor and would sit out the whole time-out.
    if (m_descriptor < 0)
        return Outcome::Closed;
    unsigned char header[2] = {};
    int status = readExactly(header, 2, timeoutMs);
    if (status <= 0)
        return status == 0 ? Outcome::Closed : Outcome::Timeout;
    payload.assign(static_cast<std::size_t>((header[0] << 8) | header[1]), 0);
    status = payload.empty() ? 1 : readExactly(payload.data(), payload.size(), timeoutMs);
    if (status <= 0)
        return status == 0 ? Outcome::Closed : Outcome::Timeout;
    return Outcome::Frame;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; the caller goes on
// with whatever payload there is.
RawClient::Bytes RawClient::expectFrame(int timeoutMs)
{
    Bytes payload;
    const Outcome outcome = readFrame(payload, timeoutMs);
    EXPECT_EQ(Outcome::Frame, outcome) << (outcome == Outcome::Closed ? "connection closed" : "no frame in time");
    return payload;
}

namespace packet {

Bytes request(unsigned char type, std::size_t size)
{
    Bytes bytes(size, 0);
    bytes[0] = type;
    return bytes;
}

void putBE32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

void putI32(Bytes& bytes, std::size_t offset, std::int32_t value, bool bigEndian)
{
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(bigEndian ? u >> (24 - 8 * i) : u >> (8 * i));
}

void putF32(Bytes& bytes, std::size_t offset, float value, bool bigEndian)
{
    std::uint32_t u = 0;
    std::memcpy(&u, &value, sizeof u);
    putI32(bytes, offset, static_cast<std::int32_t>(u), bigEndian);
}

// Writes no terminating NUL; that comes from the zeros request() fills in, provided the text is
// shorter than its field.
void putText(Bytes& bytes, std::size_t offset, const std::string& text)
{
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// A reply that is too short yields a conspicuous value, so the caller's comparison fails instead
// of reading past the end.
std::uint32_t beU32(const Bytes& bytes, std::size_t offset)
{
    if (bytes.size() < offset + 4)
        return 0xdeadbeef;
    return (std::uint32_t(bytes[offset]) << 24) | (std::uint32_t(bytes[offset + 1]) << 16) |
           (std::uint32_t(bytes[offset + 2]) << 8) | std::uint32_t(bytes[offset + 3]);
}

std::int32_t i32(const Bytes& bytes, std::size_t offset, bool bigEndian)
{
    if (bytes.size() < offset + 4)
        return -999999;
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t(bytes[offset + i]) << (bigEndian ? 24 - 8 * i : 8 * i);
    return static_cast<std::int32_t>(u);
}

// For a short reply the bits of -999999 form a NaN, which equals no expected value.
float f32(const Bytes& bytes, std::size_t offset, bool bigEndian)
{
    const auto u = static_cast<std::uint32_t>(i32(bytes, offset, bigEndian));
    float value = 0.0f;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

std::string text(const Bytes& bytes, std::size_t offset, std::size_t field)
{
    if (bytes.size() < offset)
        return {};
    const std::size_t available = std::min(field, bytes.size() - offset);
    const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(start, strnlen(start, available));
}

// Type 21 at offset 0, the version big-endian at 4 and the probe bytes unchanged at 8, so that the
// receiver can tell the sender's byte order from them.
Bytes connect(std::uint32_t version, const std::uint8_t probe[4])
{
    Bytes bytes = request(21, 12);
    putBE32(bytes, 4, version);
    std::memcpy(bytes.data() + 8, probe, 4);
    return bytes;
}

Bytes named(unsigned char type, const std::string& name, std::size_t size)
{
    Bytes bytes = request(type, size);
    putText(bytes, 4, name);
    return bytes;
}

} // namespace packet

} // namespace krv::test
