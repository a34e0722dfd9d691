#include "IO/FileCopy.h"

#include "IO/OpenFolder.h"

#include <QFileInfo>

#include <limits>

namespace krv {

FileCopy::Result FileCopy::copyNew(const QString& source, const QString& target, QString& reason)
{
    return copyNew(source, target, std::numeric_limits<qint64>::max(), reason);
}

FileCopy::Result FileCopy::copyNew(const QString& source, const QString& target, qint64 limit, QString& reason)
{
    const QFileInfo from(source);
    const OpenFolder sourceFolder = OpenFolder::openChosen(from.absolutePath(), &reason);
    if (!sourceFolder.isOpen())
        return Unreadable;
    struct stat status;
    const FileDescriptor in = sourceFolder.openFile(from.fileName(), &status, &reason);
    if (!in.isValid())
        return Unreadable;
    const QFileInfo to(target);
    const OpenFolder targetFolder = OpenFolder::open(to.absolutePath(), &reason);
    if (!targetFolder.isOpen())
        return Unwritable;
    // Read and write permissions as a new file of the toolkit has them.
    OpenFolder::CopyFailure failure;
    if (targetFolder.copyNew(in.get(), to.fileName(), 0666, limit, &failure, &reason))
        return Done;
    switch (failure) {
    case OpenFolder::CopyFailure::Source:
        return Unreadable;
    case OpenFolder::CopyFailure::TooLarge:
        return TooLarge;
    default:
        return Unwritable;
    }
}

} // namespace krv
