#include "IO/LockFile.h"

#include "IO/AtomicFile.h"
#include "IO/CompleteFile.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFileLock.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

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
#include <grp.h>
#include <pwd.h>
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

// The group gid by its name, for a command; its number where the system
// knows no name.
QString groupName(gid_t gid)
{
    const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(suggested > 0 ? suggested : 16384));
    struct group entry;
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name
        && *found->gr_name)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

// Whether a user is one of a group by the system's records of users and
// groups, which the groups of that user's programs come from at login.
enum class Membership { Member, NotMember, Administrator, Unknown };

Membership membership(uid_t uid, gid_t group)
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(suggested > 0 ? suggested : 16384));
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return Membership::Unknown;
    if (found->pw_gid == group)
        return Membership::Member;
    int count = 64;
    std::vector<gid_t> groups(std::size_t(count), 0);
    // The count the call asks for may grow meanwhile; a few tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int size = count;
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(std::size_t(count));
            if (std::find(groups.begin(), groups.end(), group) != groups.end())
                return Membership::Member;
            // Anybody's file may be given any group by an administrator.
            return uid == 0 ? Membership::Administrator : Membership::NotMember;
        }
        count = std::max(count, size * 2);
        groups.resize(std::size_t(count));
    }
    return Membership::Unknown;
}

// path as one word of a shell command.
QString shellWord(const QString& path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

LockFile::LockFile(const QString& folder, const QString& name, Creation creation)
    : m_folder(folder), m_name(name), m_creation(creation)
{
}

LockFile::LockFile(const OpenFolder& folder, const QString& name, Creation creation)
    : m_folder(folder.path()), m_opened(&folder), m_name(name), m_creation(creation)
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
    m_found = Found::Nothing;
    if (m_file.isValid())
        return true;
    QString reason;
    OpenFolder own;
    const OpenFolder& folder = this->folder(own, &reason);
    if (!folder.isOpen()) {
        m_missing = m_opened ? false : !QFileInfo::exists(m_folder);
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
        m_reason = problemOf(folder, folderKnown ? &folderStatus : nullptr, reason);
        m_error = QStringLiteral("Cannot use %1 as a lock: %2").arg(path(), m_reason);
        return false;
    }
    m_owner = status.st_uid;
    if (folderKnown)
        fit(m_file.get(), folderStatus, status);
    return true;
}

const OpenFolder& LockFile::folder(OpenFolder& own, QString* reason) const
{
    if (m_opened) {
        if (!m_opened->isOpen() && reason)
            *reason = OpenFolder::systemReason(EBADF);
        return *m_opened;
    }
    // The folder is the one the caller names (the repository the user
    // chose, which may be a link); the lock file in it is never followed.
    own = OpenFolder::openChosen(m_folder, reason);
    return own;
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
            FileDescriptor file = CompleteFile::make(folder, m_name, mode, group, status, reason);
            if (file.isValid() || !folder.has(m_name))
                return file;
        }
        FileDescriptor file = FolderWalk::openRegular(folder, m_name, O_RDWR, status, reason);
        // A file with data under the name is no lock file (problemOf tells
        // it); looked at on the file opened, which no rename can change.
        if (file.isValid() && status->st_size != 0)
            return FileDescriptor();
        if (file.isValid() || m_creation == Creation::ExistingOnly || folder.has(m_name))
            return file;
    }
    return FileDescriptor();
}

QString LockFile::problemOf(const OpenFolder& folder, const struct stat* folderStatus, const QString& reason)
{
    struct stat entry;
    if (!folder.entryStatus(m_name, &entry))
        return reason;
    if (folderStatus) {
        m_folderGroup = folderStatus->st_gid;
        m_folderMode = folderStatus->st_mode;
    }
    if (!S_ISREG(entry.st_mode)) {
        m_found = Found::NoFile;
        return QStringLiteral("it is %1, not a regular file").arg(OpenFolder::kindOf(entry.st_mode));
    }
    if (entry.st_size != 0) {
        m_found = Found::DataFile;
        return QStringLiteral("it holds data, so it is not a lock file (lock files are empty)");
    }
    if (entry.st_uid != ::geteuid()) {
        m_found = Found::OthersFile;
        m_owner = entry.st_uid;
        return QStringLiteral("it belongs to %1 and cannot be opened for writing: %2")
            .arg(OpenFolder::userWords(entry.st_uid), reason);
    }
    if ((entry.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
        m_found = Found::OwnUnwritableFile;
        return QStringLiteral("it is yours, but its mode (%1) does not let you read and write it: %2")
            .arg(QString::number(entry.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')), reason);
    }
    m_found = Found::OwnFile;
    return reason;
}

QString LockFile::remedy() const
{
    switch (m_found) {
    case Found::NoFile:
        // No program holds a lock on anything but a regular file: moving it
        // away breaks no other program's lock, and loses nothing that a
        // folder under the name may hold.
        return QStringLiteral("No program holds a lock on it. Move it out of the folder (where you may not, ask the "
                              "owner of the folder to); a proper lock file is then made in its place.");
    case Found::DataFile:
        // Nor on a file with data: the program takes no lock on it. It may
        // be somebody's private file given this name; moved, not removed,
        // nothing of it is lost.
        return QStringLiteral("It may be another file that was given this name. Move it out of the folder, to where "
                              "its owner finds it (where you may not, ask the owner of the folder to); a proper lock "
                              "file is then made in its place.");
    case Found::OwnUnwritableFile:
        return QStringLiteral("It is your own file. Let yourself read and write it with the command\n\n"
                              "chmod u+rw %1\n\nDo not remove the file: another program of yours may hold it.")
            .arg(shellWord(path()));
    case Found::OthersFile:
        return othersFileRemedy();
    case Found::Nothing:
    case Found::OwnFile:
        break;
    }
    return QString();
}

QString LockFile::othersFileRemedy() const
{
    const QString owner = OpenFolder::userWords(m_owner);
    const QString keep =
        QStringLiteral("Do not remove the file: a program of %1 may hold it, and would then no longer be kept "
                       "apart from the others.")
            .arg(owner);
    const QString group = groupName(m_folderGroup);
    const QString share = QStringLiteral("Ask the owner of the folder to give it a group that you and %1 are both "
                                         "members of, with write permission for the group; then ask %1 to start "
                                         "the program once on it. ")
                              .arg(owner);
    if ((m_folderMode & S_IWGRP) == 0) {
        return QStringLiteral("The members of a group share the lock files of a folder through the folder's group, "
                              "where that group may write into the folder; its group %1 may not. ")
                   .arg(group)
               + share + keep;
    }
    if (!isMember(m_folderGroup)) {
        return QStringLiteral("The members of a group share the lock files of a folder through the folder's group, "
                              "%1 here, which you are not a member of (a user added to a group is one of it from "
                              "the next login on). ")
                   .arg(group)
               + share + keep;
    }
    const QString file = shellWord(path());
    const QString commands = QStringLiteral("\n\nchgrp %1 %2\nchmod g+rw %2\n\n").arg(group, file);
    // The owner's program gives a lock file the folder's group only where
    // the owner is one of it; and only a member, or an administrator, may
    // give a file a group.
    switch (membership(m_owner, m_folderGroup)) {
    case Membership::Member:
        return QStringLiteral("Ask %1 to start the program once on this folder: it then gives the file the folder's "
                              "group %2, whose members may use it. Or ask %1 to give it that group with the "
                              "commands")
                   .arg(owner, group)
               + commands + keep;
    case Membership::Administrator:
        return QStringLiteral("Ask %1 to give it the folder's group %2, whose members may use it, with the commands")
                   .arg(owner, group)
               + commands + keep;
    case Membership::NotMember:
        return QStringLiteral("Its owner, %1, is not a member of the folder's group %2, so that neither %1 nor the "
                              "program of %1 can give the file that group. Ask an administrator of the computer to "
                              "give it that group, whose members may use it, with the commands")
                   .arg(owner, group)
               + commands + keep;
    case Membership::Unknown:
        break;
    }
    return QStringLiteral("Ask %1, where a member of the folder's group %2, or else an administrator of the "
                          "computer, to give it that group, whose members may use it, with the commands")
               .arg(owner, group)
           + commands + keep;
}

bool LockFile::isOwnLockFile(const struct stat& status)
{
    // A file of the user's own that has another name as well may be any
    // file of the user's, linked in by whoever may write into the folder,
    // and one that holds data any file of the user's renamed there; another
    // user's file is not the user's to change.
    return S_ISREG(status.st_mode) && status.st_size == 0 && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

void LockFile::fit(int file, const struct stat& folder, const struct stat& status)
{
    if (!isOwnLockFile(status))
        return;
    // A file system of fixed owners or modes keeps its own; the lock works
    // for the user all the same.
    CompleteFile::fitGroupAndMode(file, status, modeFor(folder), groupFor(folder));
}

void LockFile::fitToFolder()
{
    OpenFolder own;
    const OpenFolder& folder = this->folder(own, nullptr);
    struct stat folderStatus;
    if (!folder.isOpen() || !folder.status(&folderStatus))
        return;
    struct stat status;
    if (m_file.isValid()) {
        if (SystemCall::fileStatus(m_file.get(), &status) == 0)
            fit(m_file.get(), folderStatus, status);
        return;
    }
    // Read access is all that giving a file of the user's own its group
    // and mode needs.
    const FileDescriptor file = FolderWalk::openRegular(folder, m_name, O_RDONLY, &status);
    if (file.isValid())
        fit(file.get(), folderStatus, status);
}

void LockFile::removeLeftovers(const QString& folder, const QStringList& names)
{
    removeLeftovers(OpenFolder::openChosen(folder), names);
}

void LockFile::removeLeftovers(const OpenFolder& folder, const QStringList& names)
{
    if (!folder.isOpen())
        return;
    AtomicFile::removeOldTemporaries(
        folder, [&names](const QString& target) { return names.contains(target); },
        QStringLiteral("the making of a lock file"));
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
    return call ? (*call)(descriptor, exclusive) : OpenFileLock::lockOpen(descriptor, exclusive);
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
    return m_file.isValid() && OpenFileLock::isLockedElsewhere(m_file.get());
}

bool LockFile::lockExclusive(std::chrono::milliseconds timeout, const KeepWaiting& keepWaiting)
{
    m_busy = false;
    m_cancelled = false;
    m_waited = false;
    if (!open())
        return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Attempt attempt = tryLock(true);
        if (attempt != Attempt::HeldElsewhere)
            return attempt == Attempt::Taken;
        m_waited = true;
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
