#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The binary tool log: a fixed header, then tool-list records ('T') and
// position records ('P'). Integers are 32-bit and floats IEEE single
// precision, both big-endian. Internal to the tool server side of the library.
namespace ToolLogFormat {

constexpr char header[] = "Tarnis special-TS3 log-file format (10/2003).";
// The 45 characters and their terminator.
constexpr std::size_t headerSize = sizeof(header);
static_assert(headerSize == 46, "the header is 45 characters and a NUL");

constexpr char toolListTag = 'T';
constexpr char positionTag = 'P';
constexpr char occupiedSlot[4] = {'T', 'L', '1', '\0'};
constexpr char emptySlot[4] = {'T', 'L', '0', '\0'};
constexpr std::size_t slotMarkerSize = 4;

// The tool block and its fields.
constexpr std::size_t blockSize = 972;
constexpr std::size_t textSize = 32;
constexpr std::size_t nameOffset = 0;
constexpr std::size_t labelOffset = 32;
constexpr std::size_t typeOffset = 64;
constexpr std::size_t realCountOffset = 68;
constexpr std::size_t realMarkersOffset = 72;
constexpr std::size_t normalCountOffset = 456;
constexpr std::size_t normalsOffset = 460;
constexpr std::size_t imaginaryCountOffset = 844;
constexpr std::size_t imaginaryMarkersOffset = 848;
constexpr std::size_t idOffset = 944;
constexpr std::size_t jacksOffset = 948;
constexpr std::size_t angleLimitOffset = 952;
constexpr std::size_t max3DOffset = 956;
constexpr std::size_t maxRMSOffset = 960;
constexpr std::size_t gidOffset = 964;
constexpr std::size_t minMarkersOffset = 968;
constexpr int maxRealMarkers = 32;
constexpr int maxNormals = 32;
constexpr int maxImaginaryMarkers = 8;
constexpr std::size_t vectorSize = 12;

// Seconds and microseconds of a position record.
constexpr std::size_t timeStampSize = 8;
// Rotation (nine) and translation (three) follow the marker positions.
constexpr std::size_t poseFloats = 12;

inline void putBE32(unsigned char* out, std::uint32_t value)
{
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

inline std::uint32_t getBE32(const unsigned char* in)
{
    return (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16)
           | (std::uint32_t(in[2]) << 8) | std::uint32_t(in[3]);
}

inline void putInt(unsigned char* out, int value)
{
    putBE32(out, static_cast<std::uint32_t>(value));
}

inline int getInt(const unsigned char* in)
{
    return static_cast<std::int32_t>(getBE32(in));
}

inline void putFloat(unsigned char* out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putBE32(out, bits);
}

inline float getFloat(const unsigned char* in)
{
    const std::uint32_t bits = getBE32(in);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// True when the whole buffer was read.
inline bool readExactly(std::FILE* stream, void* buffer, std::size_t size)
{
    return stream && std::fread(buffer, 1, size, stream) == size;
}

} // namespace ToolLogFormat
