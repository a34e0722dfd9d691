#include "IO/LockFile.h"

#include "IO/OpenFolder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv {

namespace {

constexpr std::chrono::milliseconds retryInterval(5);
// Another program may remove the file between a failed making and the
// opening of the one it found: made again, as often as this.
constexpr int openAttempts = 3;

// The stand-in for the lock call (LockFile::setLockCall), none by default.
std::mutex& lockCallMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const LockFile::LockCall>& installedLockCall()
{
    static std::shared_ptr<const LockFile::LockCall> call;
    return call;
}

// Whether the effective user is one of group, as its main group or as
// another.
bool isMember(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(std::size_t(count), 0);
    const int listed = ::getgroups(count, groups.data());
    return listed > 0 && std::find(groups.begin(), groups.begin() + listed, group) != groups.begin() + listed;
}

} // namespace

LockFile::LockFile(const QString& folder, const QString& name, Creation creation)
    : m_folder(folder), m_name(name), m_creation(creation)
{
}

LockFile::~LockFile()
{
    unlock();
}

QString LockFile::path() const
{
    return QDir(m_folder).filePath(m_name);
}

bool LockFile::open()
{
    m_error.clear();
    m_reason.clear();
    m_missing = false;
    m_unlockable = false;
    if (m_file.isValid())
        return true;
    // The folder is the one the caller names (the repository the user
    // chose, which may be a link); the lock file in it is never followed.
    QString reason;
    const OpenFolder folder = OpenFolder::openChosen(m_folder, &reason);
    if (!folder.isOpen()) {
        m_missing = !QFileInfo::exists(m_folder);
        m_reason = reason;
        m_error = QStringLiteral("Cannot open the folder of %1: %2").arg(path(), reason);
        return false;
    }
    struct stat folderStatus;
    const bool folderKnown = folder.status(&folderStatus);
    struct stat status;
    m_file = openOrMake(folder, folderKnown ? &folderStatus : nullptr, &status, &reason);
    if (!m_file.isValid()) {
        m_missing = !folder.has(m_name);
        m_reason = problemOf(folder, reason);
        m_error = QStringLiteral("Cannot use %1 as a lock: %2").arg(path(), m_reason);
        return false;
    }
    m_owner = status.st_uid;
    if (folderKnown)
        fitToFolder(folderStatus, status);
    return true;
}

FileDescriptor LockFile::openOrMake(const OpenFolder& folder, const struct stat* folderStatus, struct stat* status,
                                    QString* reason) const
{
    const mode_t mode = folderStatus ? modeFor(*folderStatus) : mode_t(0600);
    const gid_t group = folderStatus ? groupFor(*folderStatus) : gid_t(-1);
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        if (m_creation == Creation::MakeWhenMissing) {
            // Complete, with its group and mode, before it has its name: a
            // reader must never get to open it, nor another member be shut
            // out of it, not even for a moment. Made only where nothing has
            // the name, so that what is made is known.
            FileDescriptor file = folder.makeComplete(m_name, mode, group, status, reason);
            if (file.isValid() || !folder.has(m_name))
                return file;
        }
        FileDescriptor file = folder.openRegular(m_name, O_RDWR, status, reason);
        if (file.isValid() || m_creation == Creation::ExistingOnly || folder.has(m_name))
            return file;
    }
    return FileDescriptor();
}

QString LockFile::problemOf(const OpenFolder& folder, const QString& reason) const
{
    struct stat entry;
    if (!folder.entryStatus(m_name, &entry))
        return reason;
    if (!S_ISREG(entry.st_mode))
        return QStringLiteral("it is %1, not a regular file").arg(OpenFolder::kindOf(entry.st_mode));
    if (entry.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (uid %1) and cannot be opened for writing: %2")
            .arg(entry.st_uid)
            .arg(reason);
    return reason;
}

void LockFile::fitToFolder(const struct stat& folder, const struct stat& status) const
{
    // A file of the user's own that has another name as well may be any
    // file of the user's, linked in by whoever may write into the folder;
    // another user's file is not the user's to change.
    if (status.st_uid != ::geteuid() || status.st_nlink != 1)
        return;
    // A file system of fixed owners or modes keeps its own; the lock works
    // for the user all the same.
    OpenFolder::fitGroupAndMode(m_file.get(), status, modeFor(folder), groupFor(folder));
}

LockFile::LockCall LockFile::setLockCall(LockCall call)
{
    const std::lock_guard<std::mutex> guard(lockCallMutex());
    std::shared_ptr<const LockCall> before = std::exchange(
        installedLockCall(), call ? std::make_shared<const LockCall>(std::move(call)) : nullptr);
    return before ? *before : LockCall();
}

int LockFile::lockOpen(int descriptor, bool exclusive)
{
    std::shared_ptr<const LockCall> call;
    {
        const std::lock_guard<std::mutex> guard(lockCallMutex());
        call = installedLockCall();
    }
    return call ? (*call)(descriptor, exclusive) : OpenFolder::lockOpen(descriptor, exclusive);
}

LockFile::Attempt LockFile::tryLock(bool exclusive)
{
    if (lockOpen(m_file.get(), exclusive) == 0)
        return Attempt::Taken;
    if (errno == EAGAIN || errno == EACCES) {
        m_reason = QStringLiteral("another program holds it");
        m_error = QStringLiteral("%1 is held by another program.").arg(path());
        return Attempt::HeldElsewhere;
    }
    const QString system = OpenFolder::systemReason(errno);
    m_unlockable = true;
    m_reason = QStringLiteral("its file system cannot lock it (%1)").arg(system);
    m_error = QStringLiteral("Cannot lock %1: %2").arg(path(), system);
    return Attempt::Failed;
}

bool LockFile::lockShared()
{
    m_busy = false;
    return open() && tryLock(false) == Attempt::Taken;
}

bool LockFile::isHeldElsewhere() const
{
    return m_file.isValid() && OpenFolder::isLockedElsewhere(m_file.get());
}

bool LockFile::lockExclusive(std::chrono::milliseconds timeout, const KeepWaiting& keepWaiting)
{
    m_busy = false;
    m_cancelled = false;
    if (!open())
        return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Attempt attempt = tryLock(true);
        if (attempt != Attempt::HeldElsewhere)
            return attempt == Attempt::Taken;
        if (std::chrono::steady_clock::now() >= end) {
            m_busy = true;
            return false;
        }
        if (keepWaiting && !keepWaiting()) {
            m_cancelled = true;
            m_error = QStringLiteral("Waiting for %1 was given up.").arg(path());
            return false;
        }
        std::this_thread::sleep_for(retryInterval);
    }
}

mode_t LockFile::modeFor(const struct stat& folder)
{
    return (folder.st_mode & S_IWGRP) != 0 ? mode_t(0660) : mode_t(0600);
}

gid_t LockFile::groupFor(const struct stat& folder)
{
    // Every member of a group that shares the folder opens the file
    // through its group, which the user's own would not be.
    return (folder.st_mode & S_IWGRP) != 0 && isMember(folder.st_gid) ? folder.st_gid : gid_t(-1);
}

void LockFile::unlock()
{
    m_file.close();
}

} // namespace krv
