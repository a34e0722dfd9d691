#pragma once

#include "IO/FileDescriptor.h"
#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace krv {

// A folder opened once, that every step below takes relative to its
// descriptor. A path is looked up again at every call, and another user
// who can write to one of its folders can put a link under any of its
// names in between; a descriptor keeps the folder it was opened on.
//
// Nothing here follows a link under a name of the folder: an entry is
// looked at with AT_SYMLINK_NOFOLLOW, a file or folder is opened with
// O_NOFOLLOW, and every open is O_NONBLOCK, so that a named pipe under an
// expected name is refused at once instead of waiting for a writer. Every
// call is made again where a signal interrupts it (uninterrupted). This is
// the one place for the steps that code acting on files the user did not
// name (clean-ups at start, staging folders, journals, the settings file,
// copies into the repository) shares.
class KRV_CORE_EXPORT OpenFolder
{
public:
    // Stand-ins for system calls that some file systems (FAT, network and
    // FUSE mounts) lack; tests set them. Each returns -1 and sets errno as
    // the call would. Folders opened from this one inherit them.
    struct Seams
    {
        std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> renameNoReplace;
        // link stands in for the link of a file made without a name as well
        // (makeComplete): from is then its path under /proc.
        std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> link;
        // lockOpen: a test takes its turn here, between the open of a lock
        // file and its lock.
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
    // Opens the folder name of this folder, never through a link.
    OpenFolder openFolder(const QString& name, QString* error = nullptr) const;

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

    // The names of its entries, sorted, without "." and "..". False, with
    // the reason, when the listing failed; an entry that goes while the
    // folder is read is no failure.
    bool list(QStringList* names, QString* error = nullptr) const;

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
    // Removes the folder name and everything below it that is this
    // user's own (ownEntryProblem): regular files and folders. Anything
    // else is left, each with its reason in left ("<path>: <reason>"), and
    // so are the folders that hold it. True when nothing was left.
    bool removeTree(const QString& name, QStringList* left) const;

    // As removeTree, only while name is still the folder expected was taken
    // of. Below a folder that nobody else may enter (no permission at all
    // for group or others), an entry is the user's own by its owner and kind
    // alone (entryProblemWithin): nobody else can have made or changed it
    // there, whatever mode the umask gave it. So is every entry where the
    // caller found that the file system keeps no modes (modesKept false:
    // FAT, exFAT and many network mounts show one mode for every entry).
    bool removeTree(const QString& name, const struct stat& expected, QStringList* left,
                    bool modesKept = true) const;

    // Makes the new regular file name, complete before it has its name:
    // with exactly mode (whatever the umask) and, unless group is
    // gid_t(-1), that group, so that no other program ever opens or sees it
    // with another. It is made without a name and then linked under name
    // (Seams::link stands in for that link). Where the file system cannot
    // make a file without a name (NFS, FUSE mounts), or there is no /proc to
    // link it by, it is made under a name of its own (temporaryNameOf) and
    // linked from there. Only where the file system has no hard links
    // either (FAT, CIFS, some FUSE mounts, which show modes and owners of
    // their own anyway) is it made under name, private, and given its group
    // and mode right after. Not valid, with the reason, when anything has
    // the name ("File exists") or nothing can be made there. status is the
    // file's.
    FileDescriptor makeComplete(const QString& name, mode_t mode, gid_t group, struct stat* status,
                                QString* error = nullptr) const;
    // A name that makeComplete gives the file for name while it is made,
    // before it is linked under name: the hidden form of name (a dot before
    // it unless it has one), a dot, a random token of 8 lower-case
    // hexadecimal digits and ".part": the form of the temporary files of an
    // AtomicFile of that hidden name (AtomicFile::temporaryNameOf), so that
    // the start's sweep of such files (AtomicFile::removeOldTemporaries)
    // knows what a program ended in between left; no AtomicFile writes a
    // file of such a name (a lock file's), so nothing else has them.
    static QString temporaryNameOf(const QString& name);
    // Gives the open file, whose status is status, group (unless it is
    // gid_t(-1)) and mode where it has others: the group first, so that
    // what mode lets the group do is never let to another group. A file
    // system of fixed owners or modes keeps its own.
    static void fitGroupAndMode(int file, const struct stat& status, mode_t mode, gid_t group);

    // Makes the new regular file name with mode 0600 (whatever the umask)
    // and holds an exclusive lock on it until the descriptor is closed: how
    // a piece of work tells other programs on the folder that it is going
    // on. Not valid, with the reason, when anything has the name, or when
    // another program locked or removed the file before this one held it.
    // status is the file's.
    FileDescriptor makeLockFile(const QString& name, struct stat* status, QString* error = nullptr) const;
    // Takes the exclusive lock on the regular file name without waiting,
    // opened as with openFile. Not valid, with the reason, when that fails;
    // busy is set when another open of the file holds the lock, and the
    // lock is refused as well when the name went or was given to another
    // file before the lock was taken. status is the file's.
    FileDescriptor lockFile(const QString& name, struct stat* status, bool* busy,
                            QString* error = nullptr) const;

    // Opens the regular file name for reading, never through a link and
    // without waiting. Not valid, with the reason, for anything else; status
    // is the opened file's.
    FileDescriptor openFile(const QString& name, struct stat* status, QString* error = nullptr) const;
    // Opens the regular file name as openFile does, with access O_RDONLY
    // or O_RDWR, and O_CREAT to make it (mode less the umask) when there is
    // none.
    FileDescriptor openRegular(const QString& name, int access, struct stat* status, QString* error = nullptr,
                               mode_t mode = 0666) const;

    // Locks the open file without waiting, shared or alone. The lock is the
    // system's open-file lock: it goes with the last close of the
    // descriptor, also when its holder is killed, so that none is ever left
    // behind, and two opens are two holders even in one process. 0, or -1
    // with errno (EAGAIN or EACCES when another holder has it).
    static int lockOpen(int descriptor, bool exclusive);
    // Whether another holder has a lock on the open file that one alone
    // here would wait for; a lock of the descriptor's own does not count.
    static bool isLockedElsewhere(int descriptor);
    // Reads the regular file name whole, opened as with openFile; refused
    // when it holds more than limit bytes. status is the opened file's, for
    // the caller's own checks.
    bool readFile(const QString& name, qint64 limit, QByteArray* bytes, struct stat* status,
                  QString* error = nullptr) const;
    // As openFile, but a link under name is followed when what it leads to
    // is a regular file: for a file that the user may have made a link to
    // himself (the settings file). What it leads to is looked at before it
    // is opened and opened without waiting, so that a named pipe or a
    // device behind the link is refused, never waited on or opened.
    FileDescriptor openFileThroughLink(const QString& name, struct stat* status, QString* error = nullptr) const;
    // Reads what the regular file open as file holds (status is its
    // status), refused when that is more than limit bytes.
    static bool readOpenFile(int file, const struct stat& status, qint64 limit, QByteArray* bytes,
                             QString* error = nullptr);

    // Copies what source holds into a new regular file targetName of this
    // folder, made with mode (less the umask) and synced to disk. Nothing
    // that has the name is replaced or followed; on any failure what was
    // made is removed again, while the name is still its.
    bool copyNew(int source, const QString& targetName, mode_t mode, QString* error = nullptr) const;

    // What stopped a copy.
    enum class CopyFailure { None, Source, Target, TooLarge };
    // As copyNew, and failure says whether reading source, making or
    // writing the copy, or the bound stopped it: a source of more than
    // limit bytes is refused before anything is made when its size says so,
    // and the copy stops when it reads past the bound all the same.
    bool copyNew(int source, const QString& targetName, mode_t mode, qint64 limit, CopyFailure* failure,
                 QString* error = nullptr) const;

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

    // Makes a system call again for as long as a signal interrupts it (-1
    // with errno EINTR). On a FUSE or network mount an open, a look at a
    // file or folder, a change of a folder's entries, a lock or a write asks
    // another program or a server, and any signal that the process gets
    // meanwhile (a child ended, a timer of the toolkit's) may end the call
    // with EINTR: that says nothing about the file, and a look that took it
    // for an answer would count a folder that is there as gone, a removal
    // that took it would leave the entry. Every call on the repository's
    // files and folders goes through here or the calls below. close() never
    // does: the descriptor is gone after it whatever it returns. The tests
    // make every such call fail with EINTR on its first try, at the
    // system's interface (InterruptedCalls), so that a call made straight to
    // the system fails them. name is the system call's.
    template <typename Call>
    static auto uninterrupted(const char* /*name*/, const Call& call) -> decltype(call())
    {
        for (;;) {
            const auto result = call();
            if (result != -1 || errno != EINTR)
                return result;
        }
    }
    // openat() of the entry name of the open folder, its name encoded as the
    // file system's; a file descriptor, or -1 with errno.
    static int openAt(int folder, const QString& name, int flags, mode_t mode = 0);
    // fstat() of the open file or folder.
    static int fileStatus(int descriptor, struct stat* status);
    // stat() of path, a link followed, and lstat(), a link as a link.
    static int pathStatus(const QString& path, struct stat* status);
    static int linkStatus(const QString& path, struct stat* status);
    // The changes of a folder's entries; names as the file system encodes
    // them, each relative to its folder's descriptor (or AT_FDCWD).
    // mkdirat(); mkdir() of path.
    static int makeFolderAt(int folder, const char* name, mode_t mode);
    static int makeFolderAtPath(const QString& path, mode_t mode);
    // renameat2() with flags, renameat() without.
    static int renameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags = 0);
    // linkat().
    static int linkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    // unlinkat().
    static int unlinkAt(int folder, const char* name, int flags);
    // The changes of an open file: fchmod(), fchown() of the group alone,
    // fsync().
    static int changeMode(int descriptor, mode_t mode);
    static int changeGroup(int descriptor, gid_t group);
    static int sync(int descriptor);

private:
    OpenFolder(FileDescriptor descriptor, const QString& path, std::shared_ptr<const Seams> seams);

    static OpenFolder openPath(const QString& path, int flags, QString* error);
    // Opens the regular file name with flags, which say the access and
    // whether a link is followed, without waiting.
    FileDescriptor openEntry(const QString& name, int flags, struct stat* status, QString* error,
                             mode_t mode = 0666) const;
    bool moveByLink(const QByteArray& from, const OpenFolder& target, const QByteArray& to, QString* error) const;
    bool removeOpenedTree(const QString& name, const OpenFolder& folder, const struct stat& status,
                          bool privateAbove, QStringList* left) const;
    bool removeTreeEntries(bool privateAbove, QStringList* left) const;
    // How a way of making a file complete ended.
    enum class Making { Made, Taken, NotHere, Failed };
    // The file of makeComplete made without a name, given its group and
    // mode, and linked under name. Made, Taken (something has the name;
    // error says so), or NotHere when the file system or the system cannot
    // do either step.
    Making makeUnnamedAndLink(const QByteArray& name, mode_t mode, gid_t group, FileDescriptor* file,
                              QString* error) const;
    // The same made under a name of its own (temporaryNameOf) and linked
    // from there; that name goes again whatever the outcome. NotHere when
    // the file system has no hard links, Failed (with the reason) when the
    // file cannot be made or linked for another reason.
    Making makeNamedAndLink(const QString& name, mode_t mode, gid_t group, FileDescriptor* file,
                            QString* error) const;
    FileDescriptor holdLock(FileDescriptor file, const QString& name, struct stat* status, bool* busy,
                            QString* error) const;

    FileDescriptor m_descriptor;
    QString m_path;
    std::shared_ptr<const Seams> m_seams;
};

} // namespace krv
