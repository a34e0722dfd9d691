#pragma once

#include "krvCoreExport.h"

#include <QString>
#include <QtGlobal>

#include <limits>

#include <sys/types.h>

namespace krv {

class OpenFolder;

// One file copied into a folder as a new file. Imports tell a source that
// cannot be read (that file is left out or the scan refused) from a target
// that cannot be written (a full disk: the import is undone), and the user
// must read the system's own reason ("No space left on device"), which
// QFile::copy does not keep.
//
// Every copy is copyInto, the one the export's copy and a rename on a file
// system without links take too: the source is opened as a regular file
// from its folder's descriptor (FolderWalk) without waiting and without
// following a link, the target is made new next to nothing it could replace
// or follow, synced to disk and closed with both checked, since a network
// file system may report a failed write only then; on any failure what was
// made is removed again, while the name is still its.
class KRV_CORE_EXPORT FileCopy
{
public:
    enum Result { Done, Unreadable, Unwritable, TooLarge };

    FileCopy() = delete;

    // Copies source to target, which must not exist yet: nothing that
    // appeared under that name meanwhile is replaced. On failure reason
    // says why, and nothing of the target stays.
    static Result copyNew(const QString& source, const QString& target, QString& reason);
    // The same for a source that may hold at most limit bytes: a larger one
    // is TooLarge, told by its size before anything of it is read or made.
    static Result copyNew(const QString& source, const QString& target, qint64 limit, QString& reason);
    // The regular file sourceName of the folder that the caller opened (an
    // export's folder, reached through FolderWalk) into the new file
    // targetName of a folder that the caller opened (a repository's folder
    // as compared): the source is opened from its folder's descriptor, never
    // through a link (Unreadable; linked then says that it was one), and the
    // copy lands in target, whatever has either folder's name by now.
    static Result copyNew(const OpenFolder& source, const QString& sourceName, const OpenFolder& target,
                          const QString& targetName, qint64 limit, QString& reason, bool* linked = nullptr);
    // What the open file source holds into a new regular file targetName of
    // target, made with mode (less the umask). A source of more than limit
    // bytes is refused (TooLarge) before anything is made when its size
    // says so, and the copy stops when it reads past the bound all the
    // same. error, where given, gets the reason of a failure.
    static Result copyInto(int source, const OpenFolder& target, const QString& targetName, mode_t mode,
                           QString* error = nullptr, qint64 limit = std::numeric_limits<qint64>::max());
};

} // namespace krv
