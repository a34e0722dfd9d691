#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

// The path of a folder with one "/" at its end, as names are joined to it.
KRV_CORE_EXPORT QString withSlash(const QString& folder);

} // namespace krv
