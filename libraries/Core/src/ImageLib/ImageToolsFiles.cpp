#include "ImageLib/ImageTools.h"

#include "IO/AtomicFile.h"
#include "ImageLib/ImageConverters.h"

#include "Base/Exception.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <limits>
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

// Formats whose reader decodes one image of the size that its header
// declares. Any other format may decode more than it declares, or declares
// nothing: a file of it has no size that can be judged before decoding.
bool declaresWhatItDecodes(const QByteArray& format)
{
    static const QByteArray formats[] = {"bmp", "gif",  "jpeg", "jpg",  "pbm",  "pgm", "png",
                                         "ppm", "tga",  "tif",  "tiff", "wbmp", "webp", "xbm", "xpm"};
    return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint32 littleEndian32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The size of the image that the reader decodes from an icon file (ICO or
// CUR): the first entry of its directory. The directory declares at most 256
// pixels a side, which the reader holds a bitmap entry to, but an entry that
// is a PNG file is decoded as that file, at whatever size the PNG's own
// header declares. Read from the file without moving its position, which
// the reader relies on.
QSize iconImageSize(QIODevice& file, const QSize& directorySize)
{
    constexpr int directoryEnd = 6 + 16; // the directory's header and its first entry
    constexpr int offsetAt = 18;         // of the first entry's image data
    constexpr int pngHeaderEnd = 24;     // signature, chunk length and type, width, height
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    const qint64 position = file.pos();
    QByteArray entry;
    if (file.seek(0))
        entry = file.read(directoryEnd);
    QByteArray image;
    if (entry.size() == directoryEnd && file.seek(littleEndian32(entry, offsetAt)))
        image = file.read(pngHeaderEnd);
    file.seek(position);
    if (entry.size() != directoryEnd)
        return QSize();
    if (!image.startsWith(pngSignature))
        return directorySize;
    // The header chunk comes first in every PNG file that can be decoded.
    if (image.size() != pngHeaderEnd || image.mid(12, 4) != "IHDR")
        return QSize();
    const auto side = [](quint32 pixels) {
        return int(std::min<quint32>(pixels, std::numeric_limits<int>::max()));
    };
    return QSize(side(bigEndian32(image, 16)), side(bigEndian32(image, 20)));
}

// The size of the image that reading from reader decodes, judged without
// decoding it; invalid when that cannot be told beforehand.
QSize decodedSize(QImageReader& reader)
{
    // Asked before anything is read: the reader names the format only while
    // it stands at the start of the file.
    const QByteArray format = reader.format();
    if (format == "ico" || format == "cur")
        return reader.device() ? iconImageSize(*reader.device(), reader.size()) : QSize();
    return declaresWhatItDecodes(format) ? reader.size() : QSize();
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
    // Judged only for a limited load: an unlimited one reads every format.
    if (largest.isValid() && !fits(decodedSize(reader)))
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
    QImageReader reader(fileName);
    return decodedSize(reader);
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
