#pragma once

#include "IO/FileDescriptor.h"
#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <sys/stat.h>

namespace krv {

class OpenFolder;

// A lock on a file in a folder, taken by every program that works on that
// file (an open-file-description lock of the system: advisory, nothing is
// written to the file). The system lets go of it when the holder ends, also
// when it is killed, so that no lock is ever left behind. A lock file that
// the object makes stays, empty (removing it would race with a program that
// has just opened it). Two objects are two holders even in one process, as
// two programs are.
//
// The file is opened in the folder without following a link and only when
// it is a regular file, so that neither a link nor a pipe under its name
// makes the program open something else or wait. A folder or a file system
// that cannot lock is an error, which callers may take as "no lock".
//
// Whoever can open the file can hold a lock on it, and a reader can hold a
// shared one: so the file is opened for writing only, and made for those
// who may write into its folder: mode 0600, with read and write for the
// group where the folder is group-writable (a repository shared by a
// group). There the file takes the folder's group when the user is one of
// that group, as the folder's set-group-ID bit would give it: the user's
// own group would shut the other members out. A file that the object makes
// has its group and mode before it has its name (CompleteFile),
// so that another member who opens it the moment it is there is neither
// shut out nor let in wrongly. A lock file of the user's own whose group or
// mode says otherwise (made by an earlier version, or before the folder was
// shared) gets that group and mode, unless it has other names as well: a
// file linked in from elsewhere is no lock file of the program's, and is
// only used as one. Another user's file is used as it is. A program whose
// folder is shared while it runs gives its lock files the new group and
// mode as well (fitToFolder), so that the other members need not wait for
// its next start.
//
// Lock files hold nothing: no version of the program ever wrote into one.
// A file that holds data under the name is another file, which whoever may
// write into the folder can have renamed there (a member's private patient
// file): it is never used as a lock nor given a group or mode, whoever's it
// is, so that no file is opened to the group by its name. It is told as a
// lock file that cannot be used, as a pipe under the name is.
class KRV_CORE_EXPORT LockFile
{
public:
    enum class Creation { MakeWhenMissing, ExistingOnly };
    // Asked while another holder keeps the lock, every few milliseconds:
    // false gives up waiting.
    using KeepWaiting = std::function<bool()>;
    // The system's lock call (OpenFileLock::lockOpen) or a stand-in for it.
    using LockCall = std::function<int(int descriptor, bool exclusive)>;

    // A stand-in for the lock call of every lock file in the process, from
    // the next try to lock on, for tests of what a file system that cannot
    // lock does to the work that takes a lock deep inside (the store of a
    // patient): it returns -1 and sets errno as the call would (ENOLCK).
    // Empty for the system's own, the default. Returns the one set before.
    // Safe to call while locks are taken in other threads.
    static LockCall setLockCall(LockCall call);

    // Nothing is opened yet. The folder is opened by its path at each use,
    // a link as its last step followed (the folder the user chose).
    LockFile(const QString& folder, const QString& name, Creation creation = Creation::MakeWhenMissing);
    // The file name in a folder that the caller opened (and compared): the
    // lock is made or opened there, whatever has the folder's name by now.
    // The folder must outlive this object; messages name it by its path().
    LockFile(const OpenFolder& folder, const QString& name, Creation creation = Creation::MakeWhenMissing);
    // Lets go of the lock.
    ~LockFile();

    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Holds the lock beside other holders that hold it shared; false, with
    // the reason, when the file cannot be opened or locked.
    bool lockShared();
    // Whether another holder holds the lock now; false without a shared
    // lock of this object.
    bool isHeldElsewhere() const;

    // Holds the lock alone, waiting at most timeout for other holders to
    // let go, and only as long as keepWaiting (when given) agrees. False,
    // with the reason, when they did not (busy() is then true), when
    // keepWaiting gave up (cancelled()), or when the file cannot be opened
    // or locked.
    bool lockExclusive(std::chrono::milliseconds timeout, const KeepWaiting& keepWaiting = {});
    // Whether the last lockExclusive failed because another holder kept
    // the lock.
    bool busy() const { return m_busy; }
    // Whether the last lockExclusive found another holder and waited.
    bool waited() const { return m_waited; }
    // Whether the last lockExclusive ended because keepWaiting gave up.
    bool cancelled() const { return m_cancelled; }

    // The mode a lock file made in a folder of that status gets.
    static mode_t modeFor(const struct stat& folder);
    // The group it gets there: the folder's where the folder is
    // group-writable and the user is one of its group; gid_t(-1) for the
    // one the system gives it.
    static gid_t groupFor(const struct stat& folder);

    // Gives the file the group and mode that its folder asks for now, by
    // the rule that opening it follows: for a program whose folder was
    // shared, or made private again, while the program holds or uses the
    // lock. The file held is the one given them; while none is, the one
    // under the name, which is opened for that alone (never made, never
    // locked, never through a link) and closed again. Another user's file,
    // one with other names as well, or one that holds data, is left as it
    // is.
    void fitToFolder();

    // At a start, before the locks of names are taken in folder: removes
    // what making those lock files left under a name of its own
    // (CompleteFile::temporaryNameOf) where a program was ended in between, by
    // the rule of AtomicFile::removeOldTemporaries: only the user's own
    // regular files of exactly that form, changed an hour ago or earlier.
    static void removeLeftovers(const QString& folder, const QStringList& names);
    // The same in a folder that the caller opened (and compared).
    static void removeLeftovers(const OpenFolder& folder, const QStringList& names);

    void unlock();

    QString path() const;
    QString errorString() const { return m_error; }
    // Why the last failure to open or lock the file happened, without its
    // path: for messages that name the file themselves.
    QString reason() const { return m_reason; }
    // Whether the last failure was that the file, open, could not be
    // locked: a file system without locks.
    bool unlockable() const { return m_unlockable; }
    // Whether the last failure was that the folder, or the file that is
    // not made when missing, does not exist.
    bool missing() const { return m_missing; }
    // Whose the file is that was last opened (another user's, in a folder
    // that others may write into), or that was found under the name and
    // could not be opened; uid_t(-1) while none was.
    uid_t owner() const { return m_owner; }
    // Whether the last failure was that the file is another user's
    // (owner()) and this user may not open it for writing: made while the
    // folder was that user's alone, most often.
    bool othersFile() const { return m_found == Found::OthersFile; }
    // Whether the last failure was that what has the name is a file that
    // holds data: another file given the name (a member's patient file
    // that another member renamed there), which was not opened as a lock,
    // and which remedy() says to move to where its owner finds it.
    bool holdsData() const { return m_found == Found::DataFile; }
    // What the user can do about the last failure to open the file, in
    // words for a message that has named the file and its reason(); empty
    // where there is nothing to do but try again, and for a file system
    // that cannot lock, whose remedy depends on what the lock is for. Never
    // to remove a file that a program may hold: another user's file is to
    // be given the folder's group and mode by its owner (whose program does
    // so when it starts on the folder, where the owner is a member of that
    // group; by commands otherwise), the user's own is to be made writable
    // again, and only what no program holds a lock on (a link, a pipe, a
    // folder, a file that holds data under the name) is to be moved away.
    QString remedy() const;

private:
    enum class Attempt { Taken, HeldElsewhere, Failed };
    // What was under the name when the file could not be opened.
    enum class Found { Nothing, OthersFile, OwnUnwritableFile, OwnFile, NoFile, DataFile };

    bool open();
    // The folder the caller opened, or the folder at its path opened into
    // own.
    const OpenFolder& folder(OpenFolder& own, QString* reason) const;
    // Makes the file, with the group and mode that its folder (when its
    // status is known) asks for, or opens the one there.
    FileDescriptor openOrMake(const OpenFolder& folder, const struct stat* folderStatus, struct stat* status,
                              QString* reason) const;
    // What is under the name that could not be opened, for the reason;
    // notes what it is for remedy().
    QString problemOf(const OpenFolder& folder, const struct stat* folderStatus, const QString& reason);
    // Gives the open file the group and mode that its folder asks for
    // when it is a lock file of the user's own (isOwnLockFile).
    static void fit(int file, const struct stat& folder, const struct stat& status);
    // Whether the open file of that status is one that the program may
    // change: an empty regular file of the user's own with one name.
    static bool isOwnLockFile(const struct stat& status);
    // The words of remedy() for another user's file, which its owner is to
    // give the folder's group.
    QString othersFileRemedy() const;
    // The lock call, or the stand-in set for it.
    static int lockOpen(int descriptor, bool exclusive);
    // Without waiting; m_error says why it was not taken.
    Attempt tryLock(bool exclusive);

    QString m_folder;
    // The folder the caller opened; null where the folder is opened by its
    // path at each use.
    const OpenFolder* m_opened = nullptr;
    QString m_name;
    Creation m_creation;
    FileDescriptor m_file;
    bool m_busy = false;
    bool m_waited = false;
    bool m_cancelled = false;
    bool m_missing = false;
    bool m_unlockable = false;
    uid_t m_owner = uid_t(-1);
    Found m_found = Found::Nothing;
    // The folder's group and mode when the file could not be opened.
    gid_t m_folderGroup = gid_t(-1);
    mode_t m_folderMode = 0;
    QString m_error;
    QString m_reason;
};

} // namespace krv
