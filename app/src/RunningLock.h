#pragma once

#include "IO/LockFile.h"

#include <QString>

#include <memory>

#include <sys/stat.h>

namespace fovelan {

// The running lock of one patient folder (RepositoryInUse::lockName()),
// held shared while the object lives, and the folder as the object last
// looked at it. A folder used alone and then shared with a group (chgrp,
// chmod 2770) while the program runs is noticed at the next look: the
// program's own lock files there, this one and the store lock, get the
// folder's new group and mode then (krv::LockFile::fitToFolder), so that a
// member who starts afterwards meets locks that work. A lock that could not
// be taken (another user's file that a look finds given to the group since)
// is taken at a look as soon as it can be.
class RunningLock
{
public:
    // Takes the lock of folder; none for an empty folder. The store lock
    // there is given the folder's group and mode as well.
    explicit RunningLock(const QString& folder);

    RunningLock(const RunningLock&) = delete;
    RunningLock& operator=(const RunningLock&) = delete;

    const QString& folder() const { return m_folder; }
    bool isHeld() const { return m_held; }
    // Whether another running program holds the lock too.
    bool isHeldElsewhere() const;
    // The lock file tried, for what a failure was; null for no folder.
    const krv::LockFile* lock() const { return m_lock.get(); }
    // Whether path leads to the folder whose lock this is now: the same
    // folder, not one made anew under its name.
    bool isAt(const QString& path) const;

    // Looks at the folder again: when its group or mode changed since the
    // last look, gives the program's lock files there the new ones; when
    // the lock is not held, tries again to take it. True when it took the
    // lock now.
    bool look();

private:
    bool take();
    void fitLockFiles() const;
    void fitStoreLock() const;

    QString m_folder;
    std::unique_ptr<krv::LockFile> m_lock;
    bool m_held = false;
    // The folder's status when it was last looked at, valid when seen.
    struct stat m_seen = {};
    bool m_seenValid = false;
};

} // namespace fovelan
