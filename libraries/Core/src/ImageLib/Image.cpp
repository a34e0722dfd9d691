/*
 * Creates, copies, crops and converts images whose concrete class is chosen at run time from the
 * pixel type id. Copying, cropping and conversion obtain their result from create() and then fill
 * it, either bytewise through getData() or through typed pixel routines. Since create() sets only
 * the spacing, operations that keep the geometry must carry over origin and orientation
 * themselves.
 */
#include "ImageLib/Image.h"

#include "ImageLib/CompressedImageT.h"
#include "ImageLib/ImageT.h"
#include "ImageLib/krvPixelConversions.h"
#include "ImageLib/krvPixelTraits.h"
#include "ImageLib/krvYUVDecoders.h"

#include "Base/Exception.h"

#include "TransMatrix3d.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace krv {

// Registered when the library loads, before any thread starts, so that
// images can travel through queued connections between threads.
int Image::m_ConstImagePtrMetaTypeId = qRegisterMetaType<ConstImagePtr>("krv::ConstImagePtr");
int Image::m_ImagePtrMetaTypeId = qRegisterMetaType<ImagePtr>("krv::ImagePtr");

namespace {

constexpr std::int64_t maxImageBytes = std::numeric_limits<int>::max();

std::string describe(ImageBase::PixelTypeId type, const Vector3<int>& d)
{
    return std::to_string(d.x) + " x " + std::to_string(d.y) + " x " + std::to_string(d.z)
           + " pixels of pixel type " + std::to_string(int(type));
}

template <typename Concrete>
ImagePtr share(std::unique_ptr<Concrete> image)
{
    ImagePtr pointer(image.get());
    // Released only once the shared pointer exists, so the image is still freed if setting up the
    // reference count throws.
    image.release();
    return pointer;
}

} // namespace

Image::Image(PixelTypeId type, const Vector3<int>& dimensions) : ImageBase(type, dimensions) {}

// Unlike assignment, this keeps the source's GUID, and it copies the modification count as well.
Image::Image(const Image& other) = default;

Image::~Image() = default;

int Image::countElements(PixelTypeId type, const Vector3<int>& d, int pixelsPerElement,
                         int bytesPerElement)
{
    if (d.x < 0 || d.y < 0 || d.z < 0)
        throw RuntimeException("krv::Image::create: negative dimensions, " + describe(type, d));
    // An empty image is allowed, whatever its other dimensions are.
    if (d.x == 0 || d.y == 0 || d.z == 0)
        return 0;
    // Sizes in 64 bits: a plane of at most 2^31 - 1 pixels times a depth
    // below 2^31 cannot overflow.
    const std::int64_t plane = std::int64_t(d.x) * d.y;
    // The division drops an incomplete last group: 3 x 3 x 1 pixels at 2 per group give 4
    // elements. A plane already over the limit is replaced by limit plus one, which the next test
    // refuses.
    const std::int64_t elements =
        plane > maxImageBytes ? maxImageBytes + 1 : plane * d.z / pixelsPerElement;
    // The count is tested first so that the multiplication by bytes stays within 64 bits. For
    // example, 20000 x 20000 x 1 pixels of 8 bytes need 3200000000 bytes and are refused.
    if (elements > maxImageBytes || elements * bytesPerElement > maxImageBytes)
        throw RuntimeException("krv::Image::create: an image of " + describe(type, d)
                               + " needs more than the 2147483647 bytes an image can hold");
    return static_cast<int>(elements);
}

ImagePtr Image::create(PixelTypeId type, const Vector3<int>& dimensions)
{
    return create(type, dimensions, Vector3<double>(1.0, 1.0, 1.0));
}

ImagePtr Image::create(PixelTypeId type, const Vector3<int>& dimensions,
                       const Vector3<double>& spacing)
{
    ImagePtr image;
    if (isCompressedPixelType(type)) {
        image = KRV_COMPRESSED_IMAGE_SWITCH(type, [&](auto tag) {
            using F = typename decltype(tag)::type;
            // Uses new because the constructor is private and open only to Image, which
            // std::make_unique is not.
            return share(std::unique_ptr<CompressedImageT<F>>(new CompressedImageT<F>(dimensions)));
        });
    } else {
        image = KRV_IMAGE_SWITCH(type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            return share(std::unique_ptr<ImageT<T>>(new ImageT<T>(dimensions)));
        });
    }
    image->setSpacing(spacing);
    return image;
}

ImagePtr Image::create(ConstImagePtr image, bool deepCopy)
{
    // The pointer must not be null, as it is dereferenced either way.
    return deepCopy ? image->copy() : image->softCopy();
}

ImagePtr Image::copy() const
{
    ImagePtr result = softCopy();
    // The result has the same type and dimensions, hence the same byte count.
    std::memcpy(result->getData(), getData(), static_cast<std::size_t>(getSizeInBytes()));
    return result;
}

ImagePtr Image::softCopy() const
{
    ImagePtr result = create(getPixelTypeId(), getDimensions(), getSpacing());
    // The location carries origin and orientation together; the spacing was already passed to
    // create().
    result->setLocation(getLocation());
    return result;
}

ImagePtr Image::roi2D(const ROI2D& region) const
{
    // Packed images have no bytes per pixel to copy: the switch refuses them.
    const int p = KRV_IMAGE_SWITCH(getPixelTypeId(), [](auto tag) {
        return static_cast<int>(sizeof(typename decltype(tag)::type));
    });
    const auto extent = [](int from, int to) {
        // The 64-bit difference cannot overflow, even between the smallest and the largest int.
        const std::int64_t length = std::int64_t(to) - from;
        if (length < 0 || length > std::numeric_limits<int>::max())
            throw RuntimeException("krv::Image::roi2D: the region is inverted or too large");
        return static_cast<int>(length);
    };
    const int width = extent(region.x0, region.x1);
    const int height = extent(region.y0, region.y1);
    ImagePtr result = create(getPixelTypeId(), Vector3<int>(width, height, 1));

    // Source steps for the plane's first axis, its second axis and the slice index. In plane 1, i
    // = 5, j = 7 and slice 3 read source pixel (5, 3, 7).
    Vector3<int> u, v, w;
    switch (region.plane) {
    case 0:
        u = {1, 0, 0}, v = {0, 1, 0}, w = {0, 0, 1};
        break;
    case 1:
        u = {1, 0, 0}, v = {0, 0, 1}, w = {0, 1, 0};
        break;
    case 2:
        u = {0, 1, 0}, v = {0, 0, 1}, w = {1, 0, 0};
        break;
    default:
        break; // every target pixel then reads source pixel (0, 0, 0)
    }

    const Vector3<int>& d = getDimensions();
    const auto* source = static_cast<const unsigned char*>(getData());
    auto* target = static_cast<unsigned char*>(result->getData());
    for (int i = region.x0; i < region.x1; ++i) {
        for (int j = region.y0; j < region.y1; ++j) {
            const Vector3<int> s = u * i + v * j + w * region.slice;
            // Target positions count from the region's corner. With x0 = 2, x1 = 6 and y0 = 1,
            // pixel i = 3, j = 2 lands at element 1 * 4 + 1 = 5.
            const std::int64_t element = std::int64_t(j - region.y0) * width + (i - region.x0);
            unsigned char* out = target + element * p;
            // Each axis is checked on its own, because an x beyond the row end could still give an
            // offset inside the buffer and fetch a pixel of the next row.
            if (s.x >= 0 && s.x < d.x && s.y >= 0 && s.y < d.y && s.z >= 0 && s.z < d.z)
                std::memcpy(out, source + ((std::int64_t(s.z) * d.y + s.y) * d.x + s.x) * p, p);
            else
                std::memset(out, 0, p);
        }
    }
    return result;
}

ImagePtr Image::convertTo(PixelTypeId target) const
{
    // This is also the only way to a packed result: for any other source type the switches below
    // refuse a packed target.
    if (getPixelTypeId() == target)
        return copy();
    ImagePtr result = create(target, getDimensions(), getSpacing());
    result->setOrientation(getOrientation());
    result->setOrigin(getOrigin());
    if (isCompressedPixelType(getPixelTypeId())) {
        KRV_COMPRESSED_IMAGE_SWITCH(*this, [&](auto, const auto& source) {
            KRV_IMAGE_SWITCH(target, [&](auto targetTag) {
                using D = typename decltype(targetTag)::type;
                // The cast holds because create() built the result from the same target id that
                // selects D here.
                decodePacked(source, static_cast<ImageT<D>&>(*result));
            });
        });
    } else {
        KRV_IMAGE_SWITCH(*this, [&](auto, const auto& source) {
            KRV_IMAGE_SWITCH(target, [&](auto targetTag) {
                using D = typename decltype(targetTag)::type;
                convertPixels(source, static_cast<ImageT<D>&>(*result));
            });
        });
    }
    return result;
}

Image& Image::operator=(const Image& other)
{
    if (this == &other)
        return *this;
    // Copying this image's byte count out of a smaller buffer would read
    // past its end.
    if (other.getPixelTypeId() != getPixelTypeId() || other.getDimensions() != getDimensions())
        throw WatchdogException(
            "krv::Image::operator=: the images differ in pixel type or dimensions");
    // Reached only after the checks, so a refused assignment leaves this image unchanged. The base
    // assignment also gives it a new GUID, while m_modifiedCount stays as it was.
    ImageBase::operator=(other);
    std::memcpy(getData(), other.getData(), static_cast<std::size_t>(getSizeInBytes()));
    return *this;
}

} // namespace krv
