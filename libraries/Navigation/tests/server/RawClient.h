#pragma once

#include "Patience.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krv::test {

// A tool-server peer on a plain POSIX socket that builds and parses frames
// byte by byte, independent of the server's own socket classes. Every wait
// ends with what it waits for, bounded by minutes at most unless told
// otherwise.
class RawClient
{
public:
    using Bytes = std::vector<unsigned char>;

    explicit RawClient(int port);
    ~RawClient();

    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isConnected() const { return m_descriptor >= 0; }
    void close();

    // Sends bytes as they are; false when the connection refuses them.
    bool sendRaw(const Bytes& bytes);
    // Sends a 2-byte big-endian length and the payload.
    bool sendFrame(const Bytes& payload);

    enum class Outcome { Frame, Closed, Timeout };
    // One frame within the time-out.
    Outcome readFrame(Bytes& payload, int timeoutMs = krv::test::patienceMs);
    // The next frame, failing the calling test when none arrives.
    Bytes expectFrame(int timeoutMs = krv::test::patienceMs);

private:
    // Exactly count bytes: 1 done, 0 peer closed, -1 time-out.
    int readExactly(unsigned char* target, std::size_t count, int timeoutMs);

    int m_descriptor = -1;
};

// Request and reply fields at their protocol offsets.
namespace packet {

using Bytes = RawClient::Bytes;

Bytes request(unsigned char type, std::size_t size);
void putBE32(Bytes& bytes, std::size_t offset, std::uint32_t value);
// In the byte order the connection agreed on: swapped means big-endian.
void putI32(Bytes& bytes, std::size_t offset, std::int32_t value, bool bigEndian);
void putF32(Bytes& bytes, std::size_t offset, float value, bool bigEndian);
void putText(Bytes& bytes, std::size_t offset, const std::string& text);

std::uint32_t beU32(const Bytes& bytes, std::size_t offset);
std::int32_t i32(const Bytes& bytes, std::size_t offset, bool bigEndian);
float f32(const Bytes& bytes, std::size_t offset, bool bigEndian);
// The NUL-terminated text in a field of the given size (all of it when unterminated).
std::string text(const Bytes& bytes, std::size_t offset, std::size_t field);

// Connect with protocol version and the four probe bytes.
Bytes connect(std::uint32_t version, const std::uint8_t probe[4]);
Bytes named(unsigned char type, const std::string& name, std::size_t size = 36);

} // namespace packet

} // namespace krv::test
