#pragma once

#include "IO/FileDescriptor.h"
#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace krv {

class OpenFolder;

// A new regular file of a folder made complete before it has its name:
// with exactly its mode (whatever the umask) and its group, so that no other
// program ever opens or sees it with others. It is made without a name and
// then linked under its name (OpenFolder::Seams::link stands in for that
// link). Where the file system cannot make a file without a name (NFS, FUSE
// mounts), or there is no /proc to link it by, it is made under a name of
// its own (temporaryNameOf) and linked from there. Only where the file
// system has no hard links either (FAT, CIFS, some FUSE mounts, which show
// modes and owners of their own anyway) is it made under its name, private,
// and given its group and mode right after.
class KRV_CORE_EXPORT CompleteFile
{
public:
    CompleteFile() = delete;

    // Makes the new regular file name of folder with mode and, unless group
    // is gid_t(-1), that group. Not valid, with the reason, when anything
    // has the name ("File exists") or nothing can be made there. status is
    // the file's.
    static FileDescriptor make(const OpenFolder& folder, const QString& name, mode_t mode, gid_t group,
                               struct stat* status, QString* error = nullptr);
    // A name that make gives the file for name while it is made, before it
    // is linked under name: the hidden form of name (a dot before it unless
    // it has one), a dot, a random token of 8 lower-case hexadecimal digits
    // and ".part": the form of the temporary files of an AtomicFile of that
    // hidden name (AtomicFile::temporaryNameOf), so that the start's sweep
    // of such files (AtomicFile::removeOldTemporaries) knows what a program
    // ended in between left; no AtomicFile writes a file of such a name (a
    // lock file's), so nothing else has them.
    static QString temporaryNameOf(const QString& name);
    // Gives the open file, whose status is status, group (unless it is
    // gid_t(-1)) and mode where it has others: the group first, so that
    // what mode lets the group do is never let to another group. A file
    // system of fixed owners or modes keeps its own.
    static void fitGroupAndMode(int file, const struct stat& status, mode_t mode, gid_t group);

private:
    // How a way of making a file complete ended.
    enum class Making { Made, Taken, NotHere, Failed };
    // The file made without a name, given its group and mode, and linked
    // under name. Made, Taken (something has the name; error says so), or
    // NotHere when the file system or the system cannot do either step.
    static Making makeUnnamedAndLink(const OpenFolder& folder, const QByteArray& name, mode_t mode, gid_t group,
                                     FileDescriptor* file, QString* error);
    // The same made under a name of its own (temporaryNameOf) and linked
    // from there; that name goes again whatever the outcome. NotHere when
    // the file system has no hard links, Failed (with the reason) when the
    // file cannot be made or linked for another reason.
    static Making makeNamedAndLink(const OpenFolder& folder, const QString& name, mode_t mode, gid_t group,
                                   FileDescriptor* file, QString* error);
};

} // namespace krv
