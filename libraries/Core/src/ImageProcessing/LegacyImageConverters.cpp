// The bridges between legacy images and the image library's images, members
// of krv::ImageConverters.
#include "ImageLib/ImageConverters.h"

#include "Base/Exception.h"
#include "ImageProcessing/CaImage.h"

#include <cstring>

namespace krv {

namespace {

// Ties a pixel type and an image type to one id. makeCaImage searches its table by the id,
// makeImage searches the other by the pair of types.
struct LegacyType
{
    CaPixelTraits::PixelDataType pixelType;
    CaImage::ImageType imageType;
    ImageBase::PixelTypeId id;
};

// Both directions copy the bytes unchanged, so each pair stores its pixels alike.
const LegacyType toLegacy[] = {
    {CaPixelTraits::PIXEL_UCHAR, CaImage::SCALAR, ImageBase::UInt8},
    {CaPixelTraits::PIXEL_FLOAT, CaImage::SCALAR, ImageBase::Float},
    {CaPixelTraits::PIXEL_DOUBLE, CaImage::SCALAR, ImageBase::Double},
    {CaPixelTraits::PIXEL_UCHAR, CaImage::RGB, ImageBase::RGB24},
    {CaPixelTraits::PIXEL_UCHAR, CaImage::RGBA, ImageBase::RGBA32},
    {CaPixelTraits::PIXEL_USHORT, CaImage::SCALAR, ImageBase::UInt16},
};

// Has a row for signed shorts, which toLegacy lacks. Each pair of types occurs once, so the
// search, which runs on to the end, finds at most one row.
const LegacyType fromLegacy[] = {
    {CaPixelTraits::PIXEL_UCHAR, CaImage::SCALAR, ImageBase::UInt8},
    {CaPixelTraits::PIXEL_SHORT, CaImage::SCALAR, ImageBase::Int16},
    {CaPixelTraits::PIXEL_USHORT, CaImage::SCALAR, ImageBase::UInt16},
    {CaPixelTraits::PIXEL_FLOAT, CaImage::SCALAR, ImageBase::Float},
    {CaPixelTraits::PIXEL_DOUBLE, CaImage::SCALAR, ImageBase::Double},
    {CaPixelTraits::PIXEL_UCHAR, CaImage::RGB, ImageBase::RGB24},
    {CaPixelTraits::PIXEL_UCHAR, CaImage::RGBA, ImageBase::RGBA32},
};

} // namespace

// Returns a new image with its own copy of the pixels, owned by the caller. A null image, a pixel
// type without a row in toLegacy and a target too small for the pixels are each reported by an
// exception, while makeImage answers such cases with null.
std::unique_ptr<CaImage> ImageConverters::makeCaImage(ImagePtr image)
{
    if (!image)
        throw InvalidArgument("krv::ImageConverters::makeCaImage: Image pointer is null.");
    const Vector3<int>& d = image->getDimensions();
    const Vector3<double>& s = image->getSpacing();
    const LegacyType* row = nullptr;
    for (const LegacyType& candidate : toLegacy)
        if (candidate.id == image->getPixelTypeId())
            row = &candidate;
    if (!row)
        throw RuntimeException("Unsupported Conversion from krvImage to CaImage!");
    std::unique_ptr<CaImage> result
        = CaImage::create(row->pixelType, row->imageType, TVector3d<int>(d.x, d.y, d.z),
                          TVector3d<double>(s.x, s.y, s.z));
    const int bytes = image->getSizeInBytes();
    void* target = result->getData();
    // The target may be larger than the source but not smaller, or the copy would run past its
    // end. An image without bytes skips both the test and the copy.
    if (bytes > 0 && (!target || result->getDataSize() < bytes))
        throw RuntimeException("krv::ImageConverters::makeCaImage: the legacy image could not "
                               "hold the pixels.");
    if (bytes > 0)
        std::memcpy(target, image->getData(), std::size_t(bytes));
    // Creation takes only the size and the spacing, so the position in space has to be set
    // separately.
    result->setOrigin(image->getOrigin());
    result->setOrientation(image->getOrientation());
    return result;
}

// Copies the pixels, so the result does not depend on the given image afterwards and the caller
// keeps that image. Callers must test the result for null.
ImagePtr ImageConverters::makeImage(CaImage* image)
{
    if (!image)
        return nullptr;
    const TVector3d<int> d = image->getDimensions();
    const TVector3d<double> s = image->getSpacing();
    const CaImage::ImageType imageType = image->getImageType();
    const CaPixelTraits::PixelDataType pixelType = image->getPixelDataType();
    const LegacyType* row = nullptr;
    for (const LegacyType& candidate : fromLegacy)
        if (candidate.imageType == imageType && candidate.pixelType == pixelType)
            row = &candidate;
    if (!row)
        return nullptr;
    ImagePtr result
        = Image::create(row->id, Vector3<int>(d.x, d.y, d.z), Vector3<double>(s.x, s.y, s.z));
    // The new image sets the number of bytes to copy, so the source must hold at least that many;
    // surplus bytes are left behind.
    const int bytes = result->getSizeInBytes();
    const void* source = image->getData();
    if (bytes > 0 && (!source || image->getDataSize() < bytes))
        return nullptr;
    if (bytes > 0)
        std::memcpy(result->getData(), source, std::size_t(bytes));
    result->setOrigin(image->getOrigin());
    result->setOrientation(image->getOrientation());
    return result;
}

} // namespace krv
