/*
 * Wraps the system calls on files and folders so that each is repeated by call() while it ends
 * with EINTR. Results and errno are otherwise the system's own: the caller gets -1 and reads errno
 * directly afterwards. Functions that take a QString encode it first, while those that take a
 * const char* expect a name already encoded.
 */
#include "IO/Uninterrupted.h"

#include <QFile>
#include <QString>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv {

int Uninterrupted::openAt(int folder, const QString& name, int flags, mode_t mode)
{
    // Kept in a local variable, since the lambda may run several times and needs the bytes to stay
    // valid through every try.
    const QByteArray encoded = QFile::encodeName(name);
    // The system uses mode only when flags ask for a file to be made, so the default of 0 suits
    // plain opens.
    return call("openat", [&] { return ::openat(folder, encoded.constData(), flags, mode); });
}

int Uninterrupted::fileStatus(int descriptor, struct stat* status)
{
    return call("fstat", [&] { return ::fstat(descriptor, status); });
}

int Uninterrupted::status(const QString& path, struct stat* status)
{
    const QByteArray encoded = QFile::encodeName(path);
    return call("stat", [&] { return ::stat(encoded.constData(), status); });
}

int Uninterrupted::linkStatus(const QString& path, struct stat* status)
{
    const QByteArray encoded = QFile::encodeName(path);
    return call("lstat", [&] { return ::lstat(encoded.constData(), status); });
}

int Uninterrupted::makeFolderAt(int folder, const char* name, mode_t mode)
{
    return call("mkdirat", [&] { return ::mkdirat(folder, name, mode); });
}

int Uninterrupted::makeFolder(const QString& path, mode_t mode)
{
    const QByteArray encoded = QFile::encodeName(path);
    return call("mkdir", [&] { return ::mkdir(encoded.constData(), mode); });
}

int Uninterrupted::renameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    // Without flags both calls mean the same, and renameat is the portable one; renameat2 is
    // specific to Linux.
    if (flags == 0)
        return call("renameat", [&] { return ::renameat(fromFolder, from, toFolder, to); });
    return call("renameat2", [&] { return ::renameat2(fromFolder, from, toFolder, to, flags); });
}

int Uninterrupted::linkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return call("linkat", [&] { return ::linkat(fromFolder, from, toFolder, to, flags); });
}

int Uninterrupted::unlinkAt(int folder, const char* name, int flags)
{
    return call("unlinkat", [&] { return ::unlinkat(folder, name, flags); });
}

int Uninterrupted::changeMode(int descriptor, mode_t mode)
{
    return call("fchmod", [&] { return ::fchmod(descriptor, mode); });
}

int Uninterrupted::changeGroup(int descriptor, gid_t group)
{
    // An owner of -1 tells fchown to leave the owner as it is.
    return call("fchown", [&] { return ::fchown(descriptor, uid_t(-1), group); });
}

int Uninterrupted::sync(int descriptor)
{
    return call("fsync", [&] { return ::fsync(descriptor); });
}

} // namespace krv
