#pragma once

#include "krvCoreExport.h"

#include <QString>

#include <cerrno>
#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

namespace krv {

// The system calls on files and folders, each made again for as long as a
// signal interrupts it. On a FUSE or network mount an open, a look at a
// file or folder, a change of a folder's entries, a lock, a read or a write
// asks another program or a server, and any signal that the process gets
// meanwhile (a child ended, a timer of the toolkit's) may end the call with
// EINTR: that says nothing about the file, and a look that took it for an
// answer would count a folder that is there as gone, a removal that took it
// would leave the entry. Every call on the repository's files and folders
// goes through uninterrupted or the calls below, which is the one place
// that makes a call again. close() never does: the descriptor is gone after
// it whatever it returns. The tests make every such call fail with EINTR on
// its first try, at the system's interface (InterruptedCalls), so that a
// call made straight to the system fails them.
class KRV_CORE_EXPORT SystemCall
{
public:
    SystemCall() = delete;

    // Makes the call again while it fails with EINTR: a call that returns
    // -1 on failure, or a null pointer (fdopendir, readdir; a call that
    // may return null without failing clears errno before it). name is the
    // system call's.
    template <typename Call>
    static auto uninterrupted(const char* /*name*/, const Call& call) -> decltype(call())
    {
        for (;;) {
            const auto result = call();
            if (!failed(result) || errno != EINTR)
                return result;
        }
    }

    // openat() of the entry name of the open folder, its name encoded as the
    // file system's; a file descriptor, or -1 with errno.
    static int openAt(int folder, const QString& name, int flags, mode_t mode = 0);
    // fstat() of the open file or folder.
    static int fileStatus(int descriptor, struct stat* status);
    // stat() of path, a link followed, and lstat(), a link as a link.
    static int pathStatus(const QString& path, struct stat* status);
    static int linkStatus(const QString& path, struct stat* status);
    // The changes of a folder's entries; names as the file system encodes
    // them, each relative to its folder's descriptor (or AT_FDCWD).
    // mkdirat(); mkdir() of path.
    static int makeFolderAt(int folder, const char* name, mode_t mode);
    static int makeFolderAtPath(const QString& path, mode_t mode);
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
    // read(), pread() and write() of an open file: what was read or
    // written, 0 at its end, or -1 with errno.
    static ssize_t read(int descriptor, void* data, std::size_t size);
    static ssize_t readAt(int descriptor, void* data, std::size_t size, off_t offset);
    static ssize_t write(int descriptor, const void* data, std::size_t size);

    // Whether a rename or a link that failed with error may only say that
    // the file system lacks the call (EOPNOTSUPP is ENOTSUP on Linux; FAT
    // answers a link with EPERM). Every fallback after it replaces nothing
    // either, so reading it broadly is safe.
    static bool isUnsupported(int error);

private:
    template <typename Result>
    static bool failed(Result result)
    {
        return result == -1;
    }
    template <typename Pointee>
    static bool failed(Pointee* result)
    {
        return result == nullptr;
    }
};

} // namespace krv
