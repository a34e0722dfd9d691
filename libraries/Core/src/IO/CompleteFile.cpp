#include "IO/CompleteFile.h"

#include "IO/AtomicFile.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>

namespace krv {

namespace {

constexpr int temporaryNameAttempts = 100;

void setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

} // namespace

FileDescriptor CompleteFile::make(const OpenFolder& folder, const QString& name, mode_t mode, gid_t group,
                                  struct stat* status, QString* error)
{
    FileDescriptor file;
    Making making = makeUnnamedAndLink(folder, QFile::encodeName(name), mode, group, &file, error);
    if (making == Making::NotHere)
        making = makeNamedAndLink(folder, name, mode, group, &file, error);
    if (making == Making::NotHere) {
        // A file system without hard links replaces nothing either, and
        // says why when nothing can be made. Private until it has its group
        // and mode: nobody else may open it in between. Such mounts show
        // modes and owners of their own anyway.
        file = FolderWalk::openRegular(folder, name, O_RDWR | O_CREAT | O_EXCL, status, error, 0600);
        if (!file.isValid())
            return FileDescriptor();
        fitGroupAndMode(file.get(), *status, mode, group);
    } else if (making != Making::Made) {
        return FileDescriptor();
    }
    if (SystemCall::fileStatus(file.get(), status) != 0) {
        setError(error, OpenFolder::systemReason(errno));
        return FileDescriptor();
    }
    return file;
}

QString CompleteFile::temporaryNameOf(const QString& name)
{
    return AtomicFile::temporaryNameOf(name.startsWith(QLatin1Char('.')) ? name : QLatin1Char('.') + name);
}

void CompleteFile::fitGroupAndMode(int file, const struct stat& status, mode_t mode, gid_t group)
{
    if (group != gid_t(-1) && status.st_gid != group)
        SystemCall::changeGroup(file, group);
    if ((status.st_mode & 07777) != mode)
        SystemCall::changeMode(file, mode);
}

CompleteFile::Making CompleteFile::makeUnnamedAndLink(const OpenFolder& folder, const QByteArray& name, mode_t mode,
                                                      gid_t group, FileDescriptor* file, QString* error)
{
    const OpenFolder::Seams* const seams = folder.seams();
    constexpr int flags = O_TMPFILE | O_RDWR | O_CLOEXEC;
    FileDescriptor made(seams && seams->makeUnnamed
                            ? seams->makeUnnamed(folder.descriptor(), flags, 0600)
                            : SystemCall::openAt(folder.descriptor(), QStringLiteral("."), flags, 0600));
    if (!made.isValid())
        return Making::NotHere;
    struct stat status;
    if (SystemCall::fileStatus(made.get(), &status) == 0)
        fitGroupAndMode(made.get(), status, mode, group);
    // A link by the descriptor alone (AT_EMPTY_PATH) needs a privilege; by
    // its path under /proc it does not. A link never replaces what has the
    // name, nor follows a link there.
    const QByteArray unnamed = QFile::encodeName(OpenFolder::descriptorPath(made.get()));
    const int linked = seams && seams->link
                           ? seams->link(AT_FDCWD, unnamed.constData(), folder.descriptor(), name.constData())
                           : SystemCall::linkAt(AT_FDCWD, unnamed.constData(), folder.descriptor(), name.constData(),
                                                AT_SYMLINK_FOLLOW);
    if (linked == 0) {
        *file = std::move(made);
        return Making::Made;
    }
    if (errno == EEXIST) {
        setError(error, OpenFolder::systemReason(EEXIST));
        return Making::Taken;
    }
    // No /proc, or a file system that links no such file: the next way.
    return Making::NotHere;
}

CompleteFile::Making CompleteFile::makeNamedAndLink(const OpenFolder& folder, const QString& name, mode_t mode,
                                                    gid_t group, FileDescriptor* file, QString* error)
{
    const OpenFolder::Seams* const seams = folder.seams();
    QString temporary;
    FileDescriptor made;
    for (int attempt = 1; !made.isValid(); ++attempt) {
        temporary = temporaryNameOf(name);
        made = FileDescriptor(SystemCall::openAt(folder.descriptor(), temporary,
                                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                                     | O_NOCTTY,
                                                 0600));
        if (!made.isValid() && (errno != EEXIST || attempt == temporaryNameAttempts)) {
            setError(error, OpenFolder::systemReason(errno));
            return Making::Failed;
        }
    }
    struct stat status;
    if (SystemCall::fileStatus(made.get(), &status) != 0) {
        // Not known to be the file made: left for the start's sweep.
        setError(error, OpenFolder::systemReason(errno));
        return Making::Failed;
    }
    fitGroupAndMode(made.get(), status, mode, group);
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(name);
    // Without flags a link is linked itself, never what it leads to, and
    // never over what has the name.
    const int linked =
        seams && seams->link
            ? seams->link(folder.descriptor(), from.constData(), folder.descriptor(), to.constData())
            : SystemCall::linkAt(folder.descriptor(), from.constData(), folder.descriptor(), to.constData(), 0);
    const int failure = errno;
    // Whoever may write into the folder may have put something else under
    // the name of its own meanwhile: it goes only while it is still the
    // file made, and only what the name leads to now is the file made.
    folder.removeEntry(temporary, status);
    if (linked != 0) {
        if (failure == EEXIST) {
            setError(error, OpenFolder::systemReason(EEXIST));
            return Making::Taken;
        }
        // A file that cannot have a second name: the file system has no
        // hard links (FAT answers EPERM, others EOPNOTSUPP), or one name
        // is its most.
        if (SystemCall::isUnsupported(failure) || failure == EMLINK)
            return Making::NotHere;
        setError(error, OpenFolder::systemReason(failure));
        return Making::Failed;
    }
    struct stat named;
    if (!folder.entryStatus(name, &named) || !OpenFolder::sameEntry(named, status)) {
        setError(error, OpenFolder::systemReason(EEXIST));
        return Making::Taken;
    }
    *file = std::move(made);
    return Making::Made;
}

} // namespace krv
