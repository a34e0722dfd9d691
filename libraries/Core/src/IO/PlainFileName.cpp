#include "IO/PlainFileName.h"

namespace krv {

bool isPlainFileName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String("..");
}

} // namespace krv
