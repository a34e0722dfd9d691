#pragma once

#include "krvCoreExport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace krv {

class FileDescriptor;

// What a folder is, as against whatever has its name: the file system
// object that the program found under the name when it first used it. A
// share unmounted above the folder or on it, a link or a new folder put in
// its place, a bind mount let go of, all leave a folder under the same name
// that is another one, and what is stored there is hidden, or lands where
// nobody looks for it, once the folder is back.
//
// The folder is known by its inode and the type and identity of its file
// system, so that it is the same folder again when its drive or share is
// mounted again, even under another device number:
// - where the file system has an identity of its own (statfs's f_fsid: the
//   UUID of ext4 or btrfs, a new random one for each mount of tmpfs), that
//   identity;
// - where it has none (f_fsid zero), the device number while the file
//   system is the one mounted when the folder was first used, and for a
//   network file system, which gets a new device number at each mount, the
//   source it was mounted from ("host:/export").
// On a file system with an identity of its own, which gives every file a
// handle that stays the same for as long as the file lives (the inode and
// its generation), the handle is compared as well: a folder removed and
// made again under the name may get the inode number of the one that went.
//
// A file system without identity that is mounted anew gets the device
// number that the one before it freed, and a FUSE drive gives its folders
// the same inode numbers in the same order: another FAT drive mounted where
// the first one was has the same numbers as the folder. So its device
// number tells only while the mount is the one the folder was found on at
// first: the kernel gives every mount an identity that no later mount gets
// (statx's unique mount id, since Linux 6.8), compared on such a file
// system only. A kernel without it has only mount ids that a later mount
// may get again; the identity then keeps the folder open (O_PATH) for as
// long as it lives (RepositoryFolders: until a new start, or until the
// setting names the folder anew), which keeps its mount and the device
// number of its file system from being given to another. That costs the user the drive's unmounting while the program
// runs: umount refuses it as busy, and only a lazy unmount (umount -l) lets
// it go, its file system living on until the program lets go of the folder;
// the running lock in the patient folder holds a file open there all the
// same.
// Where none of these tell (a file system without identity mounted anew, a
// network mount whose source cannot be read), the folder cannot be told
// from another, not even the same drive mounted again: Undecided, which its
// callers refuse as they refuse another folder, rather than store where
// they may not be.
//
// A comparison costs a stat, a statfs and, on a file system with an
// identity, a look at the handle, on one without a statx for its mount; the
// list of mounts is read only for a network file system without identity,
// and only when it is not the mount the folder was found on.
class KRV_CORE_EXPORT FolderIdentity
{
public:
    // How what has the name, or was opened by it, stands to the folder.
    enum class Comparison {
        Same,
        // No folder has the name, or it cannot be looked at.
        Missing,
        // A folder of another file system: the drive or share that held the
        // folder, mounted on it or above it, was unmounted or replaced.
        OtherFileSystem,
        // Another folder of the same file system: a folder made or moved
        // there, a link to another one, a folder of it mounted on the name
        // (a bind mount) or the one such a mount covered.
        OtherFolder,
        // The file system cannot tell whether it is the same folder.
        Undecided,
    };

    // What can bring the folder back under its name once it went, as far
    // as its file system can tell.
    enum class Return {
        // Moved back, or its drive or share mounted there again: a file
        // system with an identity of its own that a mount keeps (a disk's
        // UUID, the source of a network share).
        MovedOrMounted,
        // Only moved back while the drive or share that holds it stays
        // mounted: a file system without an identity of its own (a FAT,
        // exFAT or NTFS drive through FUSE) cannot tell the drive mounted
        // again from another one.
        Moved,
        // Only moved back while its file system lives: a file system in
        // memory (tmpfs) goes with its files when it is unmounted, and one
        // mounted anew is another.
        MovedInMemory,
    };

    // What the system tells of a folder and its file system.
    struct Facts
    {
        quint64 device = 0;
        quint64 inode = 0;
        // statfs's f_type and f_fsid (its two words as one number).
        quint64 fileSystemType = 0;
        quint64 fileSystemId = 0;
        // The file system's handle of the folder (name_to_handle_at), its
        // type first; empty where the file system gives none.
        QByteArray handle = {};
        // The identity that the kernel gave the mount the folder was
        // reached through, one that no later mount gets (statx's unique
        // mount id); zero where the kernel gives none, and on a file system
        // with an identity of its own, where it is not asked.
        quint64 mountId = 0;
    };
    // The source that the file system of device was mounted from, as the
    // list of mounts gives it; empty where it cannot be told.
    using SourceOf = std::function<QString(quint64 device)>;

    // Unknown: nothing is known of a folder, and nothing compares as it.
    FolderIdentity() = default;

    // The folder at path now, a link as its last step followed: the folder
    // that the user chose by that name. Unknown when nothing that is a
    // folder has the name or it cannot be looked at.
    static FolderIdentity of(const QString& path);
    // The folder open as descriptor.
    static FolderIdentity ofOpen(int descriptor);
    // The folder of facts, the source of a network file system asked of
    // sourceOf: the rule without the system, for tests and for facts taken
    // elsewhere. folder, where given, is the folder open that the facts are
    // of: the identity keeps it open where the rule needs that (no identity
    // of the file system's own, no unique mount id). Without it, such a
    // folder cannot be told from one on a file system mounted anew.
    static FolderIdentity of(const Facts& facts, const SourceOf& sourceOf, int folder = -1);
    // What the system tells now of the folder open as descriptor; false
    // where it is no folder or cannot be looked at.
    static bool factsOfOpen(int descriptor, Facts* facts);
    // Called with what the system tells of each folder looked at from this
    // thread, which it may change: for tests of what the program does with
    // folders on file systems that a test cannot mount without privilege (a
    // FUSE drive, a tmpfs). Empty for none, the default. Returns the one set
    // before.
    using FactsSeam = std::function<void(Facts* facts)>;
    static FactsSeam setFactsSeam(FactsSeam seam);

    bool isKnown() const { return m_known; }
    // What can bring this folder back; for an unknown identity the least:
    // Moved.
    Return howItCanReturn() const;

    // How what has the name path now, a link followed, stands to this
    // folder; Missing for an unknown identity.
    Comparison compareWith(const QString& path) const;
    // The same for the folder open as descriptor: the folder that a caller
    // then works in, whatever has the name by now.
    Comparison compareWithOpen(int descriptor) const;
    // Whether the folder at path lies on a file system that cannot tell
    // whether it is this folder's, whatever its inode: one without an
    // identity of its own, mounted anew (a FUSE drive, which may number its
    // folders anew at each mount). False for an unknown identity.
    bool cannotTellFileSystemOf(const QString& path) const;
    // The rule itself: how the folder of facts stands to this one, the
    // source of its file system asked of sourceOf where only that tells.
    Comparison compareWith(const Facts& now, const SourceOf& sourceOf) const;
    // Whether other, what a folder was found to be at another time (a
    // record's, an item's), is this folder, by the same rule: for two
    // folders as they were known, neither looked at now. False where either
    // is unknown.
    bool isSame(const FolderIdentity& other) const;

    // The source of the mount of device in /proc/self/mountinfo; empty
    // when none is listed, or mounts of it from two sources are.
    static QString mountSourceOf(quint64 device);
    // The sources of the mounts of device listed in /proc/self/mountinfo,
    // one for each; none where it is not mounted, or the list cannot be
    // read whole.
    static QList<QByteArray> mountSourcesOf(quint64 device);

    // The identity as text, for a record that outlives the program (a
    // journal of work that a later start finishes): what the system told
    // of the folder and the source of its file system. Empty for an
    // unknown identity. The folder kept open is no part of it: read back
    // (fromText), a folder on a file system without an identity of its own
    // compares the same only while the mount it was found on lives, where
    // the kernel gives mounts an identity of their own, and is Undecided
    // otherwise.
    QString toText() const;
    // The identity in words for the user: "folder 1234 on device 8:17";
    // empty for an unknown identity.
    QString describe() const;
    // The identity of text as toText wrote it; unknown for any other text.
    static FolderIdentity fromText(const QString& text);

private:
    // A mount of a device as /proc/self/mountinfo lists it.
    struct Mount
    {
        QByteArray source;
        QByteArray point;
    };
    // The mounts of device; none where it is not mounted, or the list
    // cannot be read whole.
    static QList<Mount> mountsOf(quint64 device);
    // Whether the file system the folder was on is mounted still, wherever.
    bool isMountedStill() const;

    // Whether a file system of that type is reached over the network, and
    // gets a new device number each time it is mounted.
    static bool isNetworkFileSystem(quint64 type);
    // Whether a file system of that type keeps its files in memory only.
    static bool isMemoryFileSystem(quint64 type);
    // Whether facts tell of the same file system as this folder's.
    Comparison fileSystemOf(const Facts& now, const SourceOf& sourceOf) const;
    // Whether the file system of facts, which has this folder's device
    // number, is the one mounted when the folder was first used.
    bool sameMount(const Facts& now) const;

    bool m_known = false;
    Facts m_facts;
    // The source of a network file system without identity; empty
    // otherwise, or where it could not be told.
    QString m_source;
    // The folder kept open where nothing else tells that its file system
    // was not mounted anew; shared by the copies of the identity.
    std::shared_ptr<const FileDescriptor> m_held;
};

} // namespace krv
