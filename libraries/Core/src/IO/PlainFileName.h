#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

// Whether a name that is joined to a repository directory stays inside it:
// no path separator of either kind (locations turn backslashes into slashes)
// and not the parent directory.
KRV_CORE_EXPORT bool isPlainFileName(const QString& name);

} // namespace krv
