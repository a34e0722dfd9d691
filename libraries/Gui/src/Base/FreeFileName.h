#pragma once

#include "krvGuiExport.h"

#include <QString>

namespace krv {

// The name under which a file can be placed in directory without replacing
// anything: fileName itself when nothing of that name is there, otherwise
// fileName followed by "_1", "_2", ..., the first that is free.
KRV_GUI_EXPORT QString freeFileName(const QString& directory, const QString& fileName);

} // namespace krv
