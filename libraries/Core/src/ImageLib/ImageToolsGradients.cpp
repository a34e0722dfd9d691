/*
 * Turns mono images into differences between neighbouring pixels and joins two or three such
 * images into a per-pixel root of summed squares. The three axis methods share one path: check the
 * image, create a zeroed result, then run a typed loop picked by the pixel type switch.
 * Differences are raw, divided neither by the two-pixel distance nor by the spacing. Results keep
 * the input's pixel type, so integers wrap instead of saturating.
 */
#include "ImageLib/ImageTools.h"

#include "ImageLib/ImageT.h"
#include "ImageLib/ImageToolsChecks.h"
#include "ImageLib/PixelArithmetic.h"
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace krv {

namespace {

// A new image like the input whose every pixel is 0, so that the positions
// a difference cannot reach are defined.
ImagePtr zeroedLike(const ImagePtr& image)
{
    ImagePtr result = Image::create(image, false);
    // An image without bytes may have no buffer, and memset must not get a null pointer even for
    // length 0. Zero bytes read as 0 in the integer and floating types alike.
    if (result->getSizeInBytes() > 0)
        std::memset(result->getData(), 0, std::size_t(result->getSizeInBytes()));
    return result;
}

// Out(p) = In(p + step) - In(p - step) at every voxel whose coordinate along
// the axis lies in 1 .. extent - 2.
template <typename T>
void centralDifferences(const T* in, T* out, const Vector3<int>& d, int axis)
{
    // Distance in pixels between neighbours along x, y and z: for 4 x 3 x 2 voxels 1, 4 and 12.
    // The plane size is multiplied in 64 bits so that it cannot overflow int.
    const std::int64_t stride[3] = {1, d.x, std::int64_t(d.x) * d.y};
    const std::int64_t step = stride[axis];
    for (int z = 0; z < d.z; ++z)
        for (int y = 0; y < d.y; ++y)
            for (int x = 0; x < d.x; ++x) {
                const int along[3] = {x, y, z};
                const int extent[3] = {d.x, d.y, d.z};
                // Keeps both neighbours inside the image and on the same line. An axis with fewer
                // than three positions has no such voxel, so its result stays 0 throughout.
                if (along[axis] < 1 || along[axis] > extent[axis] - 2)
                    continue;
                const std::int64_t p = x + y * stride[1] + z * stride[2];
                // A falling edge wraps in unsigned types: 10 - 20 gives 246 in UInt8.
                out[p] = detail::wrappingSubtract(in[p + step], in[p - step]);
            }
}

ImagePtr differences(ImagePtr image, int axis, const char* operation)
{
    detail::requireImage(image, operation);
    ImagePtr result = zeroedLike(image);
    KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        centralDifferences(static_cast<const T*>(typed.getData()), static_cast<T*>(result->getData()),
                           typed.getDimensions(), axis);
    });
    return result;
}

// Integers: the squares summed in 64 bits (a 32-bit sum overflows already
// for two Int16 values of -32768), the root truncated and reduced to the
// pixel's width. Float: the sum in single precision, the root in double.
template <typename T>
T magnitude(T a, T b, T c)
{
    if constexpr (std::is_integral_v<T>) {
        // A 32-bit value of -2^31 squares to 2^62; three of these exceed the signed 64-bit range
        // but fit the unsigned one.
        const auto square = [](T v) { return std::uint64_t(std::int64_t(v) * std::int64_t(v)); };
        const std::uint64_t s = square(a) + square(b) + square(c);
        // For UInt8 values 200, 200 and 0 the sum is 80000, the root 282.8 is cut to 282, and the
        // width leaves 26.
        return detail::fromDouble<T>(std::sqrt(double(s)));
    } else if constexpr (std::is_same_v<T, float>) {
        const float s = (a * a + b * b) + c * c;
        return static_cast<float>(std::sqrt(double(s)));
    } else {
        return std::sqrt((a * a + b * b) + c * c);
    }
}

ImagePtr gradientMagnitude(const ImagePtr& first, const ImagePtr& second, const ImagePtr& third)
{
    const char* const operation = "krv::ImageTools::computeGradientMagnitude";
    detail::requireImage(first, operation);
    detail::requireImage(second, operation);
    // The casts to T and the shared index in the loop below hold only if the operands match the
    // first image.
    detail::requireMatchingOperand(*first, *second, operation);
    if (third) {
        detail::requireMatchingOperand(*first, *third, operation);
    }
    ImagePtr result = Image::create(first, false);
    KRV_MONO_IMAGE_SWITCH(first, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        const T* a = static_cast<const T*>(typed.getData());
        const T* b = static_cast<const T*>(second->getData());
        const T* c = third ? static_cast<const T*>(third->getData()) : nullptr;
        T* out = static_cast<T*>(result->getData());
        const int n = typed.getNumberOfPixels();
        for (int i = 0; i < n; ++i)
            out[i] = magnitude(a[i], b[i], c ? c[i] : T(0));
    });
    return result;
}

} // namespace

ImagePtr ImageTools::computeColumnGradients(ImagePtr image)
{
    return differences(image, 0, "krv::ImageTools::computeColumnGradients");
}

ImagePtr ImageTools::computeRowGradients(ImagePtr image)
{
    return differences(image, 1, "krv::ImageTools::computeRowGradients");
}

ImagePtr ImageTools::computeDepthGradients(ImagePtr image)
{
    return differences(image, 2, "krv::ImageTools::computeDepthGradients");
}

ImagePtr ImageTools::computeGradientMagnitude(ImagePtr first, ImagePtr second, ImagePtr third)
{
    // The shared helper takes a null third image as the two-image form, so this overload checks it
    // before passing it on.
    detail::requireImage(third, "krv::ImageTools::computeGradientMagnitude");
    return gradientMagnitude(first, second, third);
}

ImagePtr ImageTools::computeGradientMagnitude(ImagePtr first, ImagePtr second)
{
    return gradientMagnitude(first, second, ImagePtr());
}

} // namespace krv
