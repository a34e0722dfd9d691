#include "ImageLib/ImageConverters.h"

#include "Base/Exception.h"

#include <QImage>

#include <cstring>
#include <string>

namespace krv {

namespace {

// Toolkit scan lines are padded to 4 bytes, image rows are not: both
// directions copy row by row.
QImage copyRowsInto(const Image& image, QImage::Format format)
{
    QImage result(image.getWidth(), image.getHeight(), format);
    if (result.isNull())
        throw RuntimeException("krv::ImageConverters::makeQImage: the toolkit could not make a "
                               + std::to_string(image.getWidth()) + " x "
                               + std::to_string(image.getHeight()) + " image");
    const int lineSize = image.getLineSizeInBytes();
    const auto* source = static_cast<const unsigned char*>(image.getData());
    for (int row = 0; row < image.getHeight(); ++row)
        std::memcpy(result.scanLine(row), source + std::size_t(row) * lineSize, lineSize);
    return result;
}

// A 32-bit RGB picture of the toolkit must read 0xff in its fourth byte; the
// image's BGR32 pixels leave that byte as memory or a conversion held it, and
// scaling or drawing would take it for transparency.
QImage makeOpaqueRGB32(const Image& image)
{
    QImage result = copyRowsInto(image, QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return result;
}

QImage makeIndexedGrey(const Image& image)
{
    QImage result = copyRowsInto(image, QImage::Format_Indexed8);
    QVector<QRgb> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = qRgba(i, i, i, 255);
    result.setColorTable(palette);
    return result;
}

ImagePtr fromARGB32(const QImage& image)
{
    ImagePtr result = Image::create(ImageBase::RGBA32, Vector3<int>(image.width(), image.height(), 1));
    const int lineSize = result->getLineSizeInBytes();
    auto* target = static_cast<unsigned char*>(result->getData());
    for (int y = 0; y < image.height(); ++y) {
        const unsigned char* line = image.constScanLine(y);
        unsigned char* row = target + std::size_t(y) * lineSize;
        for (int x = 0; x < image.width(); ++x) {
            const unsigned char* in = line + 4 * x;
            unsigned char* out = row + 4 * x;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return result;
}

ImagePtr fromRGB888(const QImage& image)
{
    ImagePtr result = Image::create(ImageBase::RGB24, Vector3<int>(image.width(), image.height(), 1));
    const int lineSize = result->getLineSizeInBytes();
    auto* target = static_cast<unsigned char*>(result->getData());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(target + std::size_t(y) * lineSize, image.constScanLine(y), lineSize);
    return result;
}

} // namespace

QImage ImageConverters::makeQImage(ConstImagePtr image)
{
    if (!image)
        throw InvalidArgument("krv::ImageConverters::makeQImage: Image pointer is null.");
    // A scan line holds one row; a volume's rows of all slices would not fit.
    if (image->getDimensions().z != 1)
        throw InvalidArgument("krv::ImageConverters::makeQImage: only images of one slice can be "
                              "shown, this one has "
                              + std::to_string(image->getDimensions().z));
    if (image->getRows() < 1 || image->getColumns() < 1)
        throw InvalidArgument("krv::ImageConverters::makeQImage: the image has no pixels.");

    switch (image->getPixelTypeId()) {
    case ImageBase::UInt8:
        return makeIndexedGrey(*image);
    case ImageBase::RGB24:
        return copyRowsInto(*image, QImage::Format_RGB888);
    case ImageBase::BGR32:
        return makeOpaqueRGB32(*image);
    case ImageBase::BGRA32:
        return copyRowsInto(*image, QImage::Format_ARGB32);
    case ImageBase::RGBA32:
    case ImageBase::ARGB32:
        return makeQImage(makeImage(image, ImageBase::BGRA32));
    default:
        return makeQImage(makeImage(image, ImageBase::BGR32));
    }
}

ImagePtr ImageConverters::makeImage(const QImage& image)
{
    if (image.isNull())
        throw InvalidArgument("krv::ImageConverters::makeImage: the toolkit image is null.");
    if (image.format() == QImage::Format_ARGB32)
        return fromARGB32(image);
    if (image.format() == QImage::Format_RGB888)
        return fromRGB888(image);
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    // The toolkit reports a conversion that the memory could not hold with
    // a null image, which would pass on as an image without pixels.
    if (converted.isNull())
        throw RuntimeException("krv::ImageConverters::makeImage: the toolkit could not convert a "
                               + std::to_string(image.width()) + " x " + std::to_string(image.height())
                               + " image to 32 bits per pixel");
    return fromARGB32(converted);
}

ImagePtr ImageConverters::makeImage(ConstImagePtr image, ImageBase::PixelTypeId type)
{
    return image->convertTo(type);
}

} // namespace krv
