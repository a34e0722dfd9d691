#pragma once

#include "krvCoreExport.h"

#include <QtGlobal>

namespace krv {

// Writes every byte to the descriptor. A write that fills the disk, or
// reaches the file-size limit, writes what fits and reports no error; only
// the next one fails with the system's reason, which the toolkit's own
// writes do not always pass on. So the rest is written until everything is
// or a write fails: false then, with errno saying why.
KRV_CORE_EXPORT bool writeAll(int descriptor, const char* data, qint64 size);

} // namespace krv
