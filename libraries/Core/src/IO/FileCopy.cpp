#include "IO/FileCopy.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"
#include "IO/WriteAll.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <fcntl.h>

namespace krv {

namespace {

void setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("it is larger than %1 bytes").arg(limit);
}

// Every byte of from into to, never more than limit; errno says why when a
// read or a write failed. Done, Unreadable, Unwritable or TooLarge.
FileCopy::Result copyBytes(int from, int to, qint64 limit)
{
    std::vector<char> block(std::size_t(1) << 16);
    qint64 total = 0;
    for (;;) {
        const ssize_t read = SystemCall::read(from, block.data(), block.size());
        if (read == 0)
            return FileCopy::Done;
        if (read < 0)
            return FileCopy::Unreadable;
        total += read;
        if (total > limit)
            return FileCopy::TooLarge;
        if (!writeAll(to, block.data(), read))
            return FileCopy::Unwritable;
    }
}

// The source that the caller named by its path, opened as a regular file
// from its folder, which is opened once as named, not through a link as its
// last step, without waiting; not valid, with the reason, when it cannot be.
FileDescriptor openSource(const QString& source, QString& reason)
{
    const QFileInfo from(source);
    const OpenFolder sourceFolder = OpenFolder::openChosen(from.absolutePath(), &reason);
    if (!sourceFolder.isOpen())
        return FileDescriptor();
    struct stat status;
    FolderWalk::Refusal refusal;
    FileDescriptor file = FolderWalk::openFile(sourceFolder, from.fileName(), &status, &refusal);
    if (!file.isValid())
        reason = refusal.reason;
    return file;
}

} // namespace

FileCopy::Result FileCopy::copyNew(const QString& source, const QString& target, QString& reason)
{
    return copyNew(source, target, std::numeric_limits<qint64>::max(), reason);
}

FileCopy::Result FileCopy::copyNew(const QString& source, const QString& target, qint64 limit, QString& reason)
{
    const FileDescriptor in = openSource(source, reason);
    if (!in.isValid())
        return Unreadable;
    const QFileInfo to(target);
    const OpenFolder targetFolder = OpenFolder::open(to.absolutePath(), &reason);
    if (!targetFolder.isOpen())
        return Unwritable;
    // Read and write permissions as a new file of the toolkit has them.
    return copyInto(in.get(), targetFolder, to.fileName(), 0666, &reason, limit);
}

FileCopy::Result FileCopy::copyNew(const OpenFolder& source, const QString& sourceName, const OpenFolder& target,
                                   const QString& targetName, qint64 limit, QString& reason, bool* linked)
{
    if (linked)
        *linked = false;
    struct stat status;
    FolderWalk::Refusal refusal;
    const FileDescriptor in = FolderWalk::openFile(source, sourceName, &status, &refusal);
    if (!in.isValid()) {
        reason = refusal.reason;
        if (linked)
            *linked = refusal.link;
        return Unreadable;
    }
    if (!target.isOpen()) {
        reason = OpenFolder::systemReason(EBADF);
        return Unwritable;
    }
    return copyInto(in.get(), target, targetName, 0666, &reason, limit);
}

FileCopy::Result FileCopy::copyInto(int source, const OpenFolder& target, const QString& targetName, mode_t mode,
                                    QString* error, qint64 limit)
{
    struct stat from;
    if (SystemCall::fileStatus(source, &from) != 0) {
        setError(error, OpenFolder::systemReason(errno));
        return Unreadable;
    }
    if (S_ISREG(from.st_mode) && from.st_size > limit) {
        setError(error, tooLarge(limit));
        return TooLarge;
    }
    // O_EXCL fails on any entry of the name, a link that leads nowhere too.
    FileDescriptor made(SystemCall::openAt(target.descriptor(), targetName,
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!made.isValid()) {
        setError(error, OpenFolder::systemReason(errno));
        return Unwritable;
    }
    Result result = Done;
    struct stat created = {};
    const bool known = SystemCall::fileStatus(made.get(), &created) == 0;
    int reason = errno;
    if (!known) {
        result = Unwritable;
    } else {
        result = copyBytes(source, made.get(), limit);
        reason = errno;
        if (result == Done && SystemCall::sync(made.get()) != 0) {
            // A write that the disk fails after it was taken shows only
            // here: the copy is done once it is on the disk.
            result = Unwritable;
            reason = errno;
        }
    }
    // Network file systems may report a failed write only here.
    if (!made.close() && result == Done) {
        result = Unwritable;
        reason = errno;
    }
    if (result == Done)
        return Done;
    // A part of the file is no copy; it goes while the name is still its.
    struct stat named;
    if (known && target.entryStatus(targetName, &named) && OpenFolder::sameEntry(named, created))
        SystemCall::unlinkAt(target.descriptor(), QFile::encodeName(targetName).constData(), 0);
    setError(error, result == TooLarge ? tooLarge(limit) : OpenFolder::systemReason(reason));
    return result;
}

} // namespace krv
