#pragma once

#include "ImageLib/Image.h"

#include <QString>

namespace krv::oct {

// The file that an export's image reference names, if it may be read: the
// reference is reduced to its file name (after the last "\" or "/"), and the
// file must exist and really lie inside the export folder (links resolved).
// Empty otherwise.
QString resolveExportImageFile(const QString& exportFolder, const QString& reference);

// The image file read with the toolkit's image reader, as an 8-bit grey
// image; null when the file is missing or cannot be read.
krv::ImagePtr loadGreyImage(const QString& path);

} // namespace krv::oct
