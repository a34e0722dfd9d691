/*
 * Copies and compares image buffers byte by byte, converts between world positions and voxel
 * indices, and makes random colour images. The two directions of the conversion go through a pair
 * of helpers that apply the image's origin, orientation and spacing in double precision, and a
 * third helper rounds to whole indices. Image arguments are checked before they are first
 * dereferenced.
 */
#include "ImageLib/ImageTools.h"

#include "ImageLib/ImageToolsChecks.h"

#include "Base/Exception.h"

#include "Matrix3x3.h"
#include "NumericUtils.h"
#include "Vector3d.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krv {

namespace {

// Nearest integer with halves to the even neighbour, by the constant
// addition: after adding 1.5 * 2^52 the low 32 bits of the double's
// representation hold the rounded value.
int wholeIndex(double value)
{
    const double shifted = value + 6755399441055744.0;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    // The low bits are in two's complement, so -1 comes out as -1; 2.5 gives 2 and 3.5 gives 4.
    // The rounded value has to fit into int.
    return static_cast<int>(static_cast<std::uint32_t>(bits));
}

// Undoes toWorld in reverse order: shift, rotate back, then divide by the spacing. With origin 10,
// spacing 2 and no rotation along an axis, position 15 becomes index 2.5.
Vector3d continuousIndex(const Vector3<float>& position, const Image& image)
{
    const Vector3d origin = image.getOrigin();
    const Vector3d offset(double(position.x) - origin[0], double(position.y) - origin[1],
                          double(position.z) - origin[2]);
    const Vector3d q = image.getOrientation().inverse() * offset;
    const Vector3<double>& s = image.getSpacing();
    return Vector3d(q[0] / s.x, q[1] / s.y, q[2] / s.z);
}

// Without rotation, index 3 with spacing 2 and origin 10 lies at 16. Narrowing to float comes
// last, so float rounding does not build up.
Vector3<float> toWorld(double i, double j, double k, const Image& image)
{
    const Vector3<double>& s = image.getSpacing();
    const Vector3d w = image.getOrigin() + image.getOrientation() * Vector3d(i * s.x, j * s.y, k * s.z);
    return Vector3<float>(float(w[0]), float(w[1]), float(w[2]));
}

} // namespace

void ImageTools::copy(ImagePtr source, ImagePtr destination)
{
    detail::requireImage(source, "krv::ImageTools::copy");
    detail::requireImage(destination, "krv::ImageTools::copy");
    detail::requireEnoughBytes(*source, *destination, "krv::ImageTools::copy");
    // The source alone sets the count; later bytes of a larger destination stay untouched.
    const int n = source->getSizeInBytes();
    if (n > 0)
        std::memcpy(destination->getData(), source->getData(), std::size_t(n));
}

bool ImageTools::isEqual(ImagePtr a, ImagePtr b)
{
    detail::requireImage(a, "krv::ImageTools::isEqual");
    detail::requireImage(b, "krv::ImageTools::isEqual");
    detail::requireEnoughBytes(*a, *b, "krv::ImageTools::isEqual");
    const int n = a->getSizeInBytes();
    // Bytes decide, not values: 0.0 and -0.0 differ, while NaNs of the same bits are equal. An
    // image a without bytes matches.
    return n <= 0 || std::memcmp(a->getData(), b->getData(), std::size_t(n)) == 0;
}

bool ImageTools::isIndexInside(ConstImagePtr image, const Vector3<int>& index)
{
    detail::requireImage(image, "krv::ImageTools::isIndexInside");
    const Vector3<int>& d = image->getDimensions();
    return index.x >= 0 && index.x < d.x && index.y >= 0 && index.y < d.y && index.z >= 0
           && index.z < d.z;
}

bool ImageTools::isInside(ConstImagePtr image, const Vector3<float>& position)
{
    detail::requireImage(image, "krv::ImageTools::isInside");
    const Vector3d c = continuousIndex(position, *image);
    const Vector3<int>& d = image->getDimensions();
    const int dims[3] = {d.x, d.y, d.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Not a number, or infinite along an axis of spacing 0: no voxel.
        if (!std::isfinite(c[axis]) || c[axis] < 0.0)
            return false;
        // With extent 4, index 3.4 rounds to 3 and is inside, while 3.5 rounds to 4 and is
        // outside.
        if (wholeIndex(c[axis]) >= dims[axis])
            return false;
    }
    return true;
}

// The result may lie outside the image, so check it with isIndexInside before using it to address
// a voxel.
Vector3<int> ImageTools::transformToIndexedCoordinates(const Vector3<float>& position,
                                                       ConstImagePtr image)
{
    detail::requireImage(image, "krv::ImageTools::transformToIndexedCoordinates");
    const Vector3d c = continuousIndex(position, *image);
    return Vector3<int>(wholeIndex(c[0]), wholeIndex(c[1]), wholeIndex(c[2]));
}

Vector3<float> ImageTools::transformToRealCoordinates(const Vector3<float>& index,
                                                      ConstImagePtr image)
{
    detail::requireImage(image, "krv::ImageTools::transformToRealCoordinates");
    return toWorld(index.x, index.y, index.z, *image);
}

// Whole indices reach the calculation exactly as doubles, whereas the float overload holds every
// integer exactly only up to 2^24.
Vector3<float> ImageTools::transformToRealCoordinates(const Vector3<int>& index,
                                                      ConstImagePtr image)
{
    detail::requireImage(image, "krv::ImageTools::transformToRealCoordinates");
    return toWorld(index.x, index.y, index.z, *image);
}

ImagePtr ImageTools::createRandomTestImage(const Vector3<int>& dimensions,
                                           const Vector3<double>& spacing)
{
    ImagePtr image = Image::create(ImageBase::RGB24, dimensions, spacing);
    auto* bytes = static_cast<unsigned char*>(image->getData());
    const int pixels = image->getNumberOfPixels();
    // One draw per byte in buffer order, so the same seed and size repeat the image. The index is
    // widened because 3 * p can exceed int.
    for (int p = 0; p < pixels; ++p)
        for (int channel = 0; channel < 3; ++channel)
            bytes[3 * std::size_t(p) + channel] = static_cast<unsigned char>(krv::random() & 0xFF);
    return image;
}

ImagePtr ImageTools::createRandomTestImage(unsigned int width, unsigned int height,
                                           unsigned int depth)
{
    return createRandomTestImage(Vector3<int>(int(width), int(height), int(depth)),
                                 Vector3<double>(1.0, 1.0, 1.0));
}

} // namespace krv
