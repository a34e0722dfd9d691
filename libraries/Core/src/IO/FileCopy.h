#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

// One file copied into a repository as a new file. Imports tell a source
// that cannot be read (that file is left out or the scan refused) from a
// target that cannot be written (a full disk: the import is undone), and
// the user must read the system's own reason ("No space left on device"),
// which QFile::copy does not keep.
class KRV_CORE_EXPORT FileCopy
{
public:
    enum Result { Done, Unreadable, Unwritable };

    FileCopy() = delete;

    // Copies source to target, which must not exist yet: nothing that
    // appeared under that name meanwhile is replaced. On failure reason
    // says why, and nothing of the target stays.
    static Result copyNew(const QString& source, const QString& target, QString& reason);
};

} // namespace krv
