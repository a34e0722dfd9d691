#include "IO/OpenFolder.h"

#include "IO/AtomicFile.h"
#include "IO/PlainFileName.h"
#include "IO/WriteAll.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace krv {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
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

// Whether a failed rename or link may only say that the file system lacks
// the call (EOPNOTSUPP is ENOTSUP on Linux; FAT answers a link with EPERM).
// Every fallback after it replaces nothing either, so reading it broadly is
// safe.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

enum class Copied { Whole, SourceFailed, TargetFailed, TooLarge };

// Every byte of from into to, never more than limit; errno says why when
// a read or a write failed.
Copied copyBytes(int from, int to, qint64 limit)
{
    std::vector<char> block(std::size_t(1) << 16);
    qint64 total = 0;
    for (;;) {
        const ssize_t read = ::read(from, block.data(), block.size());
        if (read == 0)
            return Copied::Whole;
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return Copied::SourceFailed;
        }
        total += read;
        if (total > limit)
            return Copied::TooLarge;
        if (!writeAll(to, block.data(), read))
            return Copied::TargetFailed;
    }
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("it is larger than %1 bytes").arg(limit);
}

// Whether nobody but this user may enter the folder, let alone put or
// change anything in it.
bool isPrivateFolder(const struct stat& folder)
{
    return S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid() && (folder.st_mode & 077) == 0;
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
    FileDescriptor descriptor(OpenFolder::uninterrupted("open", [&] { return ::open(name.constData(), flags); }));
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
    while (plain.size() > 1 && plain.endsWith(QLatin1Char('/')))
        plain.chop(1);
    OpenFolder folder = openPath(plain, folderFlags | O_NOFOLLOW, error);
    folder.m_path = path;
    return folder;
}

OpenFolder OpenFolder::openChosen(const QString& path, QString* error)
{
    return openPath(path, folderFlags, error);
}

OpenFolder OpenFolder::openFolder(const QString& name, QString* error) const
{
    FileDescriptor opened(OpenFolder::openAt(descriptor(), name, folderFlags | O_NOFOLLOW));
    if (!opened.isValid()) {
        const int failure = errno;
        struct stat entry;
        if ((failure == ENOTDIR || failure == ELOOP) && entryStatus(name, &entry))
            setError(error, S_ISLNK(entry.st_mode) ? QStringLiteral("it is a symbolic link")
                                                   : QStringLiteral("it is not a folder"));
        else
            setError(error, reasonOf(failure));
        return OpenFolder();
    }
    return OpenFolder(std::move(opened), pathOf(name), m_seams);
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
    return OpenFolder::fileStatus(descriptor, status) == 0;
}

bool OpenFolder::entryStatus(const QString& name, struct stat* status) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return OpenFolder::uninterrupted(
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
    return OpenFolder::uninterrupted("fstatat", [&] { return ::fstatat(descriptor(), encoded.constData(), status, 0); }) == 0;
}

bool OpenFolder::list(QStringList* names, QString* error) const
{
    // A descriptor of its own, so that this one keeps its position and
    // fdopendir does not take it over.
    FileDescriptor own(OpenFolder::openAt(descriptor(), QStringLiteral("."), folderFlags));
    DIR* listing = nullptr;
    // fdopendir and readdir return no -1 for uninterrupted to look for:
    // their retries are spelt out here.
    while (own.isValid() && !(listing = ::fdopendir(own.get())) && errno == EINTR) {
    }
    if (!listing) {
        setError(error, reasonOf(errno));
        return false;
    }
    own.release();
    bool complete = true;
    for (;;) {
        // Set before every call: only readdir's own failure may leave it set.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        // An interrupted read of the entries leaves the listing where it
        // was.
        if (!entry && errno == EINTR)
            continue;
        if (!entry) {
            if (errno != 0) {
                complete = false;
                setError(error, reasonOf(errno));
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            *names << QFile::decodeName(entry->d_name);
    }
    ::closedir(listing);
    names->sort();
    return complete;
}

bool OpenFolder::makeFolder(const QString& name, mode_t mode, QString* error) const
{
    if (OpenFolder::makeFolderAt(descriptor(), QFile::encodeName(name).constData(), mode) == 0)
        return true;
    setError(error, reasonOf(errno));
    return false;
}

QString OpenFolder::makeUniqueFolder(const QString& prefix, int tokenLength, QString* error) const
{
    for (int attempt = 1;; ++attempt) {
        const QString name = prefix + randomToken(tokenLength);
        if (OpenFolder::makeFolderAt(descriptor(), QFile::encodeName(name).constData(), 0700) == 0)
            return name;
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
            : OpenFolder::renameAt(descriptor(), from.constData(), target.descriptor(), to.constData(),
                                      RENAME_NOREPLACE);
    if (renamed == 0)
        return true;
    if (!unsupported(errno)) {
        setError(error, reasonOf(errno));
        return false;
    }
    struct stat entry;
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
        setError(error, reasonOf(EEXIST));
        return false;
    }
    if (OpenFolder::renameAt(descriptor(), from.constData(), target.descriptor(), to.constData()) == 0)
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
                           : OpenFolder::linkAt(descriptor(), from.constData(), target.descriptor(),
                                                   to.constData(), 0);
    if (linked == 0) {
        OpenFolder::unlinkAt(descriptor(), from.constData(), 0);
        return true;
    }
    if (!unsupported(errno)) {
        setError(error, reasonOf(errno));
        return false;
    }
    // Some network and FUSE mounts have neither, where a plain rename would
    // replace: the bytes go into a file that only this call creates.
    struct stat status;
    const FileDescriptor source = openFile(QFile::decodeName(from), &status, error);
    if (!source.isValid() || !target.copyNew(source.get(), QFile::decodeName(to), status.st_mode & 07777, error))
        return false;
    OpenFolder::unlinkAt(descriptor(), from.constData(), 0);
    return true;
}

bool OpenFolder::renameReplacing(const QString& name, const OpenFolder& target, const QString& targetName,
                                 QString* error) const
{
    if (OpenFolder::renameAt(descriptor(), QFile::encodeName(name).constData(), target.descriptor(),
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
    if (!sameEntry(now, expected)) {
        setError(error, QStringLiteral("it was replaced by another entry meanwhile"));
        return false;
    }
    int flags = 0;
    if (S_ISDIR(now.st_mode))
        flags = AT_REMOVEDIR;
    else if (!S_ISREG(now.st_mode)) {
        setError(error, QStringLiteral("it is neither a regular file nor a folder"));
        return false;
    }
    if (OpenFolder::unlinkAt(descriptor(), QFile::encodeName(name).constData(), flags) == 0)
        return true;
    setError(error, reasonOf(errno));
    return false;
}

bool OpenFolder::removeTree(const QString& name, QStringList* left) const
{
    QString reason;
    const OpenFolder folder = openFolder(name, &reason);
    struct stat status;
    if (folder.isOpen() && !folder.status(&status))
        reason = reasonOf(errno);
    else if (folder.isOpen())
        reason = ownEntryProblem(status);
    if (!reason.isEmpty()) {
        *left << pathOf(name) + QStringLiteral(": ") + reason;
        return false;
    }
    return removeOpenedTree(name, folder, status, false, left);
}

bool OpenFolder::removeTree(const QString& name, const struct stat& expected, QStringList* left,
                            bool modesKept) const
{
    QString reason;
    const OpenFolder folder = openFolder(name, &reason);
    struct stat status;
    if (folder.isOpen() && !folder.status(&status))
        reason = reasonOf(errno);
    else if (folder.isOpen() && !sameEntry(status, expected))
        reason = QStringLiteral("it was replaced by another entry meanwhile");
    else if (folder.isOpen())
        reason = modesKept ? ownEntryProblem(status) : kindOrOwnerProblem(status);
    if (!reason.isEmpty()) {
        *left << pathOf(name) + QStringLiteral(": ") + reason;
        return false;
    }
    return removeOpenedTree(name, folder, status, !modesKept || isPrivateFolder(status), left);
}

bool OpenFolder::removeOpenedTree(const QString& name, const OpenFolder& folder, const struct stat& status,
                                  bool privateAbove, QStringList* left) const
{
    if (!folder.removeTreeEntries(privateAbove, left))
        return false;
    QString reason;
    if (removeEntry(name, status, &reason))
        return true;
    *left << pathOf(name) + QStringLiteral(": ") + reason;
    return false;
}

bool OpenFolder::removeTreeEntries(bool privateAbove, QStringList* left) const
{
    QStringList names;
    QString reason;
    if (!list(&names, &reason)) {
        *left << m_path + QStringLiteral(": it could not be listed: ") + reason;
        return false;
    }
    const auto problemOf = [privateAbove](const struct stat& status) {
        return privateAbove ? kindOrOwnerProblem(status) : ownEntryProblem(status);
    };
    bool whole = true;
    for (const QString& name : names) {
        struct stat status;
        if (!entryStatus(name, &status)) {
            // Gone meanwhile: nothing to remove.
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const OpenFolder folder = openFolder(name, &reason);
            struct stat opened;
            if (folder.isOpen() && !folder.status(&opened))
                reason = reasonOf(errno);
            else if (folder.isOpen())
                reason = problemOf(opened);
            if (reason.isEmpty()) {
                whole = removeOpenedTree(name, folder, opened, privateAbove, left) && whole;
            } else {
                *left << pathOf(name) + QStringLiteral(": ") + reason;
                whole = false;
            }
            continue;
        }
        const QString problem = problemOf(status);
        if (!problem.isEmpty() || !removeEntry(name, status, &reason)) {
            *left << pathOf(name) + QStringLiteral(": ") + (problem.isEmpty() ? reason : problem);
            whole = false;
        }
    }
    return whole;
}

FileDescriptor OpenFolder::makeComplete(const QString& name, mode_t mode, gid_t group, struct stat* status,
                                        QString* error) const
{
    FileDescriptor file;
    Making making = makeUnnamedAndLink(QFile::encodeName(name), mode, group, &file, error);
    if (making == Making::NotHere)
        making = makeNamedAndLink(name, mode, group, &file, error);
    if (making == Making::NotHere) {
        // A file system without hard links replaces nothing either, and
        // says why when nothing can be made. Private until it has its group
        // and mode: nobody else may open it in between. Such mounts show
        // modes and owners of their own anyway.
        file = openRegular(name, O_RDWR | O_CREAT | O_EXCL, status, error, 0600);
        if (!file.isValid())
            return FileDescriptor();
        fitGroupAndMode(file.get(), *status, mode, group);
    } else if (making != Making::Made) {
        return FileDescriptor();
    }
    if (OpenFolder::fileStatus(file.get(), status) != 0) {
        setError(error, reasonOf(errno));
        return FileDescriptor();
    }
    return file;
}

QString OpenFolder::temporaryNameOf(const QString& name)
{
    return AtomicFile::temporaryNameOf(name.startsWith(QLatin1Char('.')) ? name : QLatin1Char('.') + name);
}

OpenFolder::Making OpenFolder::makeUnnamedAndLink(const QByteArray& name, mode_t mode, gid_t group,
                                                  FileDescriptor* file, QString* error) const
{
    constexpr int flags = O_TMPFILE | O_RDWR | O_CLOEXEC;
    FileDescriptor made(m_seams && m_seams->makeUnnamed
                            ? m_seams->makeUnnamed(descriptor(), flags, 0600)
                            : OpenFolder::openAt(descriptor(), QStringLiteral("."), flags, 0600));
    if (!made.isValid())
        return Making::NotHere;
    struct stat status;
    if (OpenFolder::fileStatus(made.get(), &status) == 0)
        fitGroupAndMode(made.get(), status, mode, group);
    // A link by the descriptor alone (AT_EMPTY_PATH) needs a privilege; by
    // its path under /proc it does not. A link never replaces what has the
    // name, nor follows a link there.
    const QByteArray unnamed = QFile::encodeName(descriptorPath(made.get()));
    const int linked =
        m_seams && m_seams->link
            ? m_seams->link(AT_FDCWD, unnamed.constData(), descriptor(), name.constData())
            : OpenFolder::linkAt(AT_FDCWD, unnamed.constData(), descriptor(), name.constData(), AT_SYMLINK_FOLLOW);
    if (linked == 0) {
        *file = std::move(made);
        return Making::Made;
    }
    if (errno == EEXIST) {
        setError(error, reasonOf(EEXIST));
        return Making::Taken;
    }
    // No /proc, or a file system that links no such file: the next way.
    return Making::NotHere;
}

OpenFolder::Making OpenFolder::makeNamedAndLink(const QString& name, mode_t mode, gid_t group, FileDescriptor* file,
                                                QString* error) const
{
    QString temporary;
    FileDescriptor made;
    for (int attempt = 1; !made.isValid(); ++attempt) {
        temporary = temporaryNameOf(name);
        made = FileDescriptor(OpenFolder::openAt(
            descriptor(), temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
        if (!made.isValid() && (errno != EEXIST || attempt == uniqueNameAttempts)) {
            setError(error, reasonOf(errno));
            return Making::Failed;
        }
    }
    struct stat status;
    if (OpenFolder::fileStatus(made.get(), &status) != 0) {
        // Not known to be the file made: left for the start's sweep.
        setError(error, reasonOf(errno));
        return Making::Failed;
    }
    fitGroupAndMode(made.get(), status, mode, group);
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(name);
    // Without flags a link is linked itself, never what it leads to, and
    // never over what has the name.
    const int linked = m_seams && m_seams->link
                           ? m_seams->link(descriptor(), from.constData(), descriptor(), to.constData())
                           : OpenFolder::linkAt(descriptor(), from.constData(), descriptor(), to.constData(), 0);
    const int failure = errno;
    // Whoever may write into the folder may have put something else under
    // the name of its own meanwhile: it goes only while it is still the
    // file made, and only what the name leads to now is the file made.
    removeEntry(temporary, status);
    if (linked != 0) {
        if (failure == EEXIST) {
            setError(error, reasonOf(EEXIST));
            return Making::Taken;
        }
        // A file that cannot have a second name: the file system has no
        // hard links (FAT answers EPERM, others EOPNOTSUPP), or one name
        // is its most.
        if (unsupported(failure) || failure == EMLINK)
            return Making::NotHere;
        setError(error, reasonOf(failure));
        return Making::Failed;
    }
    struct stat named;
    if (!entryStatus(name, &named) || !sameEntry(named, status)) {
        setError(error, reasonOf(EEXIST));
        return Making::Taken;
    }
    *file = std::move(made);
    return Making::Made;
}

void OpenFolder::fitGroupAndMode(int file, const struct stat& status, mode_t mode, gid_t group)
{
    if (group != gid_t(-1) && status.st_gid != group)
        OpenFolder::changeGroup(file, group);
    if ((status.st_mode & 07777) != mode)
        OpenFolder::changeMode(file, mode);
}

FileDescriptor OpenFolder::makeLockFile(const QString& name, struct stat* status, QString* error) const
{
    FileDescriptor file(OpenFolder::openAt(
        descriptor(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (!file.isValid()) {
        setError(error, reasonOf(errno));
        return FileDescriptor();
    }
    // Exactly 0600, whatever the umask; a file system of fixed modes keeps
    // its own.
    OpenFolder::changeMode(file.get(), 0600);
    return holdLock(std::move(file), name, status, nullptr, error);
}

FileDescriptor OpenFolder::lockFile(const QString& name, struct stat* status, bool* busy, QString* error) const
{
    if (busy)
        *busy = false;
    // Open for writing: where locks are taken over the network, an
    // exclusive one needs it.
    FileDescriptor file = openRegular(name, O_RDWR, status, error);
    if (!file.isValid())
        return FileDescriptor();
    return holdLock(std::move(file), name, status, busy, error);
}

FileDescriptor OpenFolder::holdLock(FileDescriptor file, const QString& name, struct stat* status, bool* busy,
                                    QString* error) const
{
    const int locked = m_seams && m_seams->lock ? m_seams->lock(file.get(), true) : lockOpen(file.get(), true);
    if (locked != 0) {
        const int failure = errno;
        const bool heldElsewhere = failure == EAGAIN || failure == EACCES;
        if (heldElsewhere && busy)
            *busy = true;
        setError(error, heldElsewhere ? QStringLiteral("another program holds its lock") : reasonOf(failure));
        return FileDescriptor();
    }
    // Whoever held the lock before may have removed the file meanwhile, or
    // given its name to another: a lock on it would guard nothing.
    struct stat named;
    if (OpenFolder::fileStatus(file.get(), status) != 0) {
        setError(error, reasonOf(errno));
        return FileDescriptor();
    }
    if (!entryStatus(name, &named) || !sameEntry(named, *status)) {
        setError(error, QStringLiteral("it went or was replaced before it was locked"));
        return FileDescriptor();
    }
    return file;
}

int OpenFolder::lockOpen(int descriptor, bool exclusive)
{
    struct flock lock = {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    return OpenFolder::uninterrupted("fcntl", [&] { return ::fcntl(descriptor, F_OFD_SETLK, &lock); });
}

bool OpenFolder::isLockedElsewhere(int descriptor)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return OpenFolder::uninterrupted("fcntl", [&] { return ::fcntl(descriptor, F_OFD_GETLK, &lock); }) == 0
           && lock.l_type != F_UNLCK;
}

FileDescriptor OpenFolder::openFile(const QString& name, struct stat* status, QString* error) const
{
    return openRegular(name, O_RDONLY, status, error);
}

FileDescriptor OpenFolder::openRegular(const QString& name, int access, struct stat* status, QString* error,
                                       mode_t mode) const
{
    return openEntry(name, access | O_NOFOLLOW, status, error, mode);
}

FileDescriptor OpenFolder::openFileThroughLink(const QString& name, struct stat* status, QString* error) const
{
    // Opening a named pipe waits for a writer, and opening a device may act
    // on it: what the link leads to is looked at first. Whatever replaces
    // it in between is opened without waiting and refused below.
    if (!targetStatus(name, status)) {
        setError(error, reasonOf(errno));
        return FileDescriptor();
    }
    if (!S_ISREG(status->st_mode)) {
        setError(error, QStringLiteral("it is not a regular file"));
        return FileDescriptor();
    }
    return openEntry(name, O_RDONLY, status, error);
}

FileDescriptor OpenFolder::openEntry(const QString& name, int flags, struct stat* status, QString* error,
                                     mode_t mode) const
{
    FileDescriptor file(OpenFolder::openAt(descriptor(), name, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!file.isValid()) {
        const bool link = errno == ELOOP && (flags & O_NOFOLLOW) != 0;
        setError(error, link ? QStringLiteral("it is a symbolic link") : reasonOf(errno));
        return FileDescriptor();
    }
    if (OpenFolder::fileStatus(file.get(), status) != 0) {
        setError(error, reasonOf(errno));
        return FileDescriptor();
    }
    if (!S_ISREG(status->st_mode)) {
        setError(error, QStringLiteral("it is not a regular file"));
        return FileDescriptor();
    }
    // Reads of a regular file never wait; the flag was for opening only.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool OpenFolder::readFile(const QString& name, qint64 limit, QByteArray* bytes, struct stat* status,
                          QString* error) const
{
    const FileDescriptor file = openFile(name, status, error);
    return file.isValid() && readOpenFile(file.get(), *status, limit, bytes, error);
}

bool OpenFolder::readOpenFile(int file, const struct stat& status, qint64 limit, QByteArray* bytes, QString* error)
{
    const auto tooLarge = [&] {
        setError(error, QStringLiteral("it is larger than %1 bytes").arg(limit));
        return false;
    };
    if (status.st_size > limit)
        return tooLarge();
    // Read up to one byte past the limit: a file that grew meanwhile is
    // refused as well, and never read without bound.
    bytes->resize(int(qMin<qint64>(status.st_size, limit) + 1));
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes->size()) {
            if (filled > limit)
                return tooLarge();
            bytes->resize(int(qMin<qint64>(limit + 1, filled * 2)));
        }
        const ssize_t read = ::read(file, bytes->data() + filled, std::size_t(bytes->size() - filled));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            setError(error, reasonOf(errno));
            return false;
        }
        if (read == 0)
            break;
        filled += read;
    }
    if (filled > limit)
        return tooLarge();
    bytes->resize(int(filled));
    return true;
}

bool OpenFolder::copyNew(int source, const QString& targetName, mode_t mode, QString* error) const
{
    CopyFailure failure;
    return copyNew(source, targetName, mode, std::numeric_limits<qint64>::max(), &failure, error);
}

bool OpenFolder::copyNew(int source, const QString& targetName, mode_t mode, qint64 limit, CopyFailure* failure,
                         QString* error) const
{
    *failure = CopyFailure::None;
    struct stat from;
    if (OpenFolder::fileStatus(source, &from) != 0) {
        *failure = CopyFailure::Source;
        setError(error, reasonOf(errno));
        return false;
    }
    if (S_ISREG(from.st_mode) && from.st_size > limit) {
        *failure = CopyFailure::TooLarge;
        setError(error, tooLarge(limit));
        return false;
    }
    // O_EXCL fails on any entry of the name, a link that leads nowhere too.
    FileDescriptor target(
        OpenFolder::openAt(descriptor(), targetName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!target.isValid()) {
        *failure = CopyFailure::Target;
        setError(error, reasonOf(errno));
        return false;
    }
    struct stat created = {};
    const bool known = OpenFolder::fileStatus(target.get(), &created) == 0;
    int reason = errno;
    if (!known) {
        *failure = CopyFailure::Target;
    } else {
        const Copied copied = copyBytes(source, target.get(), limit);
        reason = errno;
        if (copied == Copied::SourceFailed)
            *failure = CopyFailure::Source;
        else if (copied == Copied::TargetFailed)
            *failure = CopyFailure::Target;
        else if (copied == Copied::TooLarge)
            *failure = CopyFailure::TooLarge;
        else if (OpenFolder::sync(target.get()) != 0) {
            // A write that the disk fails after it was taken shows only
            // here: the copy is done once it is on the disk.
            *failure = CopyFailure::Target;
            reason = errno;
        }
    }
    // Network file systems may report a failed write only here.
    if (!target.close() && *failure == CopyFailure::None) {
        *failure = CopyFailure::Target;
        reason = errno;
    }
    if (*failure == CopyFailure::None)
        return true;
    // A part of the file is no copy; it goes while the name is still its.
    struct stat named;
    if (known && entryStatus(targetName, &named) && sameEntry(named, created))
        OpenFolder::unlinkAt(descriptor(), QFile::encodeName(targetName).constData(), 0);
    setError(error, *failure == CopyFailure::TooLarge ? tooLarge(limit) : reasonOf(reason));
    return false;
}

QString OpenFolder::ownEntryProblem(const struct stat& status)
{
    const QString problem = kindOrOwnerProblem(status);
    if (!problem.isEmpty())
        return problem;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("other users may write to it (mode %1)")
            .arg(QString::number(status.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
    return QString();
}

QString OpenFolder::kindOrOwnerProblem(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return QStringLiteral("it is neither a regular file nor a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (%1)").arg(userWords(status.st_uid));
    return QString();
}

QString OpenFolder::entryProblemWithin(const struct stat& status, const struct stat& folder)
{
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
    return QStringLiteral("a device");
}

QString OpenFolder::userWords(uid_t uid)
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(suggested > 0 ? suggested : 16384));
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QStringLiteral("the user %1").arg(QString::fromLocal8Bit(found->pw_name));
    return QStringLiteral("the user with the id %1").arg(uid);
}

bool OpenFolder::sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool OpenFolder::isEntryName(const QString& name)
{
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
    for (int i = 0; i < length; ++i)
        token += QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]);
    return token;
}

int OpenFolder::openAt(int folder, const QString& name, int flags, mode_t mode)
{
    const QByteArray encoded = QFile::encodeName(name);
    return uninterrupted("openat", [&] { return ::openat(folder, encoded.constData(), flags, mode); });
}

int OpenFolder::fileStatus(int descriptor, struct stat* status)
{
    return uninterrupted("fstat", [&] { return ::fstat(descriptor, status); });
}

int OpenFolder::pathStatus(const QString& path, struct stat* status)
{
    const QByteArray encoded = QFile::encodeName(path);
    return uninterrupted("stat", [&] { return ::stat(encoded.constData(), status); });
}

int OpenFolder::linkStatus(const QString& path, struct stat* status)
{
    const QByteArray encoded = QFile::encodeName(path);
    return uninterrupted("lstat", [&] { return ::lstat(encoded.constData(), status); });
}

int OpenFolder::makeFolderAt(int folder, const char* name, mode_t mode)
{
    return uninterrupted("mkdirat", [&] { return ::mkdirat(folder, name, mode); });
}

int OpenFolder::makeFolderAtPath(const QString& path, mode_t mode)
{
    const QByteArray encoded = QFile::encodeName(path);
    return uninterrupted("mkdir", [&] { return ::mkdir(encoded.constData(), mode); });
}

int OpenFolder::renameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (flags == 0)
        return uninterrupted("renameat", [&] { return ::renameat(fromFolder, from, toFolder, to); });
    return uninterrupted("renameat2", [&] { return ::renameat2(fromFolder, from, toFolder, to, flags); });
}

int OpenFolder::linkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return uninterrupted("linkat", [&] { return ::linkat(fromFolder, from, toFolder, to, flags); });
}

int OpenFolder::unlinkAt(int folder, const char* name, int flags)
{
    return uninterrupted("unlinkat", [&] { return ::unlinkat(folder, name, flags); });
}

int OpenFolder::changeMode(int descriptor, mode_t mode)
{
    return uninterrupted("fchmod", [&] { return ::fchmod(descriptor, mode); });
}

int OpenFolder::changeGroup(int descriptor, gid_t group)
{
    return uninterrupted("fchown", [&] { return ::fchown(descriptor, uid_t(-1), group); });
}

int OpenFolder::sync(int descriptor)
{
    return uninterrupted("fsync", [&] { return ::fsync(descriptor); });
}

} // namespace krv
