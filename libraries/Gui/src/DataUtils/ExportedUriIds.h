#pragma once

#include "krvGuiExport.h"

#include <QString>

#include <vector>

namespace krv {

// The ids an item's locations carry in an export, for its ids in the order
// given. The numbered image ids "SliceImage%1" are numbered again from 0
// in the order of their numbers (so "SliceImage10" follows "SliceImage2"),
// and every other id, such as a scan's "OCTScanURI", keeps its name. The
// export writes and the import reads the locations with these ids, so that
// a scan finds its export file and images in their order after either.
KRV_GUI_EXPORT std::vector<QString> exportedUriIds(const std::vector<QString>& ids);

} // namespace krv
