#pragma once

#include "krvCoreExport.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>

namespace krv {

class OpenFolder;

// The removal of a folder and everything below it that is this user's own
// (OpenFolder::ownEntryProblem): regular files and folders, each opened and
// removed from the descriptor of the folder that holds it, never through a
// link, and each only while it is still the entry that was looked at.
// Anything else is left, each with its reason in left ("<path>: <reason>"),
// and so are the folders that hold it.
class KRV_CORE_EXPORT TreeRemoval
{
public:
    TreeRemoval() = delete;

    // Removes the folder name of folder and what is the user's own below
    // it. True when nothing was left.
    static bool removeTree(const OpenFolder& folder, const QString& name, QStringList* left);
    // As removeTree, only while name is still the folder expected was taken
    // of. Below a folder that nobody else may enter (no permission at all
    // for group or others), an entry is the user's own by its owner and kind
    // alone (OpenFolder::entryProblemWithin): nobody else can have made or
    // changed it there, whatever mode the umask gave it. So is every entry
    // where the caller found that the file system keeps no modes (modesKept
    // false: FAT, exFAT and many network mounts show one mode for every
    // entry).
    static bool removeTree(const OpenFolder& folder, const QString& name, const struct stat& expected,
                           QStringList* left, bool modesKept = true);

    // Entries by what they are: their device and inode.
    using Entries = QSet<QPair<quint64, quint64>>;
    // What the program made and recorded entry by entry, in a folder that
    // other users may write into (a repository a group shares): removes the
    // folder name of folder, while it is still the folder expected was taken
    // of, and below it only the regular files and folders of this user's
    // that are still entries of recorded, whatever their mode: the record
    // vouches for them, where a mode that lets the group write tells
    // nothing. What another user put there, or moved in from elsewhere, is
    // no entry of recorded and stays, each with its reason in left, and so
    // do the folders that hold it. True when nothing was left.
    static bool removeRecorded(const OpenFolder& folder, const QString& name, const struct stat& expected,
                               const Entries& recorded, QStringList* left);
    // The entries below the folder opened (not the folder itself), as
    // removeRecorded takes them; false, with the reason, when one of its
    // folders could not be listed.
    static bool recordBelow(const OpenFolder& opened, Entries* entries, QString* reason);

private:
    // Why an entry found below the folder being removed is not to go; empty
    // when it is.
    using Problem = std::function<QString(const struct stat&)>;

    // Opens the folder name of folder while it is still the folder expected
    // was taken of and problemOf finds nothing against it; not open, with
    // why in left, otherwise.
    static OpenFolder openExpected(const OpenFolder& folder, const QString& name, const struct stat& expected,
                                   const Problem& problemOf, struct stat* status, QStringList* left);
    // Removes what is below opened, the folder name of folder whose status
    // is status, then the folder itself.
    static bool removeOpened(const OpenFolder& folder, const QString& name, const OpenFolder& opened,
                             const struct stat& status, const Problem& problemOf, QStringList* left);
    // Removes what is below folder.
    static bool removeEntries(const OpenFolder& folder, const Problem& problemOf, QStringList* left);
};

} // namespace krv
