#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace krv::test {

using Bytes = std::vector<unsigned char>;

Bytes readBytes(const std::string& file);
void writeBytes(const std::string& file, const Bytes& bytes);
std::uint32_t be32At(const Bytes& bytes, std::size_t offset);
float bef32At(const Bytes& bytes, std::size_t offset);
void putBE32At(Bytes& bytes, std::size_t offset, std::uint32_t value);

// A private folder for the log files of one test.
class LogFolder
{
public:
    std::string file(const std::string& name) const;

private:
    QTemporaryDir m_dir;
};

} // namespace krv::test
