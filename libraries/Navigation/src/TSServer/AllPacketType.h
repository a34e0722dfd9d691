#pragma once

#include <array>
#include <cstddef>

// One request or reply of the tool-server protocol: the type byte at 0,
// three padding bytes, the type's fields from 4.
struct AllPacketType
{
    static constexpr std::size_t size = 560;
    std::array<unsigned char, size> bytes{};
};
