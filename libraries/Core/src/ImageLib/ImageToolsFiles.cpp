#include "ImageLib/ImageTools.h"

#include "ImageLib/AtomicFile.h"
#include "ImageLib/ImageConverters.h"

#include "Base/Exception.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <locale>
#include <new>
#include <sstream>
#include <string>

namespace krv {

namespace {

// The header's numbers must not depend on the user's locale (the toolkit
// sets it from the environment): spacing as C's %g prints it in the C locale.
std::string metaImageHeader(const Image& image)
{
    const Vector3<int>& d = image.getDimensions();
    const Vector3<double>& s = image.getSpacing();
    std::ostringstream header;
    header.imbue(std::locale::classic());
    header << "ObjectType = Image\n"
           << "NDims = 3\n"
           << "DimSize = " << d.x << ' ' << d.y << ' ' << d.z << '\n'
           << "ElementSpacing = " << s.x << ' ' << s.y << ' ' << s.z << '\n'
           << "ElementByteOrderMSB = False\n"
           << "ElementType = MET_UCHAR\n"
           << "ElementDataFile = LOCAL\n";
    return header.str();
}


} // namespace

ImagePtr ImageTools::loadImage(const QString& fileName)
{
    return loadImage(fileName, QSize());
}

ImagePtr ImageTools::loadImage(const QString& fileName, const QSize& largest)
{
    QImageReader reader(fileName);
    const auto fits = [&largest](const QSize& size) {
        return !largest.isValid()
               || (size.isValid() && size.width() <= largest.width() && size.height() <= largest.height());
    };
    if (!fits(reader.size()))
        return ImagePtr();
    try {
        QImage image;
        // A damaged or truncated file reads as a failure, never as an image;
        // so does one that decodes larger than its header said.
        if (!reader.read(&image) || image.isNull() || !fits(image.size()))
            return ImagePtr();
        return ImageConverters::makeImage(image);
    } catch (const std::bad_alloc&) {
        // Decoding and converting need several copies of the pixels: a file
        // that the memory cannot hold is one that cannot be read.
        return ImagePtr();
    } catch (const RuntimeException&) {
        // An image too large for the library, or a conversion that the
        // memory could not hold.
        return ImagePtr();
    }
}

QSize ImageTools::imageFileSize(const QString& fileName)
{
    return QImageReader(fileName).size();
}

bool ImageTools::storeImage(ImagePtr image, const QString& fileName)
{
    const QImage toolkitImage = ImageConverters::makeQImage(image);
    // Encoded in memory first, then written beside the target and renamed
    // over it only when complete: a failed save never leaves a damaged file
    // in place of an older one.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(fileName).suffix().toLower().toLatin1());
    if (!writer.write(toolkitImage))
        return false;
    AtomicFile file(fileName);
    return file.open() && file.write(encoded.constData(), encoded.size()) && file.commit();
}

void ImageTools::storeMetaImage(ImagePtr image, const QString& fileName)
{
    if (!image)
        throw Assertion("krv::ImageTools::storeMetaImage: Image pointer is null.");
    if (image->getPixelTypeId() != ImageBase::UInt8)
        throw Assertion("krv::ImageTools::storeMetaImage: Pixel type is not uint8.");
    const int voxels = image->getNumberOfPixels();
    if (voxels <= 0)
        throw Assertion("krv::ImageTools::storeMetaImage: No voxels in image.");

    const std::string header = metaImageHeader(*image);

    // Written to a temporary file in the target's folder and renamed over the
    // target only after every byte has reached it: an older export is either
    // replaced by a complete file or left as it was.
    AtomicFile file(fileName);
    if (!file.open())
        throw Assertion("krv::ImageTools::storeMetaImage: Could not create file.");
    const bool written = file.write(header.data(), qint64(header.size()))
                         && file.write(static_cast<const char*>(image->getData()), qint64(voxels));
    if (!written || !file.commit())
        throw IOFailure("krv::ImageTools::storeMetaImage: Could not write the file \""
                        + fileName.toStdString() + "\": " + file.errorString().toStdString());
}

} // namespace krv
