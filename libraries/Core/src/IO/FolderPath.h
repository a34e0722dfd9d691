#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

// The path of a folder with one "/" at its end, as names are joined to it.
KRV_CORE_EXPORT QString withSlash(const QString& folder);

// Makes the folder at path and every folder above it that is missing, each
// private to the user (mode 0700): what the program makes on its own to keep
// patient data in (its repositories, their data folder) is nobody else's to
// read. Folders that exist keep their modes: a folder the user made or chose
// is shared as the user shared it. True when the folder exists at the end;
// false, with the system's reason, when it could not be made.
KRV_CORE_EXPORT bool makePrivateFolderPath(const QString& path, QString* error = nullptr);

} // namespace krv
