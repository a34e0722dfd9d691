/*
 * Tests a name's characters without touching the disk; ".." is refused only as the whole name, so
 * "a..b" passes.
 */
#include "IO/PlainFileName.h"

#include <algorithm>

namespace krv {

bool isPlainFileName(const QString& name)
{
    const bool controlCharacter = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    });
    return !controlCharacter && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String("..");
}

} // namespace krv
