#pragma once

#include "krvCoreExport.h"

#include <cerrno>

#include <sys/types.h>

class QString;
struct stat;

namespace krv {

// Makes a system call again for as long as a signal interrupts it (-1 with
// errno EINTR). On a FUSE or network mount an open, a look at a file or
// folder, a change of a folder's entries, a lock or a write asks another
// program or a server, and any signal that the process gets meanwhile (a
// child ended, a timer of the toolkit's) may end the call with EINTR: that
// says nothing about the file, and a look that took it for an answer would
// count a folder that is there as gone, a removal that took it would leave
// the entry. Every call on the repository's files and folders goes through
// here. close() never does: the descriptor is gone after it whatever it
// returns. The tests make every such call of this code fail with EINTR on
// its first try, at the system's interface (InterruptedCalls), so that a
// call made straight to the system fails them.
class KRV_CORE_EXPORT Uninterrupted
{
public:
    // call() until it returns anything but -1 with errno EINTR; name is the
    // system call's, which says at the call what is made again.
    template <typename Call>
    static auto call(const char* /*name*/, const Call& call) -> decltype(call())
    {
        for (;;) {
            const auto result = call();
            if (result != -1 || errno != EINTR)
                return result;
        }
    }

    // openat() of the entry name of the open folder, its name encoded as the
    // file system's; a file descriptor, or -1 with errno.
    static int openAt(int folder, const QString& name, int flags, mode_t mode = 0);
    // fstat() of the open file or folder.
    static int fileStatus(int descriptor, struct stat* status);
    // stat() of path, a link followed, and lstat(), a link as a link.
    static int status(const QString& path, struct stat* status);
    static int linkStatus(const QString& path, struct stat* status);

    // The changes of a folder's entries; names as the file system encodes
    // them, each relative to its folder's descriptor (or AT_FDCWD).
    // mkdirat(); mkdir() of path.
    static int makeFolderAt(int folder, const char* name, mode_t mode);
    static int makeFolder(const QString& path, mode_t mode);
    // renameat2() with flags, renameat() without.
    static int renameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags = 0);
    // linkat().
    static int linkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    // unlinkat().
    static int unlinkAt(int folder, const char* name, int flags);

    // The changes of an open file: fchmod(), fchown() of the group alone,
    // fsync().
    static int changeMode(int descriptor, mode_t mode);
    static int changeGroup(int descriptor, gid_t group);
    static int sync(int descriptor);
};

} // namespace krv
