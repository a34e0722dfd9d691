#include "IO/FileCopy.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"

#include <QFileInfo>

#include <cerrno>
#include <limits>

namespace krv {

namespace {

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

FileCopy::Result copyInto(int source, const OpenFolder& target, const QString& targetName, qint64 limit,
                          QString& reason)
{
    // Read and write permissions as a new file of the toolkit has them.
    OpenFolder::CopyFailure failure;
    if (target.copyNew(source, targetName, 0666, limit, &failure, &reason))
        return FileCopy::Done;
    switch (failure) {
    case OpenFolder::CopyFailure::Source:
        return FileCopy::Unreadable;
    case OpenFolder::CopyFailure::TooLarge:
        return FileCopy::TooLarge;
    default:
        return FileCopy::Unwritable;
    }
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
    return copyInto(in.get(), targetFolder, to.fileName(), limit, reason);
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
    return copyInto(in.get(), target, targetName, limit, reason);
}

} // namespace krv
