#pragma once

#include "Base/URI.h"

namespace krv {

// uri with its scheme parts replaced and its authority, fully decoded path,
// query and fragment kept; an invalid URI when those cannot be put together
// again (an authority with an empty path).
URI rebuiltWithSchemes(const URI& uri, const QString& accessScheme, const QString& filterScheme,
                       const QString& codecScheme);

} // namespace krv
