#pragma once

#include "krvGuiExport.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CaError;
class Data;

namespace krv {

class URI;

// The ids an item's locations carry in an export, for its ids in the order
// given. The numbered image ids "SliceImage%1" are numbered again from 0
// in the order of their numbers (so "SliceImage10" follows "SliceImage2"),
// and every other id, such as a scan's "OCTScanURI", keeps its name. The
// export writes and the import reads the locations with these ids, so that
// a scan finds its export file and images in their order after either.
KRV_GUI_EXPORT std::vector<QString> exportedUriIds(const std::vector<QString>& ids);

// Where the file of a location lies now; none drops the location.
using LocationMove = std::function<std::optional<QString>(const krv::URI& location)>;
// Called for a location that could not be set, with its new id.
using LocationFailure = std::function<void(const QString& id, const CaError& error)>;

// Gives the item's locations their ids of an export (exportedUriIds) and
// the paths that move gives; scheme and query stay. Export and import both
// move an item's files this way.
KRV_GUI_EXPORT void moveLocations(Data* item, const LocationMove& move, const LocationFailure& failed);

} // namespace krv
