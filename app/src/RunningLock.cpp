#include "RunningLock.h"

#include "RepositoryInUse.h"

#include "Base/LogLine.h"
#include "IO/DataIOManager.h"

#include <QFile>

namespace fovelan {

namespace {

// The status of the folder at path, a link followed as the program follows
// the folder it names.
bool statusOf(const QString& path, struct stat* status)
{
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), status) == 0;
}

bool sameFolder(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

RunningLock::RunningLock(const QString& folder) : m_folder(folder)
{
    if (folder.isEmpty())
        return;
    m_lock = std::make_unique<krv::LockFile>(folder, RepositoryInUse::lockName());
    if (!take()) {
        // Told here once: the looks that try again say nothing.
        const QString remedy = m_lock->remedy();
        KRV_WARNING << "Whether another program works on the patient repository is not known: "
                    << m_lock->errorString() << (remedy.isEmpty() ? QString() : QStringLiteral(" ") + remedy);
    }
    // The running lock got them as it was opened.
    fitStoreLock();
}

bool RunningLock::take()
{
    // What the lock file is fitted to when it is opened is at most as old
    // as what the next look compares with: a change in between is fitted
    // again then.
    m_seenValid = statusOf(m_folder, &m_seen);
    m_held = m_lock->lockShared();
    return m_held;
}

bool RunningLock::isHeldElsewhere() const
{
    return m_held && m_lock->isHeldElsewhere();
}

bool RunningLock::isAt(const QString& path) const
{
    struct stat status;
    return m_seenValid && statusOf(path, &status) && sameFolder(status, m_seen);
}

bool RunningLock::look()
{
    struct stat now;
    // A folder that has gone, or that another folder has taken the name of,
    // is not this lock's to look after: the repository's folder is
    // followed by its uses (RepositoryInUse::followRepository).
    if (!m_lock || !statusOf(m_folder, &now) || (m_seenValid && !sameFolder(now, m_seen)))
        return false;
    const bool changed =
        !m_seenValid || now.st_gid != m_seen.st_gid || (now.st_mode & 07777) != (m_seen.st_mode & 07777);
    if (changed) {
        m_seen = now;
        m_seenValid = true;
        KRV_INFO << "The group or mode of the patient folder " << m_folder
                 << " changed: the program's lock files there follow it.";
        fitLockFiles();
    }
    // A file system that cannot lock stays so; another user's file may be
    // given to the group by its owner any time.
    if (m_held || m_lock->unlockable() || !take())
        return false;
    KRV_INFO << "The program's running lock is now held in the patient repository " << m_folder << ".";
    return true;
}

void RunningLock::fitLockFiles() const
{
    m_lock->fitToFolder();
    fitStoreLock();
}

void RunningLock::fitStoreLock() const
{
    krv::LockFile store(m_folder, DataIOManager::storeLockName(), krv::LockFile::Creation::ExistingOnly);
    store.fitToFolder();
}

} // namespace fovelan
