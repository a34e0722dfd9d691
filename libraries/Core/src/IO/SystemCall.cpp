/*
 * Wraps the system calls so that each is repeated while it fails with EINTR, and any other result
 * goes back to the caller with errno as the call left it. Paths and names given as QString are
 * encoded first; those given as char pointers go to the system unchanged.
 */
#include "IO/SystemCall.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace krv {

int SystemCall::openAt(int folder, const QString& name, int flags, mode_t mode)
{
    // Kept in a local variable because the pointer must stay valid for every repeated call.
    const QByteArray encoded = QFile::encodeName(name);
    return uninterrupted("openat", [&] { return ::openat(folder, encoded.constData(), flags, mode); });
}

int SystemCall::fileStatus(int descriptor, struct stat* status)
{
    return uninterrupted("fstat", [&] { return ::fstat(descriptor, status); });
}

int SystemCall::pathStatus(const QString& path, struct stat* status)
{
    const QByteArray encoded = QFile::encodeName(path);
    return uninterrupted("stat", [&] { return ::stat(encoded.constData(), status); });
}

int SystemCall::linkStatus(const QString& path, struct stat* status)
{
    const QByteArray encoded = QFile::encodeName(path);
    return uninterrupted("lstat", [&] { return ::lstat(encoded.constData(), status); });
}

int SystemCall::makeFolderAt(int folder, const char* name, mode_t mode)
{
    return uninterrupted("mkdirat", [&] { return ::mkdirat(folder, name, mode); });
}

int SystemCall::makeFolderAtPath(const QString& path, mode_t mode)
{
    const QByteArray encoded = QFile::encodeName(path);
    return uninterrupted("mkdir", [&] { return ::mkdir(encoded.constData(), mode); });
}

// Without flags the older call does the same work, so a plain rename does not depend on the system
// knowing renameat2.
int SystemCall::renameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (flags == 0)
        return uninterrupted("renameat", [&] { return ::renameat(fromFolder, from, toFolder, to); });
    return uninterrupted("renameat2", [&] { return ::renameat2(fromFolder, from, toFolder, to, flags); });
}

int SystemCall::linkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return uninterrupted("linkat", [&] { return ::linkat(fromFolder, from, toFolder, to, flags); });
}

int SystemCall::unlinkAt(int folder, const char* name, int flags)
{
    return uninterrupted("unlinkat", [&] { return ::unlinkat(folder, name, flags); });
}

int SystemCall::changeMode(int descriptor, mode_t mode)
{
    return uninterrupted("fchmod", [&] { return ::fchmod(descriptor, mode); });
}

int SystemCall::changeGroup(int descriptor, gid_t group)
{
    // An owner of -1 tells fchown to leave the owner as it is.
    return uninterrupted("fchown", [&] { return ::fchown(descriptor, uid_t(-1), group); });
}

int SystemCall::sync(int descriptor)
{
    return uninterrupted("fsync", [&] { return ::fsync(descriptor); });
}

// May return fewer bytes than size; only EINTR is repeated here, so a caller that needs them all
// must loop.
ssize_t SystemCall::read(int descriptor, void* data, std::size_t size)
{
    return uninterrupted("read", [&] { return ::read(descriptor, data, size); });
}

// Leaves the descriptor's own file position where it was, unlike read.
ssize_t SystemCall::readAt(int descriptor, void* data, std::size_t size, off_t offset)
{
    return uninterrupted("pread", [&] { return ::pread(descriptor, data, size, offset); });
}

bool SystemCall::isUnsupported(int error)
{
    // EEXIST is not among them: a rename with RENAME_NOREPLACE that finds the name taken is a real
    // answer, not a missing feature.
    return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

// May write only part: if 1000 of 4096 bytes went out, the caller must pass the remaining 3096
// again.
ssize_t SystemCall::write(int descriptor, const void* data, std::size_t size)
{
    return uninterrupted("write", [&] { return ::write(descriptor, data, size); });
}

} // namespace krv
