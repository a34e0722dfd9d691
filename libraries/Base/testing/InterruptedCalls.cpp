// The calls are defined here under the C library's names, with the very
// declarations of its headers: those of 64-bit offsets and fortified forms
// would declare other names.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE

#include "InterruptedCalls.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// What this thread's calls are to meet; trivial, so that a call made at any
// moment of the thread's life finds it.
struct Interruption
{
    std::set<std::string>* interrupted = nullptr;
    bool interruptNext = true;
    // Inside the look at a caller, which must not look at its own calls:
    // dladdr makes none of these, but a C library whose dladdr did would
    // otherwise never end.
    bool deciding = false;
};

thread_local Interruption interruption;

// The folder that holds file, with every link and ".." resolved; empty where
// it cannot be resolved. realpath makes its calls inside the C library, past
// the definitions below.
std::string resolvedFolderOf(const char* file)
{
    const char* const slash = std::strrchr(file, '/');
    if (!slash)
        return std::string();
    const std::string folder(file, std::size_t(slash - file) + 1);
    char resolved[PATH_MAX];
    return ::realpath(folder.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Whether code at address is code of this build: this program, or a library
// in the folder that the build puts its libraries into.
bool ofThisBuild(const void* address)
{
    Dl_info caller;
    if (::dladdr(address, &caller) == 0 || !caller.dli_fname)
        return false;
    static const void* const program = [] {
        Dl_info own;
        return ::dladdr(reinterpret_cast<const void*>(&ofThisBuild), &own) != 0 ? own.dli_fbase : nullptr;
    }();
    if (caller.dli_fbase == program)
        return true;
    // The loader names a library by the path it was found under, as
    // ".../bin/../lib/libkrvCore.so" through a RUNPATH of $ORIGIN/../lib:
    // the folders are compared as the file system resolves them.
    static const std::string libraries = resolvedFolderOf(KRV_BUILD_LIBRARY_DIR "/");
    return !libraries.empty() && resolvedFolderOf(caller.dli_fname) == libraries;
}

// Whether this try of the call name, made from caller, fails with EINTR
// without being made; errno is EINTR then.
bool interruptedNow(const char* name, const void* caller)
{
    Interruption& now = interruption;
    if (!now.interrupted || now.deciding)
        return false;
    // The look leaves errno as it was: a caller may read it after a call
    // that does not set it, as readdir at the end of a folder.
    const int callersErrno = errno;
    now.deciding = true;
    const bool ours = ofThisBuild(caller);
    now.deciding = false;
    errno = callersErrno;
    if (!ours)
        return false;
    const bool interrupt = now.interruptNext;
    now.interruptNext = !interrupt;
    if (!interrupt)
        return false;
    now.interrupted->insert(name);
    errno = EINTR;
    return true;
}

// The function of that name that the caller would reach without this
// program's: a sanitizer's, where one stands in front of the C library, or
// the C library's.
template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether an open's flags make a file, and the call takes a mode.
bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Whether fcntl's command is a lock's, which may wait on the file system.
bool isLockCommand(int command)
{
    switch (command) {
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
    case F_OFD_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace krv::test {

InterruptedCalls::InterruptedCalls()
{
    interruption = Interruption();
    interruption.interrupted = &m_interrupted;
}

InterruptedCalls::~InterruptedCalls()
{
    interruption = Interruption();
}

} // namespace krv::test

// Each call: interrupted, or handed to the C library.
#define KRV_INTERPOSED extern "C" __attribute__((visibility("default"), noinline))
#define KRV_INTERRUPTED(name, failure)                                                                                 \
    if (interruptedNow(#name, __builtin_return_address(0)))                                                            \
        return failure;                                                                                                \
    static const auto real = next<decltype(&::name)>(#name)

KRV_INTERPOSED int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = takesMode(flags) ? mode_t(va_arg(rest, int)) : 0;
    va_end(rest);
    KRV_INTERRUPTED(open, -1);
    return real(path, flags, mode);
}

KRV_INTERPOSED int openat(int folder, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = takesMode(flags) ? mode_t(va_arg(rest, int)) : 0;
    va_end(rest);
    KRV_INTERRUPTED(openat, -1);
    return real(folder, path, flags, mode);
}

KRV_INTERPOSED int fcntl(int descriptor, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    // As the C library reads it: every command's argument fits a pointer.
    void* const argument = va_arg(rest, void*);
    va_end(rest);
    if (isLockCommand(command) && interruptedNow("fcntl", __builtin_return_address(0)))
        return -1;
    static const auto real = next<decltype(&::fcntl)>("fcntl");
    return real(descriptor, command, argument);
}

KRV_INTERPOSED int stat(const char* path, struct stat* status) noexcept
{
    KRV_INTERRUPTED(stat, -1);
    return real(path, status);
}

KRV_INTERPOSED int lstat(const char* path, struct stat* status) noexcept
{
    KRV_INTERRUPTED(lstat, -1);
    return real(path, status);
}

KRV_INTERPOSED int fstat(int descriptor, struct stat* status) noexcept
{
    KRV_INTERRUPTED(fstat, -1);
    return real(descriptor, status);
}

KRV_INTERPOSED int fstatat(int folder, const char* path, struct stat* status, int flags) noexcept
{
    KRV_INTERRUPTED(fstatat, -1);
    return real(folder, path, status, flags);
}

KRV_INTERPOSED int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status) noexcept
{
    KRV_INTERRUPTED(statx, -1);
    return real(folder, path, flags, mask, status);
}

KRV_INTERPOSED int statfs(const char* path, struct statfs* status) noexcept
{
    KRV_INTERRUPTED(statfs, -1);
    return real(path, status);
}

KRV_INTERPOSED int fstatfs(int descriptor, struct statfs* status) noexcept
{
    KRV_INTERRUPTED(fstatfs, -1);
    return real(descriptor, status);
}

KRV_INTERPOSED int name_to_handle_at(int folder, const char* path, struct file_handle* handle, int* mount,
                                     int flags) noexcept
{
    KRV_INTERRUPTED(name_to_handle_at, -1);
    return real(folder, path, handle, mount, flags);
}

KRV_INTERPOSED int mkdir(const char* path, mode_t mode) noexcept
{
    KRV_INTERRUPTED(mkdir, -1);
    return real(path, mode);
}

KRV_INTERPOSED int mkdirat(int folder, const char* path, mode_t mode) noexcept
{
    KRV_INTERRUPTED(mkdirat, -1);
    return real(folder, path, mode);
}

KRV_INTERPOSED int rename(const char* from, const char* to) noexcept
{
    KRV_INTERRUPTED(rename, -1);
    return real(from, to);
}

KRV_INTERPOSED int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    KRV_INTERRUPTED(renameat, -1);
    return real(fromFolder, from, toFolder, to);
}

KRV_INTERPOSED int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                             unsigned int flags) noexcept
{
    KRV_INTERRUPTED(renameat2, -1);
    return real(fromFolder, from, toFolder, to, flags);
}

KRV_INTERPOSED int link(const char* from, const char* to) noexcept
{
    KRV_INTERRUPTED(link, -1);
    return real(from, to);
}

KRV_INTERPOSED int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept
{
    KRV_INTERRUPTED(linkat, -1);
    return real(fromFolder, from, toFolder, to, flags);
}

KRV_INTERPOSED int unlink(const char* path) noexcept
{
    KRV_INTERRUPTED(unlink, -1);
    return real(path);
}

KRV_INTERPOSED int unlinkat(int folder, const char* path, int flags) noexcept
{
    KRV_INTERRUPTED(unlinkat, -1);
    return real(folder, path, flags);
}

KRV_INTERPOSED int fchmod(int descriptor, mode_t mode) noexcept
{
    KRV_INTERRUPTED(fchmod, -1);
    return real(descriptor, mode);
}

KRV_INTERPOSED int fchown(int descriptor, uid_t owner, gid_t group) noexcept
{
    KRV_INTERRUPTED(fchown, -1);
    return real(descriptor, owner, group);
}

KRV_INTERPOSED int utimensat(int folder, const char* path, const struct timespec times[2], int flags) noexcept
{
    KRV_INTERRUPTED(utimensat, -1);
    return real(folder, path, times, flags);
}

KRV_INTERPOSED int fsync(int descriptor)
{
    KRV_INTERRUPTED(fsync, -1);
    return real(descriptor);
}

KRV_INTERPOSED int flock(int descriptor, int operation) noexcept
{
    KRV_INTERRUPTED(flock, -1);
    return real(descriptor, operation);
}

KRV_INTERPOSED ssize_t read(int descriptor, void* buffer, size_t size)
{
    KRV_INTERRUPTED(read, -1);
    return real(descriptor, buffer, size);
}

KRV_INTERPOSED ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset)
{
    KRV_INTERRUPTED(pread, -1);
    return real(descriptor, buffer, size, offset);
}

KRV_INTERPOSED ssize_t write(int descriptor, const void* buffer, size_t size)
{
    KRV_INTERRUPTED(write, -1);
    return real(descriptor, buffer, size);
}

KRV_INTERPOSED DIR* fdopendir(int descriptor)
{
    KRV_INTERRUPTED(fdopendir, nullptr);
    return real(descriptor);
}

KRV_INTERPOSED struct dirent* readdir(DIR* listing)
{
    KRV_INTERRUPTED(readdir, nullptr);
    return real(listing);
}
