#include "ExportStaging.h"

#include "IO/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::oct {

namespace {

// Hidden, so that no other tool mistakes it for a finished export.
const char* const stagingPrefix = ".export-";
constexpr int stagingNameAttempts = 100;

class Descriptor
{
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether a failed rename or link may only say that the file system lacks
// the call (EOPNOTSUPP is ENOTSUP on Linux). Every fallback after it
// replaces nothing either, so reading this broadly is safe.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray randomStagingName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(stagingPrefix);
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return name;
}

// The folder's entries, regular files only when asked, sorted; read through
// a descriptor of their own so that the one passed in keeps its position.
bool listEntries(int folder, bool regularFilesOnly, QStringList* names)
{
    const int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status;
        if (regularFilesOnly
            && (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)))
            continue;
        *names << QFile::decodeName(entry->d_name);
    }
    const bool complete = errno == 0;
    ::closedir(listing);
    names->sort();
    return complete;
}

// What open() has just made: this user's folder, closed to everyone else,
// with nothing in it. Anything else was put under its name by someone else,
// who may have put links into it as well.
bool isOwnEmptyPrivateFolder(int folder)
{
    struct stat status;
    if (::fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0)
        return false;
    QStringList names;
    return listEntries(folder, false, &names) && names.isEmpty();
}

bool copyBytes(int from, int to)
{
    std::vector<char> block(std::size_t(1) << 16);
    for (;;) {
        const ssize_t read = ::read(from, block.data(), block.size());
        if (read == 0)
            return true;
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!krv::writeAll(to, block.data(), read))
            return false;
    }
}

} // namespace

ExportStaging::ExportStaging(const QString& folder, Seams seams) : m_folderPath(folder), m_seams(std::move(seams)) {}

ExportStaging::~ExportStaging()
{
    if (m_staging >= 0) {
        QStringList left;
        listEntries(m_staging, false, &left);
        for (const QString& name : left)
            ::unlinkat(m_staging, QFile::encodeName(name).constData(), 0);
        // Whatever has taken the name since is not this folder and stays.
        struct stat open;
        struct stat named;
        const QByteArray name = QFile::encodeName(m_name);
        if (::fstat(m_staging, &open) == 0
            && ::fstatat(m_folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(open, named))
            ::unlinkat(m_folder, name.constData(), AT_REMOVEDIR);
        ::close(m_staging);
    }
    if (m_folder >= 0)
        ::close(m_folder);
}

bool ExportStaging::open(QString* error)
{
    m_folder = ::open(QFile::encodeName(m_folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        *error = systemError(errno);
        return false;
    }
    QByteArray name;
    for (int attempt = 1;; ++attempt) {
        name = randomStagingName();
        if (::mkdirat(m_folder, name.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt == stagingNameAttempts) {
            *error = systemError(errno);
            return false;
        }
    }
    m_name = QFile::decodeName(name);
    call(Step::Made);

    // Not following a link is not enough: another user's folder put under
    // the name opens as well.
    m_staging = ::openat(m_folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_staging < 0) {
        const int failure = errno;
        *error = failure == ELOOP || failure == ENOTDIR || failure == ENOENT ? changedMeanwhile()
                                                                             : systemError(failure);
        return false;
    }
    if (!isOwnEmptyPrivateFolder(m_staging)) {
        // Nothing in it is this export's to remove.
        ::close(m_staging);
        m_staging = -1;
        *error = changedMeanwhile();
        return false;
    }
    struct stat open;
    struct stat reached;
    if (::fstat(m_staging, &open) != 0 || ::stat(QFile::encodeName(writePath()).constData(), &reached) != 0
        || !sameEntry(open, reached)) {
        *error = QStringLiteral("the folder \"%1\" cannot be reached through /proc, which the export needs")
                     .arg(writePath());
        return false;
    }
    call(Step::Opened);
    return true;
}

// The exporters write by path. A path through /proc/self/fd names the open
// folder itself, not an entry of the chosen folder: the kernel resolves it to
// the directory that the descriptor holds, wherever that has been renamed to
// since and whatever has taken its name, so no link put under the staging
// name can redirect a write. The names inside are safe to use as they stand:
// the folder is private to this user and was empty when it was opened, so
// nobody else can have put a link there.
QString ExportStaging::writePath() const
{
    return QStringLiteral("/proc/self/fd/%1").arg(m_staging);
}

bool ExportStaging::files(QStringList* names, QString* error) const
{
    if (listEntries(m_staging, true, names))
        return true;
    *error = systemError(errno);
    return false;
}

bool ExportStaging::taken(const QString& name) const
{
    struct stat status;
    return ::fstatat(m_folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ExportStaging::moveToFreeName(const QString& name, QString* error)
{
    const QByteArray entry = QFile::encodeName(name);
    const char* const n = entry.constData();
    const int renamed = m_seams.renameNoReplace ? m_seams.renameNoReplace(m_staging, n, m_folder, n)
                                                : ::renameat2(m_staging, n, m_folder, n, RENAME_NOREPLACE);
    if (renamed == 0)
        return true;
    if (!unsupported(errno)) {
        *error = systemError(errno);
        return false;
    }
    // A second name fails as well when the name is taken, and linkat without
    // flags links a link itself, never what it leads to.
    const int linked = m_seams.link ? m_seams.link(m_staging, n, m_folder, n) : ::linkat(m_staging, n, m_folder, n, 0);
    if (linked == 0) {
        ::unlinkat(m_staging, n, 0);
        return true;
    }
    if (!unsupported(errno)) {
        *error = systemError(errno);
        return false;
    }
    // Some network and FUSE mounts have neither, where a plain rename would
    // replace: the bytes are copied into a file that only this call creates.
    return copyToFreeName(entry, error);
}

bool ExportStaging::moveReplacing(const QString& name, QString* error)
{
    const QByteArray entry = QFile::encodeName(name);
    if (::renameat(m_staging, entry.constData(), m_folder, entry.constData()) == 0)
        return true;
    *error = systemError(errno);
    return false;
}

bool ExportStaging::copyToFreeName(const QByteArray& name, QString* error)
{
    const Descriptor source(::openat(m_staging, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat staged;
    if (source.get() < 0 || ::fstat(source.get(), &staged) != 0) {
        *error = systemError(errno);
        return false;
    }
    // O_EXCL fails on any entry of the name, a link that leads nowhere too.
    const int target = ::openat(m_folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                staged.st_mode & 0777);
    if (target < 0) {
        *error = systemError(errno);
        return false;
    }
    struct stat created = {};
    const bool known = ::fstat(target, &created) == 0;
    bool copied = known && copyBytes(source.get(), target) && ::fsync(target) == 0;
    int failure = errno;
    // Network file systems may report a failed write only here.
    if (::close(target) != 0 && copied) {
        copied = false;
        failure = errno;
    }
    if (!copied) {
        // A part of the file is no export; it goes while the name is still its.
        struct stat named;
        if (known && ::fstatat(m_folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameEntry(named, created))
            ::unlinkat(m_folder, name.constData(), 0);
        *error = systemError(failure);
        return false;
    }
    ::unlinkat(m_staging, name.constData(), 0);
    return true;
}

QString ExportStaging::changedMeanwhile() const
{
    return QStringLiteral("the folder \"%1\" made for the export was replaced meanwhile, possibly by another user")
        .arg(QDir::toNativeSeparators(QDir(m_folderPath).filePath(m_name)));
}

void ExportStaging::call(Step step) const
{
    if (m_seams.staging)
        m_seams.staging(step, QDir(m_folderPath).filePath(m_name));
}

} // namespace krv::oct
