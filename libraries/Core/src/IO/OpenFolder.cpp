/*
 * Works on the entries of a folder through a descriptor held open, so that the work stays in that
 * folder even when its path is renamed or replaced meanwhile. Entries are named relative to the
 * descriptor, and the stored path serves to build the paths of entries. Moves start with the
 * strictest system call and fall back step by step where the file system lacks it. Removal and the
 * ownership checks work from a stat result that the caller took earlier, so callers look at an
 * entry first and then act on it.
 */
#include "IO/OpenFolder.h"

#include "IO/FileCopy.h"
#include "IO/FolderWalk.h"
#include "IO/PlainFileName.h"
#include "IO/SystemCall.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace krv {

// O_DIRECTORY refuses anything but a folder, O_NONBLOCK keeps the open from waiting, and O_CLOEXEC
// keeps the descriptor out of programs started later. Whether a link is followed is left to each
// opener.
const int OpenFolder::folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

namespace {

constexpr int uniqueNameAttempts = 100;

QString reasonOf(int error)
{
    return OpenFolder::systemReason(error);
}

void setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

} // namespace

OpenFolder::OpenFolder(FileDescriptor descriptor, const QString& path, std::shared_ptr<const Seams> seams)
    : m_descriptor(std::move(descriptor)), m_path(path), m_seams(std::move(seams))
{
}

OpenFolder::~OpenFolder() = default;
OpenFolder::OpenFolder(OpenFolder&& other) noexcept = default;
OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept = default;

OpenFolder OpenFolder::openPath(const QString& path, int flags, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    FileDescriptor descriptor(SystemCall::uninterrupted("open", [&] { return ::open(name.constData(), flags); }));
    if (!descriptor.isValid()) {
        setError(error, reasonOf(errno));
        return OpenFolder();
    }
    return OpenFolder(std::move(descriptor), path, nullptr);
}

OpenFolder OpenFolder::open(const QString& path, QString* error)
{
    // "folder/" would follow a link named folder: the slash goes.
    QString plain = path;
    // The size check keeps the root: "///" becomes "/", never an empty path.
    while (plain.size() > 1 && plain.endsWith(QLatin1Char('/')))
        plain.chop(1);
    // O_NOFOLLOW concerns the last part of the path only; links in the parts before it are still
    // followed.
    OpenFolder folder = openPath(plain, folderFlags | O_NOFOLLOW, error);
    folder.m_path = path;
    return folder;
}

OpenFolder OpenFolder::openChosen(const QString& path, QString* error)
{
    // Without O_NOFOLLOW a link at the end of the path is followed to its folder.
    return openPath(path, folderFlags, error);
}

QString OpenFolder::pathOf(const QString& name) const
{
    return m_path.endsWith(QLatin1Char('/')) ? m_path + name : m_path + QLatin1Char('/') + name;
}

QString OpenFolder::descriptorPath() const
{
    return descriptorPath(descriptor());
}

QString OpenFolder::descriptorPath(int descriptor)
{
    // Leads to the open folder itself, also after a rename, but only in this process and while the
    // descriptor is open.
    return QStringLiteral("/proc/self/fd/%1").arg(descriptor);
}

void OpenFolder::setSeams(const Seams& seams)
{
    m_seams = std::make_shared<const Seams>(seams);
}

bool OpenFolder::status(struct stat* status) const
{
    return statusOf(descriptor(), status);
}

bool OpenFolder::statusOf(int descriptor, struct stat* status)
{
    return SystemCall::fileStatus(descriptor, status) == 0;
}

bool OpenFolder::entryStatus(const QString& name, struct stat* status) const
{
    const QByteArray encoded = QFile::encodeName(name);
    // AT_SYMLINK_NOFOLLOW describes a link itself, so one that leads nowhere still counts as an
    // entry, for has() too.
    return SystemCall::uninterrupted(
               "fstatat", [&] { return ::fstatat(descriptor(), encoded.constData(), status, AT_SYMLINK_NOFOLLOW); })
           == 0;
}

bool OpenFolder::has(const QString& name) const
{
    struct stat status;
    return entryStatus(name, &status);
}

bool OpenFolder::targetStatus(const QString& name, struct stat* status) const
{
    const QByteArray encoded = QFile::encodeName(name);
    // With flags 0 a link is followed: the status is that of what it leads to, and a link that
    // leads nowhere fails.
    return SystemCall::uninterrupted("fstatat",
                                     [&] { return ::fstatat(descriptor(), encoded.constData(), status, 0); })
           == 0;
}

bool OpenFolder::makeFolder(const QString& name, mode_t mode, QString* error) const
{
    if (SystemCall::makeFolderAt(descriptor(), QFile::encodeName(name).constData(), mode) == 0)
        return true;
    setError(error, reasonOf(errno));
    return false;
}

QString OpenFolder::makeUniqueFolder(const QString& prefix, int tokenLength, QString* error) const
{
    for (int attempt = 1;; ++attempt) {
        const QString name = prefix + randomToken(tokenLength);
        // Making the folder is itself the test whether the name is free, so no other program can
        // take it between a look and the making. Mode 0700 keeps other users out from the start.
        if (SystemCall::makeFolderAt(descriptor(), QFile::encodeName(name).constData(), 0700) == 0)
            return name;
        // Only a taken name is worth another token. Any other failure, or the hundredth taken
        // name, ends the loop with an empty name.
        if (errno != EEXIST || attempt == uniqueNameAttempts) {
            setError(error, reasonOf(errno));
            return QString();
        }
    }
}

bool OpenFolder::renameNoReplace(const QString& name, const OpenFolder& target, const QString& targetName,
                                 QString* error) const
{
    const QByteArray from = QFile::encodeName(name);
    const QByteArray to = QFile::encodeName(targetName);
    const int renamed =
        m_seams && m_seams->renameNoReplace
            ? m_seams->renameNoReplace(descriptor(), from.constData(), target.descriptor(), to.constData())
            : SystemCall::renameAt(descriptor(), from.constData(), target.descriptor(), to.constData(),
                                      RENAME_NOREPLACE);
    if (renamed == 0)
        return true;
    // Only a call that the file system does not support goes on to the fallbacks; any other
    // failure, such as a taken name, is the answer.
    if (!SystemCall::isUnsupported(errno)) {
        setError(error, reasonOf(errno));
        return false;
    }
    struct stat entry;
    // The kind of entry picks the fallback: a regular file is linked or copied, a folder renamed
    // after a look, anything else refused. A link is not followed here, so it is refused too, even
    // one that leads to a regular file.
    if (!entryStatus(name, &entry)) {
        setError(error, reasonOf(errno));
        return false;
    }
    if (S_ISREG(entry.st_mode))
        return moveByLink(from, target, to, error);
    if (!S_ISDIR(entry.st_mode)) {
        setError(error, reasonOf(EOPNOTSUPP));
        return false;
    }
    // A folder can be neither linked nor copied here. A rename over a
    // folder fails unless that one is empty, and over anything else fails
    // anyway: the look before it keeps even that from happening but in a
    // race.
    if (target.has(targetName)) {
        // No call failed with this code; it gives the reason that a rename without replacing would
        // have given.
        setError(error, reasonOf(EEXIST));
        return false;
    }
    if (SystemCall::renameAt(descriptor(), from.constData(), target.descriptor(), to.constData()) == 0)
        return true;
    setError(error, reasonOf(errno));
    return false;
}

bool OpenFolder::moveByLink(const QByteArray& from, const OpenFolder& target, const QByteArray& to,
                            QString* error) const
{
    // A second name fails as well when the name is taken, and linkat
    // without flags links a link itself, never what it leads to.
    const int linked = m_seams && m_seams->link
                           ? m_seams->link(descriptor(), from.constData(), target.descriptor(), to.constData())
                           : SystemCall::linkAt(descriptor(), from.constData(), target.descriptor(),
                                                   to.constData(), 0);
    if (linked == 0) {
        // The old name goes only once the new one exists: a stop in between leaves the file under
        // both names, never under none.
        SystemCall::unlinkAt(descriptor(), from.constData(), 0);
        return true;
    }
    if (!SystemCall::isUnsupported(errno)) {
        setError(error, reasonOf(errno));
        return false;
    }
    // Some network and FUSE mounts have neither, where a plain rename would
    // replace: the bytes go into a file that only this call creates.
    struct stat status;
    const FileDescriptor source = FolderWalk::openFile(*this, QFile::decodeName(from), &status, error);
    // The mask drops the bits for the kind of file and keeps the permissions: 0100640 gives 0640.
    // Unless the copy is Done, the source stays where it is.
    if (!source.isValid()
        || FileCopy::copyInto(source.get(), target, QFile::decodeName(to), status.st_mode & 07777, error)
               != FileCopy::Done)
        return false;
    SystemCall::unlinkAt(descriptor(), from.constData(), 0);
    return true;
}

bool OpenFolder::renameReplacing(const QString& name, const OpenFolder& target, const QString& targetName,
                                 QString* error) const
{
    // What has the target name is replaced in one step, so others see either the old entry or the
    // new one. There is no copy to fall back on: between two file systems this fails.
    if (SystemCall::renameAt(descriptor(), QFile::encodeName(name).constData(), target.descriptor(),
                                QFile::encodeName(targetName).constData())
        == 0)
        return true;
    setError(error, reasonOf(errno));
    return false;
}

bool OpenFolder::removeEntry(const QString& name, const struct stat& expected, QString* error) const
{
    struct stat now;
    if (!entryStatus(name, &now)) {
        setError(error, reasonOf(errno));
        return false;
    }
    // The name may have been given to another entry since the caller looked, and that one must not
    // be removed in place of the expected one.
    if (!sameEntry(now, expected)) {
        setError(error, QStringLiteral("it was replaced by another entry meanwhile"));
        return false;
    }
    int flags = 0;
    // unlinkat needs this flag for a folder and then removes only an empty one; a folder with
    // entries fails with the system's reason.
    if (S_ISDIR(now.st_mode))
        flags = AT_REMOVEDIR;
    else if (!S_ISREG(now.st_mode)) {
        setError(error, QStringLiteral("it is neither a regular file nor a folder"));
        return false;
    }
    if (SystemCall::unlinkAt(descriptor(), QFile::encodeName(name).constData(), flags) == 0)
        return true;
    setError(error, reasonOf(errno));
    return false;
}

QString OpenFolder::ownEntryProblem(const struct stat& status)
{
    const QString problem = kindOrOwnerProblem(status);
    if (!problem.isEmpty())
        return problem;
    // Mode 0664 has the group's write bit and is reported as "0664"; 0644 passes. The padding
    // restores the leading zero that the octal number lacks.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("other users may write to it (mode %1)")
            .arg(QString::number(status.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    return QString();
}

QString OpenFolder::kindOrOwnerProblem(const struct stat& status)
{
    // Comes first, since a link is neither a regular file nor a folder and would otherwise get the
    // vaguer reason below. It takes a status from entryStatus to see one: targetStatus follows
    // links.
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return QStringLiteral("it is neither a regular file nor a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (%1)").arg(userWords(status.st_uid));
    return QString();
}

bool OpenFolder::isPrivateFolder(const struct stat& folder)
{
    // No bit at all for group or others: 0700 passes, 0750 does not (0750 & 077 is 050).
    return S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid() && (folder.st_mode & 077) == 0;
}

QString OpenFolder::entryProblemWithin(const struct stat& status, const struct stat& folder)
{
    // Other users cannot pass through a private folder to its entries, so write bits on an entry
    // do not count there: a file of mode 0664 is no problem in a folder of mode 0700, but is one
    // in a folder of mode 0755.
    return isPrivateFolder(folder) ? kindOrOwnerProblem(status) : ownEntryProblem(status);
}

QString OpenFolder::kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    // What is left are block and character devices.
    return QStringLiteral("a device");
}

QString OpenFolder::userWords(uid_t uid)
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 where the system suggests no size. The name found points into this buffer,
    // so it is copied into the QString before the buffer goes.
    std::vector<char> buffer(std::size_t(suggested > 0 ? suggested : 16384));
    struct passwd entry;
    struct passwd* found = nullptr;
    // An unknown id is no error for getpwuid_r: it returns 0 and leaves found null, so both are
    // checked. The id itself then stands in for the name.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QStringLiteral("the user %1").arg(QString::fromLocal8Bit(found->pw_name));
    return QStringLiteral("the user with the id %1").arg(uid);
}

bool OpenFolder::sameEntry(const struct stat& a, const struct stat& b)
{
    // An inode number is unique only within its file system, so the device must match as well.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool OpenFolder::isEntryName(const QString& name)
{
    // "." would name the folder itself, not an entry in it.
    return !name.isEmpty() && name != QLatin1String(".") && isPlainFileName(name);
}

QString OpenFolder::systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString OpenFolder::randomToken(int length)
{
    static const char digits[] = "0123456789abcdef";
    QString token;
    token.reserve(length);
    // Each digit carries 4 random bits, so a token of 8 digits is one of 16^8, about 4.3 billion.
    for (int i = 0; i < length; ++i)
        token += QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]);
    return token;
}

} // namespace krv
