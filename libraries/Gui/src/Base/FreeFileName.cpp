/*
 * Finds an unused name by trying numbered suffixes against a test that the caller supplies; for
 * files the test is whether the path exists in the directory.
 */
#include "Base/FreeFileName.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>

namespace krv {

QString freeName(const QString& name, const std::function<bool(const QString&)>& isTaken)
{
    if (!isTaken(name))
        return name;
    // After 4294967295 the unsigned number wraps to 0, which ends the loop.
    for (std::uint32_t number = 1; number != 0; ++number) {
        const QString candidate = name + QStringLiteral("_%1").arg(number);
        if (!isTaken(candidate))
            return candidate;
    }
    return QString();
}

QString freeFileName(const QString& directory, const QString& fileName)
{
    const QDir dir(directory);
    // The suffix follows the whole name, extension included: "a.txt" becomes "a.txt_1".
    return freeName(fileName, [&dir](const QString& candidate) { return QFileInfo::exists(dir.filePath(candidate)); });
}

} // namespace krv
