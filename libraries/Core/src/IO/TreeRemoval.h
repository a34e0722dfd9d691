#pragma once

#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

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

private:
    // Removes what is below opened, the folder name of folder whose status
    // is status, then the folder itself.
    static bool removeOpened(const OpenFolder& folder, const QString& name, const OpenFolder& opened,
                             const struct stat& status, bool privateAbove, QStringList* left);
    // Removes what is below folder.
    static bool removeEntries(const OpenFolder& folder, bool privateAbove, QStringList* left);
};

} // namespace krv
