#include "Base/FreeFileName.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>

namespace krv {

QString freeFileName(const QString& directory, const QString& fileName)
{
    const QDir dir(directory);
    if (!QFileInfo::exists(dir.filePath(fileName)))
        return fileName;
    for (std::uint32_t number = 1; number != 0; ++number) {
        const QString candidate = fileName + QStringLiteral("_%1").arg(number);
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
    return QString();
}

} // namespace krv
