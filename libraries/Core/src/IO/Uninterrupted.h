#pragma once

#include "krvCoreExport.h"

#include <cerrno>
#include <functional>

#include <sys/types.h>

class QString;
struct stat;

namespace krv {

// Makes a system call again for as long as a signal interrupts it (-1 with
// errno EINTR). On a FUSE or network mount an open, a look at a file or
// folder, or a lock asks another program or a server, and any signal that
// the process gets meanwhile (a child ended, a timer of the toolkit's) may
// end the call with EINTR: that says nothing about the file, and a look
// that took it for an answer would count a folder that is there as gone.
// Every open, look and lock of the repository's files goes through here.
// close() never does: the descriptor is gone after it whatever it returns.
class KRV_CORE_EXPORT Uninterrupted
{
public:
    // Called before each try of a call of this thread with the call's name
    // ("openat", "fstatfs"): true makes that try fail with EINTR, as a
    // signal would, without the system call. For tests of each call's
    // retry; empty for none, the default. Returns the one set before.
    using Seam = std::function<bool(const char* call)>;
    static Seam setSeam(Seam seam);

    // call() until it returns anything but -1 with errno EINTR; name is the
    // system call's, for the seam.
    template <typename Call>
    static auto call(const char* name, const Call& call) -> decltype(call())
    {
        for (;;) {
            const auto result = interruptedBySeam(name) ? decltype(call())(-1) : call();
            if (result != -1 || errno != EINTR)
                return result;
        }
    }

    // openat() of the entry name of the open folder, its name encoded as the
    // file system's; a file descriptor, or -1 with errno.
    static int openAt(int folder, const QString& name, int flags, mode_t mode = 0);
    // fstat() of the open file or folder.
    static int fileStatus(int descriptor, struct stat* status);

private:
    // Whether the seam interrupts this try; errno is EINTR then.
    static bool interruptedBySeam(const char* name);
};

} // namespace krv
