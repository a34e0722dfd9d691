/*
 * Takes a folder's store lock in the constructor and sorts what came of it: taken, refused because
 * another program is busy or the wait was cancelled, or unusable, in which case the work goes on
 * unlocked. The constructor returns no error, so a caller asks refusal before it touches a file
 * and calls workDone once the work succeeded. The folders that the user was already told of are
 * shared by all locks of the process.
 */
#include "IO/StoreLock.h"

#include "Base/LogLine.h"
#include "IO/DataIOManager.h"
#include "IO/OpenFolder.h"

#include <QDir>

#include <mutex>
#include <set>

#include <unistd.h>

namespace krv {

KRV_DEFINE_ERROR_ID(StoreLock, othersLockFileError);

namespace {

// Whether the user is yet to be told that the store lock of folder cannot
// be used: once a run for each folder, not at every store. Stores run in
// any thread.
bool firstTimeFor(const QString& folder)
{
    // Stores in several threads may ask at once; looking and marking happen under one lock, so
    // only one of them gets true for a folder.
    static std::mutex mutex;
    static std::set<QString> told;
    const std::lock_guard<std::mutex> guard(mutex);
    // The cleaned path is the key: "/data/p/" and "/data/p" count as one folder, while a link to
    // it counts as another.
    return told.insert(QDir::cleanPath(folder)).second;
}

// What the user reads once work in folder went on without its lock.
QString unlockedText(const QString& folder, const LockFile& lock)
{
    const QString remedy =
        lock.unlockable()
            ? QStringLiteral("Let only one program at a time work on the patients of this folder, or move them to a "
                             "file system that can lock files.")
            : lock.remedy();
    // The three-argument arg() replaces all markers in one pass, so a folder whose name contains
    // "%2" is shown as it is.
    return QStringLiteral("Patients in the folder %1 are stored and removed without the lock that keeps the stores "
                          "of two programs apart. The lock file %2 cannot be used: %3.\n\n"
                          "While this lasts, a store or removal by another program working on this folder at the "
                          "same moment is not kept apart from this program's: a change may be lost, or a removed "
                          "patient come back without its images.")
               .arg(folder, lock.path(), lock.reason())
           + (remedy.isEmpty() ? QString() : QStringLiteral("\n\n") + remedy);
}

} // namespace

StoreLock::StoreLock(const OpenFolder& folder, const KeepWaiting& wait)
    : m_lock(folder, DataIOManager::storeLockName()), m_folder(folder.path())
{
    if (!folder.isOpen())
        return;
    // Each of these outcomes leaves m_unlocked false: busy and cancelled are reported by refusal,
    // and a missing one brings neither a refusal nor a warning.
    if (m_lock.lockExclusive(longestWait, wait) || m_lock.busy() || m_lock.cancelled() || m_lock.missing())
        return;
    m_unlocked = true;
    KRV_WARNING << "Working on the patient files of " << m_folder << " without a lock: " << m_lock.errorString();
}

void StoreLock::workDone() const
{
    // The order matters: firstTimeFor marks the folder as told, so asking it for work that had its
    // lock would use up the one message.
    if (m_unlocked && firstTimeFor(m_folder))
        KRV_UWARNING << unlockedText(m_folder, m_lock);
}

CaError StoreLock::refusal(const QString& path, const char* nothingDone) const
{
    if (m_lock.cancelled()) {
        return CaError(DataIOManager::cancelledError, "Waiting for another program that stores into the folder of "
                                                          + path.toStdString() + " was cancelled; " + nothingDone
                                                          + ".");
    }
    // An unlocked or missing lock file ends here too, with the null error, so the work goes on.
    if (!m_lock.busy())
        return CaError::nullError;
    if (m_lock.owner() == ::geteuid()) {
        return CaError(DataIOManager::busyError, "Another program has been storing into the folder of "
                                                     + path.toStdString() + " for too long; " + nothingDone
                                                     + ". Try again.");
    }
    // Anybody may have made it who may write into the folder, and hold it
    // for good: the user learns whose it is.
    const std::string held = QStringLiteral("the lock file %1 of %2")
                                 .arg(m_lock.path(), OpenFolder::userWords(m_lock.owner()))
                                 .toStdString();
    // The cause's message is the held text alone, so that othersLockFile can hand it out without
    // the sentence around it.
    return CaError(DataIOManager::busyError, CaError(othersLockFileError, held),
                   "The work on " + path.toStdString() + " waited too long for another program, which holds "
                       + held + "; " + nothingDone + ". Try again.");
}

QString StoreLock::othersLockFile(const CaError& error)
{
    // A busyError for a lock file of the user's own has no such cause and gives an empty string.
    const CaError cause = error.getCause();
    return error.getId() == DataIOManager::busyError && cause.getId() == othersLockFileError
               ? QString::fromStdString(cause.getMessage())
               : QString();
}

} // namespace krv
