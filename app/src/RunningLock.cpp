#include "RunningLock.h"

#include "RepositoryInUse.h"

#include "Base/LogLine.h"
#include "IO/DataIOManager.h"

namespace fovelan {

RunningLock::RunningLock(const QString& folder, const krv::FolderIdentity& identity) : m_folder(folder)
{
    if (folder.isEmpty())
        return;
    // A link as its last step followed, as the program follows the folder
    // it names.
    QString reason;
    m_opened = krv::OpenFolder::openChosen(folder, &reason);
    m_identity = m_opened.isOpen() && !identity.isKnown() ? krv::FolderIdentity::ofOpen(m_opened.descriptor())
                                                          : identity;
    m_lock = std::make_unique<krv::LockFile>(m_opened, RepositoryInUse::lockName());
    if (m_opened.isOpen()
        && m_identity.compareWithOpen(m_opened.descriptor()) != krv::FolderIdentity::Comparison::Same) {
        // Taken by another folder since the use that named it: that folder
        // is not this lock's.
        KRV_WARNING << "The patient folder " << folder
                    << " was replaced by another folder as the program took its running lock there; the lock is "
                       "not taken.";
        m_opened = krv::OpenFolder();
        return;
    }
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
    m_seenValid = m_opened.status(&m_seen);
    m_held = m_lock->lockShared();
    return m_held;
}

bool RunningLock::isHeldElsewhere() const
{
    return m_held && m_lock->isHeldElsewhere();
}

bool RunningLock::isAt(const QString& path) const
{
    return m_opened.isOpen() && !path.isEmpty()
           && m_identity.compareWith(path) == krv::FolderIdentity::Comparison::Same;
}

bool RunningLock::isIn(const krv::FolderIdentity& folder) const
{
    return m_opened.isOpen() && folder.compareWithOpen(m_opened.descriptor()) == krv::FolderIdentity::Comparison::Same;
}

bool RunningLock::look()
{
    // A folder that has gone, or that another folder has taken the name of,
    // is not this lock's to look after: the repository's folder is
    // followed by its uses (RepositoryInUse::followRepository).
    struct stat now;
    if (!m_lock || !isAt(m_folder) || !m_opened.status(&now))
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
    krv::LockFile store(m_opened, DataIOManager::storeLockName(), krv::LockFile::Creation::ExistingOnly);
    store.fitToFolder();
}

} // namespace fovelan
