#include "IO/Uninterrupted.h"

#include <cerrno>
#include <utility>

namespace krv {

namespace {

// The seam of this thread only: a test that interrupts its own calls
// leaves every other thread's work as it is.
thread_local Uninterrupted::Seam seam;

} // namespace

Uninterrupted::Seam Uninterrupted::setSeam(Seam replacement)
{
    return std::exchange(seam, std::move(replacement));
}

bool Uninterrupted::interruptedBySeam(const char* name)
{
    if (!seam || !seam(name))
        return false;
    errno = EINTR;
    return true;
}

} // namespace krv
