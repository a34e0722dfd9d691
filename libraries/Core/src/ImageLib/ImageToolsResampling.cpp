/*
 * Builds new images by mirroring, turning, mixing or scaling, and leaves the source pixels as they
 * were. The flips and the half turn move whole pixels through a typed loop picked by the pixel
 * type switch, while the checkerboard copies raw bytes by pixel size. Resizing takes a detour
 * through QImage and afterwards restores spacing and pixel type. Each operation checks its input
 * images before it touches their data.
 */
#include "ImageLib/ImageTools.h"

#include "ImageLib/ImageConverters.h"
#include "ImageLib/ImageT.h"
#include "ImageLib/ImageToolsChecks.h"
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include <QImage>

#include <cstring>
#include <string>

namespace krv {

namespace {

// Each slice is mirrored on its own, so volumes keep their slice order.
template <typename T>
void mirrorRows(const T* source, T* result, const Vector3<int>& d)
{
    for (int z = 0; z < d.z; ++z)
        for (int y = 0; y < d.y; ++y) {
            // Index of the row's first pixel, widened before multiplying: with 4 x 3 slices, row 2
            // of slice 1 starts at (3 + 2) * 4 = 20, and its first pixel is read from 23.
            const std::size_t row = (std::size_t(z) * d.y + y) * d.x;
            for (int x = 0; x < d.x; ++x)
                result[row + x] = source[row + (d.x - 1 - x)];
        }
}

template <typename T>
void mirrorColumns(const T* source, T* result, const Vector3<int>& d)
{
    // Offsets stay within one slice: with 4 x 3 slices, the pixel at x 2, y 0 of slice 1 goes to
    // 14 and comes from 12 + 2 * 4 + 2 = 22.
    const std::size_t plane = std::size_t(d.x) * d.y;
    for (int z = 0; z < d.z; ++z)
        for (int x = 0; x < d.x; ++x)
            for (int y = 0; y < d.y; ++y)
                result[z * plane + std::size_t(y) * d.x + x] =
                    source[z * plane + std::size_t(d.y - 1 - y) * d.x + x];
}

// Reversing the buffer flips the order of the rows and the order within them at once, which is a
// half turn of a slice. It runs across slice borders, so a volume's slices come out in reverse
// order too. Source and result must be different buffers, since nothing is swapped.
template <typename T>
void reverse(const T* source, T* result, int n)
{
    for (int p = 0; p < n; ++p)
        result[n - 1 - p] = source[p];
}

template <typename T>
const T* pixelsOf(const ImageT<T>& image)
{
    return static_cast<const T*>(image.getData());
}

// T cannot be deduced from an untyped image and is not checked here: the caller must name the type
// that the pixels really have.
template <typename T>
T* pixelsOf(Image& image)
{
    return static_cast<T*>(image.getData());
}

} // namespace

ImagePtr ImageTools::flipHorizontally(ImagePtr source)
{
    detail::requireImage(source, "krv::ImageTools::flipHorizontally");
    ImagePtr result = Image::create(source, false);
    KRV_IMAGE_SWITCH(source, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        mirrorRows(pixelsOf(typed), pixelsOf<T>(*result), source->getDimensions());
    });
    return result;
}

ImagePtr ImageTools::flipVertically(ImagePtr source)
{
    detail::requireImage(source, "krv::ImageTools::flipVertically");
    ImagePtr result = Image::create(source, false);
    KRV_IMAGE_SWITCH(source, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        mirrorColumns(pixelsOf(typed), pixelsOf<T>(*result), source->getDimensions());
    });
    return result;
}

ImagePtr ImageTools::rotate180Degrees(ImagePtr source)
{
    detail::requireImage(source, "krv::ImageTools::rotate180Degrees");
    ImagePtr result = Image::create(source, false);
    KRV_IMAGE_SWITCH(source, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        reverse(pixelsOf(typed), pixelsOf<T>(*result), source->getNumberOfPixels());
    });
    return result;
}

ImagePtr ImageTools::combineCheckerboard(ConstImagePtr first, ConstImagePtr second,
                                         int tilesAcross, int tilesDown)
{
    const char* const operation = "krv::ImageTools::combineCheckerboard";
    detail::requireImage(first, operation);
    detail::requireImage(second, operation);
    detail::requireMatchingOperand(*first, *second, operation);
    const int width = first->getWidth();
    const int height = first->getHeight();
    // A tile must be at least one pixel wide and high.
    if (tilesAcross < 1 || tilesAcross > width || tilesDown < 1 || tilesDown > height)
        throw InvalidArgument(std::string(operation) + ": " + std::to_string(tilesAcross) + " x "
                              + std::to_string(tilesDown) + " tiles do not fit an image of "
                              + std::to_string(width) + " x " + std::to_string(height)
                              + " pixels.");

    // Starting from a copy of the first image, the loop has to write only the tiles that come from
    // the second.
    ImagePtr result = first->copy();
    // The range check above keeps both quotients at 1 or more, so the loop never divides by zero.
    // A remainder starts a further, narrower tile: 10 columns in 3 tiles give a width of 3, and
    // column 9 falls into tile 3.
    const int tileWidth = width / tilesAcross;
    const int tileHeight = height / tilesDown;
    const std::size_t pixelSize = std::size_t(getPixelSizeInBytes(second->getPixelTypeId()));
    const int pixels = result->getNumberOfPixels();
    auto* target = static_cast<unsigned char*>(result->getData());
    const auto* from = static_cast<const unsigned char*>(second->getData());
    for (int q = 0; q < pixels; ++q) {
        // Rows count on through the slices.
        const int row = q / width;
        const int column = q % width;
        // Equal parity takes the second image, so the top left tile comes from it. Because rows
        // run on, the pattern need not restart per slice: with height 6 and tile height 4, slice 1
        // begins at row 6, inside tile row 1.
        if ((column / tileWidth) % 2 == (row / tileHeight) % 2)
            std::memcpy(target + q * pixelSize, from + q * pixelSize, pixelSize);
    }
    return result;
}

// Only x and y of the new dimensions are used; z is ignored.
ImagePtr ImageTools::resize(ImagePtr source, Vector3<int> newDimensions, InterpolationModes mode)
{
    detail::requireImage(source, "krv::ImageTools::resize");
    if (newDimensions.x < 1 || newDimensions.y < 1)
        throw InvalidArgument("krv::ImageTools::resize: the new size "
                              + std::to_string(newDimensions.x) + " x "
                              + std::to_string(newDimensions.y) + " has no pixels.");
    QImage scaled = ImageConverters::makeQImage(source);
    if (mode == FAST)
        scaled = scaled.scaled(newDimensions.x, newDimensions.y, Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
    else if (mode == SMOOTH)
        scaled = scaled.scaled(newDimensions.x, newDimensions.y, Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);

    ImagePtr resized = ImageConverters::makeImage(scaled);
    const Vector3<int>& d = source->getDimensions();
    const Vector3<double>& s = source->getSpacing();
    // Keeps the physical width and height: 100 pixels spaced 0.5 apart, scaled to 50, get a
    // spacing of 1.0.
    resized->setSpacing(Vector3<double>(d.x * s.x / newDimensions.x, d.y * s.y / newDimensions.y, s.z));
    // The way through QImage can change the pixel type, so the source's type is restored when it
    // differs.
    if (resized->getPixelTypeId() != source->getPixelTypeId())
        return ImageConverters::makeImage(resized, source->getPixelTypeId());
    return resized;
}

ImagePtr ImageTools::resize(ImagePtr source, double factor, InterpolationModes mode)
{
    detail::requireImage(source, "krv::ImageTools::resize");
    const Vector3<int>& d = source->getDimensions();
    const double width = d.x * factor;
    const double height = d.y * factor;
    // Converting a value beyond the int range (or not a number) is undefined.
    if (!(width >= 0.0 && width < 2147483648.0 && height >= 0.0 && height < 2147483648.0))
        throw InvalidArgument("krv::ImageTools::resize: the factor " + std::to_string(factor)
                              + " gives no valid image size.");
    // Sizes are truncated: 5 pixels by 0.5 give 2. A size below one pixel becomes 0, passes the
    // check above and is rejected by the overload called here.
    return resize(source, Vector3<int>(int(width), int(height), 1), mode);
}

} // namespace krv
