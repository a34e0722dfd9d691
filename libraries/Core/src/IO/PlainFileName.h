#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

// Whether a name that is joined to a repository directory stays inside it
// and names the file it says: no path separator of either kind (locations
// turn backslashes into slashes), not the parent directory, and no control
// character (the system cuts a name at NUL; the others make names that
// nobody can tell apart in a listing).
KRV_CORE_EXPORT bool isPlainFileName(const QString& name);

} // namespace krv
