#pragma once

#include "IO/FileDescriptor.h"
#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace krv {

// A folder opened once, whose entries every operation here takes relative
// to its descriptor: a look at an entry, a new folder, a rename, a removal.
// A path is looked up again at every call, and another user who can write
// to one of its folders can put a link under any of its names in between;
// a descriptor keeps the folder it was opened on.
//
// Nothing here follows a link under a name of the folder: an entry is
// looked at with AT_SYMLINK_NOFOLLOW, and a link is renamed or removed as a
// link. Every call is made again where a signal interrupts it (SystemCall).
// The steps that code acting on files the user did not name (clean-ups at
// start, staging folders, journals, the settings file, copies into the
// repository) shares are here and beside it, one job each: the way down to
// the folders and files below and their reading (FolderWalk), the removal
// of a tree (TreeRemoval), a file made complete before it has its name
// (CompleteFile), a lock file (OpenFileLock) and a copy into a new file
// (FileCopy).
class KRV_CORE_EXPORT OpenFolder
{
public:
    // Stand-ins for system calls that some file systems (FAT, network and
    // FUSE mounts) lack; tests set them. Each returns -1 and sets errno as
    // the call would. Folders opened from this one (FolderWalk) inherit
    // them, and the work done in it (a rename, CompleteFile, OpenFileLock)
    // takes them.
    struct Seams
    {
        std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> renameNoReplace;
        // link stands in for the link of a file made without a name as well
        // (CompleteFile): from is then its path under /proc.
        std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> link;
        // OpenFileLock::lockOpen: a test takes its turn here, between the
        // open of a lock file and its lock.
        std::function<int(int descriptor, bool exclusive)> lock = {};
        // The making of a file without a name in the folder (openat with
        // O_TMPFILE, which NFS and many FUSE mounts refuse): returns the
        // new descriptor.
        std::function<int(int folder, int flags, mode_t mode)> makeUnnamed = {};
    };

    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // Opens the folder at path. A link as its last step is not followed:
    // the folders above it are the caller's to trust. Not open, with the
    // system's reason in error, when it cannot be opened.
    static OpenFolder open(const QString& path, QString* error = nullptr);
    // Opens the folder at path, a link as its last step followed: for a
    // folder that the user chose by its path.
    static OpenFolder openChosen(const QString& path, QString* error = nullptr);
    // How a folder is opened: to be read, never waiting (a named pipe under
    // its name is refused at once), closed on exec. Whether a link is
    // followed is each caller's.
    static const int folderFlags;

    bool isOpen() const { return m_descriptor.isValid(); }
    int descriptor() const { return m_descriptor.get(); }
    // The path it was opened by, for messages: what has that path now may
    // be another folder.
    const QString& path() const { return m_path; }
    // path() and name joined, for messages.
    QString pathOf(const QString& name) const;
    // The path by which code that takes only paths (the codecs, the
    // exporters) reaches this folder: "/proc/self/fd/<descriptor>". The
    // system resolves it to the folder that the descriptor holds, wherever
    // that has been moved to since and whatever has taken its name, so that
    // no link put under the folder's name can lead such a write elsewhere.
    // Valid while the folder is open.
    QString descriptorPath() const;
    // The same for any open file or folder.
    static QString descriptorPath(int descriptor);

    void setSeams(const Seams& seams);
    // The seams set, or inherited; null for none.
    const Seams* seams() const { return m_seams.get(); }

    // The status of this folder itself.
    bool status(struct stat* status) const;
    // The status of any open file or folder.
    static bool statusOf(int descriptor, struct stat* status);
    // The status of the entry name, a link as a link; false, with errno
    // set, when there is none.
    bool entryStatus(const QString& name, struct stat* status) const;
    // Whether anything has the name: a file, a folder, a link that leads
    // nowhere.
    bool has(const QString& name) const;
    // The status of what the entry name leads to, a link followed; false,
    // with errno set, when there is nothing there, a link that leads
    // nowhere among it. Nothing is opened.
    bool targetStatus(const QString& name, struct stat* status) const;

    // Makes the folder name with mode (less the process's umask).
    bool makeFolder(const QString& name, mode_t mode, QString* error = nullptr) const;
    // Makes a new folder named prefix + a random token of tokenLength
    // lower-case hexadecimal digits, with mode 0700; its name, or empty
    // with the reason.
    QString makeUniqueFolder(const QString& prefix, int tokenLength, QString* error = nullptr) const;

    // Gives the entry name the name targetName in target (this folder or
    // another of the same file system) when nothing has that name: whatever
    // has taken it meanwhile is neither replaced nor followed. Where the
    // file system cannot rename without replacing, a file is linked under
    // the new name and then unlinked, or, where it cannot link either,
    // copied into a file only this call creates; a folder is renamed after
    // a look, which at worst replaces a folder that is empty.
    bool renameNoReplace(const QString& name, const OpenFolder& target, const QString& targetName,
                         QString* error = nullptr) const;
    // Gives the entry name the name targetName in target in place of what
    // has that name: a link there is replaced itself, what it leads to is
    // untouched.
    bool renameReplacing(const QString& name, const OpenFolder& target, const QString& targetName,
                         QString* error = nullptr) const;

    // Removes the entry name (a link as a link) only while it is still the
    // entry expected was taken of, and only a regular file or, without
    // entries, a folder.
    bool removeEntry(const QString& name, const struct stat& expected, QString* error = nullptr) const;

    // Why an entry is not one this user made and alone may change: empty
    // when it is a regular file or a folder, owned by the effective user
    // and writable by nobody else.
    static QString ownEntryProblem(const struct stat& status);
    // Why an entry is not one this user made, by its kind and owner alone:
    // all there is to tell where the file system keeps no modes. Another
    // user's entry is told with its owner in brackets ("it belongs to
    // another user (the user nobody)"), so that entries of several owners
    // are one kind of reason (LeftEntries).
    static QString kindOrOwnerProblem(const struct stat& status);
    // Why an entry of folder is not one this user made and alone may change:
    // as ownEntryProblem, except that the mode of an entry is not asked when
    // folder is this user's and nobody else may enter it.
    static QString entryProblemWithin(const struct stat& status, const struct stat& folder);
    // Whether the status is of a folder that nobody but this user may
    // enter, let alone put or change anything in it.
    static bool isPrivateFolder(const struct stat& folder);
    // What kind of entry the mode is of, for messages: "a regular file",
    // "a folder", "a symbolic link", "a named pipe", "a socket", "a device".
    static QString kindOf(mode_t mode);
    // A user in words for the user: "the user <name>", or "the user with
    // the id <uid>" where the system knows no name.
    static QString userWords(uid_t uid);
    // Whether two statuses are of one entry.
    static bool sameEntry(const struct stat& a, const struct stat& b);
    // Whether name can be joined to a folder as one of its entries: not
    // empty, not "." or "..", without "/" or a control character.
    static bool isEntryName(const QString& name);
    // The system's reason for errno.
    static QString systemReason(int error);
    // length random lower-case hexadecimal digits, for names of one's own
    // that no other program guesses.
    static QString randomToken(int length);

private:
    // A folder below is opened there, with the seams of the one above.
    friend class FolderWalk;

    OpenFolder(FileDescriptor descriptor, const QString& path, std::shared_ptr<const Seams> seams);

    static OpenFolder openPath(const QString& path, int flags, QString* error);
    bool moveByLink(const QByteArray& from, const OpenFolder& target, const QByteArray& to, QString* error) const;

    FileDescriptor m_descriptor;
    QString m_path;
    std::shared_ptr<const Seams> m_seams;
};

} // namespace krv
