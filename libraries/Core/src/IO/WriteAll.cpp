/*
 * Writes a buffer completely despite short writes: of 10 bytes with 4 written first, the next
 * round starts at byte 4 with 6 left.
 */
#include "IO/WriteAll.h"

#include "IO/SystemCall.h"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace krv {

bool writeAll(int descriptor, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = SystemCall::write(descriptor, data, std::size_t(size));
        if (written < 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace krv
