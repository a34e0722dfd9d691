#include "IO/StoreLock.h"

#include "Base/LogLine.h"
#include "IO/DataIOManager.h"

namespace krv {

StoreLock::StoreLock(const QString& folder, const KeepWaiting& wait)
    : m_lock(folder, DataIOManager::storeLockName())
{
    if (folder.isEmpty())
        return;
    if (m_lock.lockExclusive(longestWait, wait) || m_lock.busy() || m_lock.cancelled() || m_lock.missing())
        return;
    KRV_WARNING << "Working on the patient files of " << folder << " without a lock: " << m_lock.errorString();
}

CaError StoreLock::refusal(const QString& path, const char* nothingDone) const
{
    if (m_lock.cancelled()) {
        return CaError(DataIOManager::cancelledError, "Waiting for another program that stores into the folder of "
                                                          + path.toStdString() + " was cancelled; " + nothingDone
                                                          + ".");
    }
    if (!m_lock.busy())
        return CaError::nullError;
    return CaError(DataIOManager::busyError, "Another program has been storing into the folder of "
                                                 + path.toStdString() + " for too long; " + nothingDone
                                                 + ". Try again.");
}

} // namespace krv
