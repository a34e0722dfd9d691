/*
 * Resamples a grey image by copying it into a QImage, letting Qt scale it, and copying the result
 * into a new one-slice image whose spacing keeps the physical width and height.
 */
#include "data/ScaledImage.h"

#include "Base/Exception.h"

#include <QImage>

#include <cstring>

namespace krv::oct {

namespace {

QImage toQImage(const krv::Image& source)
{
    QImage image(source.getColumns(), source.getRows(), QImage::Format_Grayscale8);
    const auto* pixels = static_cast<const unsigned char*>(source.getData());
    // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: 101 columns
    // occupy 104. The source is packed without padding.
    for (int row = 0; row < source.getRows(); ++row)
        std::memcpy(image.scanLine(row), pixels + row * source.getColumns(), source.getColumns());
    return image;
}

} // namespace

krv::ImagePtr scaleImageSmoothly(const krv::Image& source, const krv::Vector3<int>& dimensions)
{
    if (source.getPixelTypeId() != krv::ImageBase::UInt8)
        throw krv::InvalidArgument("Only 8-bit grey images can be scaled.");
    if (dimensions.x <= 0 || dimensions.y <= 0 || source.getColumns() <= 0 || source.getRows() <= 0)
        return {};
    // Smooth scaling may return another pixel format, so the result is brought back to one byte
    // per pixel before its rows are copied.
    const QImage scaled = toQImage(source)
                              .scaled(dimensions.x, dimensions.y, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_Grayscale8);
    if (scaled.isNull())
        return {};
    const krv::Vector3<double>& spacing = source.getSpacing();
    // 1000 columns at 0.01 scaled to 500 get 0.02, an extent of 10 both times.
    const krv::Vector3<double> newSpacing(source.getColumns() * spacing.x / dimensions.x,
                                          source.getRows() * spacing.y / dimensions.y, spacing.z);
    krv::ImagePtr result = krv::Image::create(krv::ImageBase::UInt8,
                                              krv::Vector3<int>(scaled.width(), scaled.height(), 1), newSpacing);
    auto* pixels = static_cast<unsigned char*>(result->getData());
    for (int row = 0; row < scaled.height(); ++row)
        std::memcpy(pixels + row * scaled.width(), scaled.constScanLine(row), scaled.width());
    return result;
}

} // namespace krv::oct
