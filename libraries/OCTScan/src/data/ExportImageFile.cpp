#include "data/ExportImageFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace krv::oct {

namespace {

QString fileNameOf(const QString& reference)
{
    const int separator = std::max(reference.lastIndexOf(QLatin1Char('\\')), reference.lastIndexOf(QLatin1Char('/')));
    return reference.mid(separator + 1);
}

// The toolkit image as an image of the given pixel type, row by row.
krv::ImagePtr copyPixels(const QImage& image, krv::ImageBase::PixelTypeId type, int bytesPerPixel)
{
    krv::ImagePtr result = krv::Image::create(type, krv::Vector3<int>(image.width(), image.height(), 1));
    auto* pixels = static_cast<unsigned char*>(result->getData());
    const int lineBytes = image.width() * bytesPerPixel;
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(pixels + row * lineBytes, image.constScanLine(row), lineBytes);
    return result;
}

} // namespace

QString resolveExportImageFile(const QString& exportFolder, const QString& reference)
{
    const QString fileName = fileNameOf(reference);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return {};
    const QString folder = QFileInfo(exportFolder).canonicalFilePath();
    const QString file = QFileInfo(QDir(exportFolder).filePath(fileName)).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!file.startsWith(inside))
        return {};
    return file;
}

krv::ImagePtr loadGreyImage(const QString& path)
{
    QImageReader reader(path);
    QImage image;
    if (path.isEmpty() || !reader.read(&image) || image.isNull())
        return {};
    if (image.format() == QImage::Format_Grayscale8)
        return copyPixels(image, krv::ImageBase::UInt8, 1);
    return copyPixels(image.convertToFormat(QImage::Format_RGBA8888), krv::ImageBase::RGBA32, 4)
        ->convertTo(krv::ImageBase::UInt8);
}

} // namespace krv::oct
