#include "IO/FileCopy.h"

#include "IO/OpenFolder.h"

#include <QFileInfo>

#include <cerrno>
#include <limits>

namespace krv {

namespace {

// The source opened as a regular file, not through a link as its last
// step, without waiting; not valid, with the reason, when it cannot be.
FileDescriptor openSource(const QString& source, QString& reason)
{
    const QFileInfo from(source);
    const OpenFolder sourceFolder = OpenFolder::openChosen(from.absolutePath(), &reason);
    if (!sourceFolder.isOpen())
        return FileDescriptor();
    struct stat status;
    return sourceFolder.openFile(from.fileName(), &status, &reason);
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

FileCopy::Result FileCopy::copyNew(const QString& source, const OpenFolder& target, const QString& targetName,
                                   qint64 limit, QString& reason)
{
    const FileDescriptor in = openSource(source, reason);
    if (!in.isValid())
        return Unreadable;
    if (!target.isOpen()) {
        reason = OpenFolder::systemReason(EBADF);
        return Unwritable;
    }
    return copyInto(in.get(), target, targetName, limit, reason);
}

} // namespace krv
