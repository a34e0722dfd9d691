#pragma once

#include "IO/FileDescriptor.h"
#include "krvCoreExport.h"

#include <QString>

#include <sys/stat.h>

namespace krv {

class OpenFolder;

// The system's open-file lock on a regular file of a folder, held without
// waiting: it goes with the last close of the descriptor, also when its
// holder is killed, so that none is ever left behind, and two opens are two
// holders even in one process. The file is opened from its folder's
// descriptor, never through a link and without waiting; a lock is kept only
// while the name still leads to the file locked. The folder's seams stand
// in for the lock (OpenFolder::Seams::lock).
class KRV_CORE_EXPORT OpenFileLock
{
public:
    OpenFileLock() = delete;

    // Makes the new regular file name of folder with mode 0600 (whatever
    // the umask) and holds an exclusive lock on it until the descriptor is
    // closed: how a piece of work tells other programs on the folder that
    // it is going on. Not valid, with the reason, when anything has the
    // name, or when another program locked or removed the file before this
    // one held it. status is the file's.
    static FileDescriptor makeLockFile(const OpenFolder& folder, const QString& name, struct stat* status,
                                       QString* error = nullptr);
    // Takes the exclusive lock on the regular file name of folder without
    // waiting, opened as with FolderWalk::openFile. Not valid, with the
    // reason, when that fails; busy is set when another open of the file
    // holds the lock, and the lock is refused as well when the name went or
    // was given to another file before the lock was taken. status is the
    // file's.
    static FileDescriptor lockFile(const OpenFolder& folder, const QString& name, struct stat* status, bool* busy,
                                   QString* error = nullptr);

    // Locks the open file without waiting, shared or alone. 0, or -1 with
    // errno (EAGAIN or EACCES when another holder has it).
    static int lockOpen(int descriptor, bool exclusive);
    // Whether another holder has a lock on the open file that one alone
    // here would wait for; a lock of the descriptor's own does not count.
    static bool isLockedElsewhere(int descriptor);

private:
    // The lock on file, the regular file name of folder, kept while name
    // still leads to it.
    static FileDescriptor holdLock(const OpenFolder& folder, FileDescriptor file, const QString& name,
                                   struct stat* status, bool* busy, QString* error);
};

} // namespace krv
