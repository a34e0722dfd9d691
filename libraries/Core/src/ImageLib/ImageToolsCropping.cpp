/*
 * Cuts images apart and joins them by copying pixel runs between buffers laid out with x fastest,
 * then y, then z. crop is the core for windows: it fills a new image with background, copies the
 * overlap over it and shifts the origin; slice calls it once per z. stackImages, splitHorizontally
 * and combineHorizontally copy directly into images they create. Offsets into the buffers are
 * computed in 64 bits, since pixel counts multiply three int extents.
 */
#include "ImageLib/ImageTools.h"

#include "ImageLib/ImageT.h"
#include "ImageLib/ImageToolsChecks.h"
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include "Matrix3x3.h"
#include "Vector3d.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace krv {

namespace {

// Selects the types whose background needs more than zeros, as an alpha of 0 would make it
// transparent.
template <typename T>
constexpr bool hasAlpha = std::is_same_v<T, types::RGBA32> || std::is_same_v<T, types::BGRA32>
                          || std::is_same_v<T, types::ARGB32>;

// Sets every pixel to the background of its type: zero, with opaque alpha.
// New colour and packed images already hold zero channels, and the bits
// that carry no channel are left alone.
template <typename T>
void fillBackground(Image& image)
{
    T* pixels = static_cast<T*>(image.getData());
    const int n = image.getNumberOfPixels();
    // Runs over the whole image, so it has to happen before real pixels are copied in.
    if constexpr (std::is_arithmetic_v<T>) {
        std::fill(pixels, pixels + n, T(0));
    } else if constexpr (hasAlpha<T>) {
        for (int p = 0; p < n; ++p)
            pixels[p].a = 255;
    }
}

// Byte offset of voxel (x, y, z).
std::int64_t offsetOf(const Image& image, std::int64_t x, std::int64_t y, std::int64_t z, int pixelSize)
{
    // d.y and d.x are ints but are widened by the 64-bit coordinates. In a 10 x 5 image with
    // 2-byte pixels, voxel (3, 2, 1) lies at ((1 * 5 + 2) * 10 + 3) * 2 = 146.
    const Vector3<int>& d = image.getDimensions();
    return ((z * d.y + y) * d.x + x) * pixelSize;
}

const unsigned char* bytesOf(const Image& image)
{
    return static_cast<const unsigned char*>(image.getData());
}

unsigned char* bytesOf(Image& image)
{
    return static_cast<unsigned char*>(image.getData());
}

} // namespace

// Returns a window of exactly the requested size. start may be negative and the window may reach
// past the source; whatever lies outside shows the background.
ImagePtr ImageTools::crop(ConstImagePtr source, Vector3<int> start, Vector3<int> size)
{
    detail::requireImage(source, "krv::ImageTools::crop");
    // A packed buffer holds one group per 2 to 8 pixels; rows counted in
    // pixels would run past it.
    if (isCompressedPixelType(source->getPixelTypeId()))
        throw InvalidArgument("krv::ImageTools::crop: packed YUV images cannot be cropped; convert "
                              "them first ("
                              + detail::describeImage(*source) + ").");

    ImagePtr result = Image::create(source->getPixelTypeId(), size, source->getSpacing());
    KRV_PIXEL_SWITCH(result->getPixelTypeId(), [&](auto tag) {
        fillBackground<typename decltype(tag)::type>(*result);
    });

    const Vector3<int>& d = source->getDimensions();
    // Widened to 64 bits so that start + size cannot overflow for values near the int limits.
    const std::int64_t begin[3] = {start.x, start.y, start.z};
    const std::int64_t length[3] = {size.x, size.y, size.z};
    const std::int64_t extent[3] = {d.x, d.y, d.z};
    std::int64_t lo[3];
    std::int64_t hi[3];
    bool overlaps = true;
    // Clips the window to the source on each axis. With start -2, size 5 and extent 10, lo is 0
    // and hi is min(3, 10) = 3, so three voxels are copied. A window wholly outside gives hi <= lo
    // on some axis.
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = std::max<std::int64_t>(begin[axis], 0);
        hi[axis] = std::min(begin[axis] + length[axis], extent[axis]);
        overlaps = overlaps && hi[axis] > lo[axis];
    }
    // Without this test a negative hi - lo would turn into a huge unsigned byte count.
    if (overlaps) {
        const int pixelSize = getPixelSizeInBytes(source->getPixelTypeId());
        const std::size_t rowBytes = std::size_t(hi[0] - lo[0]) * pixelSize;
        // The coordinates run in the source; subtracting begin gives the target. With start -2,
        // source x = 0 lands in column 2 of the result. A row is contiguous in both images, so one
        // memcpy per row suffices.
        for (std::int64_t z = lo[2]; z < hi[2]; ++z)
            for (std::int64_t y = lo[1]; y < hi[1]; ++y)
                std::memcpy(bytesOf(*result)
                                + offsetOf(*result, lo[0] - begin[0], y - begin[1], z - begin[2], pixelSize),
                            bytesOf(*source) + offsetOf(*source, lo[0], y, z, pixelSize), rowBytes);
    }

    // The first voxel of the result was voxel start of the source, so the origin moves by that
    // many voxels times the spacing, turned by the orientation. Starting at x = 4 with spacing 0.5
    // moves it 2.0 along the image's own x axis; a negative start moves it backwards.
    const Vector3<double>& s = source->getSpacing();
    result->setOrientation(source->getOrientation());
    result->setOrigin(source->getOrigin()
                      + source->getOrientation()
                            * Vector3d(start.x * s.x, start.y * s.y, start.z * s.z));
    return result;
}

// Each slice is a new image with its own pixels and an origin moved along z. A depth of 0 gives an
// empty list, and packed types are refused by crop.
QList<ConstImagePtr> ImageTools::slice(ImagePtr source)
{
    detail::requireImage(source, "krv::ImageTools::slice");
    const Vector3<int>& d = source->getDimensions();
    QList<ConstImagePtr> slices;
    for (int k = 0; k < d.z; ++k)
        slices.append(crop(source, Vector3<int>(0, 0, k), Vector3<int>(d.x, d.y, 1)));
    return slices;
}

ImagePtr ImageTools::stackImages(const std::vector<ImagePtr>& images)
{
    const char* const operation = "krv::ImageTools::stackImages";
    if (images.empty())
        throw InvalidArgument(std::string(operation) + ": there are no images to stack.");
    // All pointers are checked before first is used, and before any image is compared.
    for (const ImagePtr& image : images)
        detail::requireImage(image, operation);
    const Image& first = *images.front();
    const std::int64_t planePixels = std::int64_t(first.getWidth()) * first.getHeight();
    // The loop includes the first image, which enforces a single slice there too: a 4 x 4 x 2
    // image has 32 pixels against a plane of 16 and is refused.
    for (const ImagePtr& image : images)
        if (image->getPixelTypeId() != first.getPixelTypeId() || image->getNumberOfPixels() != planePixels)
            throw InvalidArgument(std::string(operation) + ": every image must be one slice like the "
                                  "first (" + detail::describeImage(first) + "), not "
                                  + detail::describeImage(*image) + ".");
    // The number of images becomes the depth, which is an int.
    if (images.size() > std::size_t(std::numeric_limits<int>::max()))
        throw InvalidArgument(std::string(operation) + ": too many images.");

    ImagePtr result = Image::create(first.getPixelTypeId(),
                                    Vector3<int>(first.getWidth(), first.getHeight(), int(images.size())));
    // The copy is bytewise and ignores both lambda arguments; the switch serves only to restrict
    // stacking to the mono types.
    KRV_MONO_IMAGE_SWITCH(images.front(), [&](auto, const auto&) {
        unsigned char* target = bytesOf(*result);
        for (const ImagePtr& image : images) {
            const std::size_t bytes = std::size_t(image->getSizeInBytes());
            if (bytes > 0)
                std::memcpy(target, image->getData(), bytes);
            // Slices follow each other without gaps in the target, so the next one starts where
            // this one ended.
            target += bytes;
        }
    });
    return result;
}

// Replaces whatever left and right pointed to. source is held by value, so the pixels stay alive
// even if the caller passes the same pointer variable as source and as an output.
void ImageTools::splitHorizontally(ImagePtr source, ImagePtr& left, ImagePtr& right)
{
    detail::requireImage(source, "krv::ImageTools::splitHorizontally");
    const Vector3<int>& d = source->getDimensions();
    // Rounds down, so both halves have equal width and an odd last column goes to neither: width 5
    // gives columns 0 to 1 and 2 to 3.
    const int half = d.x / 2;
    left = Image::create(source->getPixelTypeId(), Vector3<int>(half, d.y, d.z));
    right = Image::create(source->getPixelTypeId(), Vector3<int>(half, d.y, d.z));
    KRV_IMAGE_SWITCH(source, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        const T* in = static_cast<const T*>(typed.getData());
        T* l = static_cast<T*>(left->getData());
        T* r = static_cast<T*>(right->getData());
        // Rows of all slices are numbered in one run, which works because source and halves share
        // height and depth.
        for (std::int64_t row = 0; row < std::int64_t(d.y) * d.z; ++row)
            for (int x = 0; x < half; ++x) {
                l[row * half + x] = in[row * d.x + x];
                r[row * half + x] = in[row * d.x + half + x];
            }
    });
}

ImagePtr ImageTools::combineHorizontally(ConstImagePtr left, ConstImagePtr right)
{
    const char* const operation = "krv::ImageTools::combineHorizontally";
    detail::requireImage(left, operation);
    detail::requireImage(right, operation);
    if (left->getPixelTypeId() != right->getPixelTypeId())
        throw InvalidArgument(std::string(operation) + ": the images differ in pixel type ("
                              + detail::describeImage(*left) + "; " + detail::describeImage(*right) + ").");
    const Vector3<int>& l = left->getDimensions();
    const Vector3<int>& r = right->getDimensions();
    // Added in 64 bits, as the int sum could itself overflow before the comparison.
    if (std::int64_t(l.x) + r.x > std::numeric_limits<int>::max())
        throw InvalidArgument(std::string(operation) + ": the combined image would be too wide.");
    const int height = std::max(l.y, r.y);

    // The left image decides the depth and the taller one the height: 4 x 3 beside 2 x 5 gives 6 x
    // 5, where the left part of rows 3 and 4 stays 0.
    ImagePtr result = Image::create(left->getPixelTypeId(), Vector3<int>(l.x + r.x, height, l.z));
    // Clears the areas that neither image covers, since the loops below write only existing rows.
    if (result->getSizeInBytes() > 0)
        std::memset(result->getData(), 0, std::size_t(result->getSizeInBytes()));
    KRV_IMAGE_SWITCH(left, [&](auto tag, const auto& typedLeft) {
        using T = typename decltype(tag)::type;
        const T* a = static_cast<const T*>(typedLeft.getData());
        const T* b = static_cast<const T*>(right->getData());
        T* out = static_cast<T*>(result->getData());
        const std::int64_t width = std::int64_t(l.x) + r.x;
        for (int z = 0; z < l.z; ++z)
            for (int y = 0; y < height; ++y) {
                T* row = out + (std::int64_t(z) * height + y) * width;
                if (y < l.y)
                    std::copy(a + (std::int64_t(z) * l.y + y) * l.x,
                              a + (std::int64_t(z) * l.y + y + 1) * l.x, row);
                // z needs a check here but not for the left image, whose depth bounds the loop.
                // Missing slices on the right stay 0, and surplus ones are not copied.
                if (y < r.y && z < r.z)
                    std::copy(b + (std::int64_t(z) * r.y + y) * r.x,
                              b + (std::int64_t(z) * r.y + y + 1) * r.x, row + l.x);
            }
    });
    return result;
}

} // namespace krv
