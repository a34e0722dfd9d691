#include "IO/FolderPath.h"

#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace krv {

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool makePrivateFolderPath(const QString& path, QString* error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The folders from the top down, each made only when it is missing.
    QString folder;
    const QStringList steps = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        folder += QLatin1Char('/') + step;
        if (SystemCall::makeFolderAtPath(folder, 0700) == 0 || errno == EEXIST)
            continue;
        const int failure = errno;
        // A folder that cannot be made may still be there (a mount point,
        // a folder above that cannot be written to).
        if (QFileInfo(folder).isDir())
            continue;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    if (QFileInfo(absolute).isDir())
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    return false;
}

} // namespace krv
