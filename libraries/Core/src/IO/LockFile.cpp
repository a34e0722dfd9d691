#include "IO/LockFile.h"

#include "IO/OpenFolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv {

namespace {

constexpr std::chrono::milliseconds retryInterval(5);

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

bool LockFile::fail(const QString& what, int number)
{
    m_error = QStringLiteral("%1 %2: %3").arg(what, path(), QString::fromLocal8Bit(std::strerror(number)));
    return false;
}

bool LockFile::open()
{
    m_error.clear();
    m_missing = false;
    if (m_file.isValid())
        return true;
    // The folder is the one the caller names (the repository the user
    // chose, which may be a link); the lock file in it is never followed.
    QString reason;
    const OpenFolder folder = OpenFolder::openChosen(m_folder, &reason);
    if (!folder.isOpen()) {
        m_missing = !QFileInfo::exists(m_folder);
        m_error = QStringLiteral("Cannot open the folder of %1: %2").arg(path(), reason);
        return false;
    }
    const int create = m_creation == Creation::MakeWhenMissing ? O_CREAT : 0;
    struct stat status;
    // Made private first: a reader must never get to open it, not even
    // for the moment before its mode is set.
    m_file = folder.openRegular(m_name, O_RDWR | create, &status, &reason, 0600);
    if (m_file.isValid()) {
        struct stat folderStatus;
        const mode_t wanted = folder.status(&folderStatus) ? modeFor(folderStatus) : mode_t(0600);
        // A file system of fixed modes keeps its own; the lock works all
        // the same.
        if (status.st_uid == ::geteuid() && (status.st_mode & 07777) != wanted)
            ::fchmod(m_file.get(), wanted);
        return true;
    }
    m_missing = !folder.has(m_name);
    m_error = QStringLiteral("Cannot use %1 as a lock: %2").arg(path(), reason);
    return false;
}

LockFile::Attempt LockFile::tryLock(bool exclusive)
{
    if (OpenFolder::lockOpen(m_file.get(), exclusive) == 0)
        return Attempt::Taken;
    if (errno == EAGAIN || errno == EACCES) {
        m_error = QStringLiteral("%1 is held by another program.").arg(path());
        return Attempt::HeldElsewhere;
    }
    fail(QStringLiteral("Cannot lock"), errno);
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

void LockFile::unlock()
{
    m_file.close();
}

} // namespace krv
