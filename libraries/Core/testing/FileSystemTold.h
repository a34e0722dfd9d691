#pragma once

#include "IO/FolderIdentity.h"

#include <QtGlobal>

namespace krv::test {

// What the file system tells of a folder on a disk: what it is, or what a
// FUSE drive or a tmpfs tells, which a plain user cannot mount (each folder
// of the disk that is not the folder is told of as it is).
enum class Told { AsItIs, AsOnAFuseDrive, AsOnATmpfs };

// Has FolderIdentity find the folder of inode as on a file system of that
// kind, from this thread, for the life of the object.
class FileSystemTold
{
public:
    FileSystemTold(Told told, quint64 inode)
    {
        if (told == Told::AsItIs)
            return;
        m_previous = FolderIdentity::setFactsSeam([told, inode](FolderIdentity::Facts* facts) {
            if (facts->inode != inode)
                return;
            if (told == Told::AsOnAFuseDrive) {
                // FUSE: no identity of its own, no handle, and a kernel
                // without the mount id that no later mount gets.
                facts->fileSystemType = 0x65735546;
                facts->fileSystemId = 0;
                facts->handle.clear();
                facts->mountId = 0;
            } else {
                // tmpfs, with the random identity of each of its mounts.
                facts->fileSystemType = 0x01021994;
                facts->fileSystemId = 0x5eed;
            }
        });
        m_set = true;
    }
    ~FileSystemTold()
    {
        if (m_set)
            FolderIdentity::setFactsSeam(m_previous);
    }

    FileSystemTold(const FileSystemTold&) = delete;
    FileSystemTold& operator=(const FileSystemTold&) = delete;

private:
    FolderIdentity::FactsSeam m_previous;
    bool m_set = false;
};

} // namespace krv::test
