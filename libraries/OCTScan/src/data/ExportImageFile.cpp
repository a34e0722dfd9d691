/*
 * Turns an image reference into a canonical path inside the export folder, or an empty string when
 * a step fails.
 */
#include "data/ExportImageFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace krv::oct {

QString exportImageFileName(const QString& reference)
{
    // With no separator both searches give -1, so mid(0) keeps the whole reference; a trailing one
    // leaves an empty name.
    const int separator = std::max(reference.lastIndexOf(QLatin1Char('\\')), reference.lastIndexOf(QLatin1Char('/')));
    return reference.mid(separator + 1);
}

QString resolveExportImageFile(const QString& exportFolder, const QString& reference)
{
    const QString fileName = exportImageFileName(reference);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return {};
    const QString folder = QFileInfo(exportFolder).canonicalFilePath();
    const QString file = QFileInfo(QDir(exportFolder).filePath(fileName)).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    // The closing slash keeps a folder /a/scan from matching a file in /a/scan2.
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!file.startsWith(inside))
        return {};
    return file;
}

} // namespace krv::oct
