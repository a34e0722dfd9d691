#pragma once

#include "krvGuiExport.h"

#include <QString>

#include <functional>

namespace krv {

// The first of name, name + "_1", name + "_2", ... that isTaken refuses;
// empty when every number is taken.
KRV_GUI_EXPORT QString freeName(const QString& name, const std::function<bool(const QString&)>& isTaken);

// The name under which a file can be placed in directory without replacing
// anything: fileName itself when nothing of that name is there, otherwise
// fileName followed by "_1", "_2", ..., the first that is free.
KRV_GUI_EXPORT QString freeFileName(const QString& directory, const QString& fileName);

} // namespace krv
