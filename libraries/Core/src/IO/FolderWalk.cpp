#include "IO/FolderWalk.h"

#include "IO/SystemCall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>

namespace krv {

namespace {

void setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const FolderWalk::StepSeam>& installedSeam()
{
    static std::shared_ptr<const FolderWalk::StepSeam> seam;
    return seam;
}

FolderWalk::Kind kindOf(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return FolderWalk::Kind::Link;
    if (S_ISDIR(status.st_mode))
        return FolderWalk::Kind::Folder;
    if (S_ISREG(status.st_mode))
        return FolderWalk::Kind::File;
    return FolderWalk::Kind::Other;
}

void refuse(FolderWalk::Refusal* refusal, FolderWalk::Refusal why)
{
    if (refusal)
        *refusal = std::move(why);
}

// The steps of a path below a folder, without empty ones and ".".
QStringList stepsOf(const QString& relative)
{
    QStringList steps = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    steps.removeAll(QStringLiteral("."));
    return steps;
}

} // namespace

FolderWalk::StepSeam FolderWalk::setStepSeam(StepSeam seam)
{
    const std::lock_guard<std::mutex> guard(seamMutex());
    std::shared_ptr<const StepSeam> before =
        std::exchange(installedSeam(), seam ? std::make_shared<const StepSeam>(std::move(seam)) : nullptr);
    return before ? *before : StepSeam();
}

void FolderWalk::reached(const OpenFolder& folder, const QString& name)
{
    std::shared_ptr<const StepSeam> seam;
    {
        const std::lock_guard<std::mutex> guard(seamMutex());
        seam = installedSeam();
    }
    if (seam)
        (*seam)(folder, name);
}

QString FolderWalk::linkWords()
{
    return QStringLiteral("it is a symbolic link, which is not followed");
}

bool FolderWalk::list(const OpenFolder& folder, QStringList* names, QString* error)
{
    // A descriptor of its own, so that the folder's keeps its position and
    // fdopendir does not take it over.
    FileDescriptor own(SystemCall::openAt(folder.descriptor(), QStringLiteral("."), OpenFolder::folderFlags));
    DIR* listing = own.isValid() ? SystemCall::uninterrupted("fdopendir", [&] { return ::fdopendir(own.get()); })
                                 : nullptr;
    if (!listing) {
        setError(error, OpenFolder::systemReason(errno));
        return false;
    }
    own.release();
    bool complete = true;
    for (;;) {
        // Cleared before every call: only readdir's own failure may set it,
        // and the end of the folder leaves it as it is.
        const dirent* entry = SystemCall::uninterrupted("readdir", [&] {
            errno = 0;
            return ::readdir(listing);
        });
        if (!entry) {
            if (errno != 0) {
                complete = false;
                setError(error, OpenFolder::systemReason(errno));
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

bool FolderWalk::list(const OpenFolder& folder, QList<Entry>* entries, QString* error)
{
    QStringList names;
    if (!list(folder, &names, error))
        return false;
    for (const QString& name : qAsConst(names)) {
        struct stat status;
        // Gone meanwhile: nothing to walk to.
        if (folder.entryStatus(name, &status))
            entries->append({name, kindOf(status)});
    }
    return true;
}

OpenFolder FolderWalk::openFolder(const OpenFolder& folder, const QString& name, QString* error)
{
    FileDescriptor opened(SystemCall::openAt(folder.descriptor(), name, OpenFolder::folderFlags | O_NOFOLLOW));
    if (!opened.isValid()) {
        const int failure = errno;
        struct stat entry;
        if ((failure == ENOTDIR || failure == ELOOP) && folder.entryStatus(name, &entry))
            setError(error, S_ISLNK(entry.st_mode) ? QStringLiteral("it is a symbolic link")
                                                   : QStringLiteral("it is not a folder"));
        else
            setError(error, OpenFolder::systemReason(failure));
        return OpenFolder();
    }
    return OpenFolder(std::move(opened), folder.pathOf(name), folder.m_seams);
}

FileDescriptor FolderWalk::openFile(const OpenFolder& folder, const QString& name, struct stat* status,
                                    QString* error)
{
    return openRegular(folder, name, O_RDONLY, status, error);
}

FileDescriptor FolderWalk::openRegular(const OpenFolder& folder, const QString& name, int access,
                                       struct stat* status, QString* error, mode_t mode)
{
    return openEntry(folder, name, access | O_NOFOLLOW, status, error, mode);
}

FileDescriptor FolderWalk::openFileThroughLink(const OpenFolder& folder, const QString& name, struct stat* status,
                                               QString* error)
{
    // Opening a named pipe waits for a writer, and opening a device may act
    // on it: what the link leads to is looked at first. Whatever replaces
    // it in between is opened without waiting and refused below.
    if (!folder.targetStatus(name, status)) {
        setError(error, OpenFolder::systemReason(errno));
        return FileDescriptor();
    }
    if (!S_ISREG(status->st_mode)) {
        setError(error, QStringLiteral("it is not a regular file"));
        return FileDescriptor();
    }
    return openEntry(folder, name, O_RDONLY, status, error);
}

FileDescriptor FolderWalk::openEntry(const OpenFolder& folder, const QString& name, int flags, struct stat* status,
                                     QString* error, mode_t mode)
{
    FileDescriptor file(
        SystemCall::openAt(folder.descriptor(), name, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!file.isValid()) {
        const bool link = errno == ELOOP && (flags & O_NOFOLLOW) != 0;
        setError(error, link ? QStringLiteral("it is a symbolic link") : OpenFolder::systemReason(errno));
        return FileDescriptor();
    }
    if (SystemCall::fileStatus(file.get(), status) != 0) {
        setError(error, OpenFolder::systemReason(errno));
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

bool FolderWalk::readFile(const OpenFolder& folder, const QString& name, qint64 limit, QByteArray* bytes,
                          struct stat* status, QString* error)
{
    const FileDescriptor file = openFile(folder, name, status, error);
    return file.isValid() && readOpenFile(file.get(), *status, limit, bytes, error);
}

bool FolderWalk::readOpenFile(int file, const struct stat& status, qint64 limit, QByteArray* bytes, QString* error)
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
        const ssize_t read = SystemCall::read(file, bytes->data() + filled, std::size_t(bytes->size() - filled));
        if (read < 0) {
            setError(error, OpenFolder::systemReason(errno));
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

FolderWalk::Refusal FolderWalk::refusalOf(const OpenFolder& folder, const QString& name, int failure,
                                          const QString& reason)
{
    // The look after the failed open only chooses the words: nothing is
    // opened by it.
    struct stat entry;
    const bool there = folder.entryStatus(name, &entry);
    if (there && S_ISLNK(entry.st_mode))
        return {linkWords(), true, false};
    return {reason, false, !there && failure == ENOENT};
}

OpenFolder FolderWalk::openFolder(const OpenFolder& folder, const QString& name, Refusal* refusal)
{
    if (!OpenFolder::isEntryName(name) || name == QLatin1String("..")) {
        refuse(refusal, {OpenFolder::systemReason(EINVAL), false, false});
        return OpenFolder();
    }
    reached(folder, name);
    QString reason;
    OpenFolder opened = openFolder(folder, name, &reason);
    if (!opened.isOpen())
        refuse(refusal, refusalOf(folder, name, errno, reason));
    return opened;
}

OpenFolder FolderWalk::openChosen(const QString& path, Refusal* refusal)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo chosen(clean);
    const QString name = chosen.fileName();
    QString reason;
    if (name.isEmpty()) {
        OpenFolder root = OpenFolder::openChosen(clean, &reason);
        if (!root.isOpen())
            refuse(refusal, {reason, false, false});
        return root;
    }
    const OpenFolder above = OpenFolder::openChosen(chosen.path(), &reason);
    if (!above.isOpen()) {
        refuse(refusal, {reason, false, false});
        return OpenFolder();
    }
    return openFolder(above, name, refusal);
}

OpenFolder FolderWalk::openFolderBelow(const OpenFolder& folder, const QString& relative, Refusal* refusal)
{
    const QStringList steps = stepsOf(relative);
    if (steps.isEmpty()) {
        refuse(refusal, {OpenFolder::systemReason(EINVAL), false, false});
        return OpenFolder();
    }
    OpenFolder below;
    for (int step = 0; step < steps.size(); ++step) {
        OpenFolder next = openFolder(step == 0 ? folder : below, steps.at(step), refusal);
        if (!next.isOpen()) {
            if (refusal)
                refusal->entry = steps.mid(0, step + 1).join(QLatin1Char('/'));
            return OpenFolder();
        }
        below = std::move(next);
    }
    return below;
}

FileDescriptor FolderWalk::openFile(const OpenFolder& folder, const QString& name, struct stat* status,
                                    Refusal* refusal)
{
    if (!OpenFolder::isEntryName(name) || name == QLatin1String("..")) {
        refuse(refusal, {OpenFolder::systemReason(EINVAL), false, false});
        return FileDescriptor();
    }
    reached(folder, name);
    QString reason;
    FileDescriptor file = openFile(folder, name, status, &reason);
    if (!file.isValid())
        refuse(refusal, refusalOf(folder, name, errno, reason));
    return file;
}

FileDescriptor FolderWalk::openBelow(const OpenFolder& folder, const QString& relative, struct stat* status,
                                     Refusal* refusal)
{
    const QStringList steps = stepsOf(relative);
    if (steps.isEmpty()) {
        refuse(refusal, {OpenFolder::systemReason(EISDIR), false, false});
        return FileDescriptor();
    }
    OpenFolder below;
    if (steps.size() > 1) {
        below = openFolderBelow(folder, steps.mid(0, steps.size() - 1).join(QLatin1Char('/')), refusal);
        if (!below.isOpen())
            return FileDescriptor();
    }
    FileDescriptor file = openFile(steps.size() == 1 ? folder : below, steps.last(), status, refusal);
    if (!file.isValid() && refusal)
        refusal->entry = steps.join(QLatin1Char('/'));
    return file;
}

} // namespace krv
