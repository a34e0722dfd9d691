#pragma once

#include <QString>

namespace krv::oct {

// The file name of an export's image reference: what follows its last "\"
// or "/" (the device writes folders of its own machine).
QString exportImageFileName(const QString& reference);

// The file that an export's image reference names, if it may be read: the
// reference is reduced to its file name (after the last "\" or "/"), and the
// file must exist and really lie inside the export folder (links resolved).
// Empty otherwise.
QString resolveExportImageFile(const QString& exportFolder, const QString& reference);

} // namespace krv::oct
