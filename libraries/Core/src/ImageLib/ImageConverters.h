#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Image.h"

#include <memory>

class CaImage;
class QImage;

namespace krv {

// Bridges between images and the GUI toolkit's image, and converted copies.
// Stateless; every result owns its pixels.
class KRV_CORE_EXPORT ImageConverters
{
public:
    ImageConverters() = delete;

    // A toolkit image of a single-slice image: UInt8 as indexed grey, RGB24,
    // BGR32 and BGRA32 directly, every other type through a conversion to
    // BGRA32 (RGBA32, ARGB32) or BGR32, whose failure passes on. Throws
    // krv::InvalidArgument for a null image, an image without pixels or a
    // volume of more than one slice.
    static QImage makeQImage(ConstImagePtr image);

    // An RGB24 image of an RGB888 toolkit image, an RGBA32 image of any other,
    // with default geometry. Throws krv::InvalidArgument for a null image and
    // krv::RuntimeException when the toolkit cannot convert it (memory).
    static ImagePtr makeImage(const QImage& image);

    // The image converted to the given pixel type (a deep copy for its own type).
    static ImagePtr makeImage(ConstImagePtr image, ImageBase::PixelTypeId type);

    // A legacy image with the same geometry and pixel bytes, for UInt8,
    // Float, Double, RGB24, RGBA32 and UInt16. Throws krv::RuntimeException
    // for every other pixel type, krv::InvalidArgument for a null image.
    static std::unique_ptr<CaImage> makeCaImage(ImagePtr image);
    // An image with the legacy image's geometry and pixel bytes; empty for
    // legacy images without a counterpart (see the source) and for null.
    static ImagePtr makeImage(CaImage* image);
};

} // namespace krv
