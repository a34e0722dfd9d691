/*
 * Takes open-file locks without waiting and ties each one to the name that the file was opened by.
 * makeLockFile creates the file and lockFile opens an existing one; both hand the descriptor to
 * holdLock, which locks first and then checks that the name still leads to the locked file. The
 * caller holds the lock through the returned descriptor, so it must keep that open for as long as
 * the lock is needed.
 */
#include "IO/OpenFileLock.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <cerrno>

#include <fcntl.h>

namespace krv {

namespace {

void setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

} // namespace

FileDescriptor OpenFileLock::makeLockFile(const OpenFolder& folder, const QString& name, struct stat* status,
                                          QString* error)
{
    // O_EXCL fails when anything has the name, even a link that leads nowhere, so a valid
    // descriptor is to a file that this call made.
    FileDescriptor file(SystemCall::openAt(folder.descriptor(), name,
                                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                                           0600));
    if (!file.isValid()) {
        setError(error, OpenFolder::systemReason(errno));
        return FileDescriptor();
    }
    // Exactly 0600, whatever the umask; a file system of fixed modes keeps
    // its own.
    SystemCall::changeMode(file.get(), 0600);
    return holdLock(folder, std::move(file), name, status, nullptr, error);
}

FileDescriptor OpenFileLock::lockFile(const OpenFolder& folder, const QString& name, struct stat* status, bool* busy,
                                      QString* error)
{
    if (busy)
        *busy = false;
    // Open for writing: where locks are taken over the network, an
    // exclusive one needs it.
    FileDescriptor file = FolderWalk::openRegular(folder, name, O_RDWR, status, error);
    if (!file.isValid())
        return FileDescriptor();
    return holdLock(folder, std::move(file), name, status, busy, error);
}

FileDescriptor OpenFileLock::holdLock(const OpenFolder& folder, FileDescriptor file, const QString& name,
                                      struct stat* status, bool* busy, QString* error)
{
    const OpenFolder::Seams* const seams = folder.seams();
    const int locked = seams && seams->lock ? seams->lock(file.get(), true) : lockOpen(file.get(), true);
    if (locked != 0) {
        // Saved at once, since later calls, such as those building the reason, may change errno.
        const int failure = errno;
        const bool heldElsewhere = failure == EAGAIN || failure == EACCES;
        if (heldElsewhere && busy)
            *busy = true;
        setError(error, heldElsewhere ? QStringLiteral("another program holds its lock")
                                      : OpenFolder::systemReason(failure));
        return FileDescriptor();
    }
    // Whoever held the lock before may have removed the file meanwhile, or
    // given its name to another: a lock on it would guard nothing.
    struct stat named;
    // Asked of the descriptor, so it describes the file locked, whatever the name leads to by now.
    // Status is needed for the comparison below and must not be null.
    if (SystemCall::fileStatus(file.get(), status) != 0) {
        setError(error, OpenFolder::systemReason(errno));
        return FileDescriptor();
    }
    // Example: the holder removes the file and closes it after this process opened it. The lock
    // then succeeds on a file without a name, and entryStatus finds nothing or another inode.
    if (!folder.entryStatus(name, &named) || !OpenFolder::sameEntry(named, *status)) {
        setError(error, QStringLiteral("it went or was replaced before it was locked"));
        return FileDescriptor();
    }
    return file;
}

int OpenFileLock::lockOpen(int descriptor, bool exclusive)
{
    // Zeroed, start and length are 0, which from SEEK_SET covers the whole file however it grows;
    // open-file locks also require l_pid to be 0. An exclusive lock needs a descriptor open for
    // writing, a shared one a descriptor open for reading.
    struct flock lock = {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    return SystemCall::uninterrupted("fcntl", [&] { return ::fcntl(descriptor, F_OFD_SETLK, &lock); });
}

bool OpenFileLock::isLockedElsewhere(int descriptor)
{
    // Describes the lock to try: an exclusive one, as it conflicts with shared and exclusive locks
    // alike. The kernel overwrites it with a conflicting lock, or sets l_type to F_UNLCK when
    // there is none. A call that fails gives false too.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return SystemCall::uninterrupted("fcntl", [&] { return ::fcntl(descriptor, F_OFD_GETLK, &lock); }) == 0
           && lock.l_type != F_UNLCK;
}

} // namespace krv
