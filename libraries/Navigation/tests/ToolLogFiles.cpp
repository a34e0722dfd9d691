/*
 * Moves whole log files between disk and byte vectors and reads or patches big-endian 32-bit
 * values in them, so that tests can compare a recording byte by byte. A file that cannot be opened
 * reads as an empty vector, and an offset past the end throws from at().
 */
#include "ToolLogFiles.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace krv::test {

Bytes readBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t be32At(const Bytes& bytes, std::size_t offset)
{
    return (std::uint32_t(bytes.at(offset)) << 24) | (std::uint32_t(bytes.at(offset + 1)) << 16)
           | (std::uint32_t(bytes.at(offset + 2)) << 8) | std::uint32_t(bytes.at(offset + 3));
}

float bef32At(const Bytes& bytes, std::size_t offset)
{
    const std::uint32_t bits = be32At(bytes, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void putBE32At(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    // The shift runs 24, 16, 8, 0, so 0x3F000000 is stored as 3F 00 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<unsigned char>(value >> (24 - 8 * i));
}

std::string LogFolder::file(const std::string& name) const
{
    return (m_dir.path() + "/").toStdString() + name;
}

} // namespace krv::test
