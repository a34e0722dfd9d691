#pragma once

#include "Base/CaError.h"
#include "IO/LockFile.h"
#include "krvCoreExport.h"

#include <QString>

#include <chrono>
#include <functional>
#include <string>

namespace krv {

class OpenFolder;

// The store lock of a folder of patient files, held while the object lives,
// so that whatever compares a patient file with what it read and then
// writes or removes it does both as one step for every program that works
// on the folder: the stores, Remove Patient and the start that finishes a
// removal cut short.
//
// The lock is on the folder's hidden file DataIOManager::storeLockName(),
// which only those who may write into the folder can open (LockFile): a lock
// on the patient file itself could be held by anybody who may read it. A
// folder that cannot be locked (a file system without locks, a lock file of
// another user's that cannot be opened) leaves the work unlocked, as it was
// before locks existed; only another program's store that does not end, or
// the caller's giving up the wait, refuses it. The log tells of each work
// without the lock; the user is told once a run for each folder
// ("UWARNING": a box in the window), naming the folder, why and what to
// do, and only once such work went through (workDone): work that fails
// anyway, as in a folder that cannot be written, where no lock file can be
// made either, is told by its own failure alone, which says why, so that
// the user's action brings one box.
class KRV_CORE_EXPORT StoreLock
{
public:
    // Asked every few milliseconds while another program holds the lock:
    // false gives up waiting.
    using KeepWaiting = std::function<bool()>;

    // How long a store waits for another program's store into the folder
    // before it gives up (busyError): far longer than writing the largest
    // patient takes.
    static constexpr std::chrono::seconds longestWait{15};

    // Takes the lock of the folder as the caller opened (and compared) it,
    // whatever has its name by now (no lock for a folder that is not open:
    // a store that is no local file), waiting some seconds at most for
    // another holder, and only as long as wait agrees. The folder must
    // outlive this object; the user is told of it by its path().
    StoreLock(const OpenFolder& folder, const KeepWaiting& wait);

    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // The work that the lock was to keep apart went through: where it went
    // without the lock, the user is told so now, once a run for the folder.
    void workDone() const;
    // Whether another program held the lock and the work waited for it:
    // what was compared before may have changed meanwhile.
    bool waited() const { return m_lock.waited(); }

    // The cause of a busyError of refusal when the lock file held is
    // another user's (in a folder that every user may write into): its
    // message names the file and its owner, in plain words ("the lock file
    // <path> of the user <name>").
    static const std::string& othersLockFileError;

    // Why the work on the file at path must not go on, ending in
    // nothingDone ("nothing was written"): DataIOManager::cancelledError
    // or DataIOManager::busyError; the null error when it may.
    CaError refusal(const QString& path, const char* nothingDone) const;
    // The words that name another user's lock file held, from a refusal
    // whose cause is othersLockFileError; empty for any other error.
    static QString othersLockFile(const CaError& error);

private:
    LockFile m_lock;
    // The folder as the user is told of it.
    QString m_folder;
    // The work goes on without the lock.
    bool m_unlocked = false;
};

} // namespace krv
