#pragma once

#include "IO/FolderIdentity.h"
#include "IO/LockFile.h"
#include "IO/OpenFolder.h"

#include <QString>

#include <memory>

#include <sys/stat.h>

namespace fovelan {

// The running lock of one patient folder (RepositoryInUse::lockName()),
// held shared while the object lives, and the folder as the object last
// looked at it. The folder is opened once, and its lock files are made,
// opened and fitted in the folder as opened; it is known by what it is
// (krv::FolderIdentity, the rule by which the repository's uses tell their
// folder from another under its name), not by its device and inode
// numbers, which a share mounted again changes and a folder made anew may
// take over. A folder used alone and then shared with a group (chgrp,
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
    // there is given the folder's group and mode as well. identity is what
    // the folder is, as the repository's use remembers it; where it is
    // unknown, the folder as opened now. A folder opened that is not that
    // folder (another took its name) gets no lock.
    explicit RunningLock(const QString& folder, const krv::FolderIdentity& identity = {});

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
    // What the folder is, as the lock was taken by it.
    const krv::FolderIdentity& identity() const { return m_identity; }
    // Whether the folder opened is the folder of that identity.
    bool isIn(const krv::FolderIdentity& folder) const;
    // Whether the lock was not taken because a file that holds data has the
    // lock file's name, which only moving it away mends
    // (krv::LockFile::remedy).
    bool isBlockedByADataFile() const { return !m_held && m_lock && m_lock->holdsData(); }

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
    krv::FolderIdentity m_identity;
    // Opened before the lock, which refers to it.
    krv::OpenFolder m_opened;
    std::unique_ptr<krv::LockFile> m_lock;
    bool m_held = false;
    // The folder's group and mode when it was last looked at, valid when
    // seen.
    struct stat m_seen = {};
    bool m_seenValid = false;
};

} // namespace fovelan
