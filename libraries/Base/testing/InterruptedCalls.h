#pragma once

#include <set>
#include <string>

namespace krv::test {

// While the object lives, every system call on files and folders that code
// of this build (the test program and the libraries built beside it) makes
// in this thread fails with EINTR on its first try, as a signal that arrives
// during the call ends it on a FUSE or network mount; the try after a failed
// one goes through. A call that is not made again fails, whoever makes it:
// through krv::SystemCall::uninterrupted or straight to the system. The toolkit's and the
// C library's calls of their own are left alone: they are not this code's to
// make again. Only the calls that can wait on a file system are interrupted:
// the opens, looks, changes of entries and modes, syncs, reads, writes and
// locks, not fcntl's other commands.
//
// The calls are defined in the test program, which the system's dynamic
// linker looks in before the C library, for the libraries' calls as well:
// the program links the object library krvInterruptedCalls. A signal itself
// would tell nothing: on a local disk these calls are never interrupted.
class InterruptedCalls
{
public:
    InterruptedCalls();
    ~InterruptedCalls();

    InterruptedCalls(const InterruptedCalls&) = delete;
    InterruptedCalls& operator=(const InterruptedCalls&) = delete;

    // The calls interrupted so far, by their names in the C library
    // ("openat", "fstat").
    const std::set<std::string>& interrupted() const { return m_interrupted; }

private:
    std::set<std::string> m_interrupted;
};

} // namespace krv::test
