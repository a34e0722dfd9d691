/*
 * Does value-by-value arithmetic on mono images: extremes, linear rescaling, absolute value, sum
 * and product. The public methods check their pointers first, then a type switch hands a lambda
 * the pixel type, and the helpers walk the raw buffers as flat arrays of that type. Rescaling
 * takes two passes, because the extremes must be known before the first value is mapped. In-place
 * and result-creating variants share the same helpers, which works because output i depends on no
 * pixel other than those at index i.
 */
#include "ImageLib/ImageTools.h"

#include "ImageLib/ImageT.h"
#include "ImageLib/ImageToolsChecks.h"
#include "ImageLib/PixelArithmetic.h"
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace krv {

namespace {

// The cast is unchecked, so T must be the type the buffer really holds; callers take it from the
// type switch.
template <typename T>
T* valuesOf(Image& image)
{
    return static_cast<T*>(image.getData());
}

template <typename T>
const T* valuesOf(const Image& image)
{
    return static_cast<const T*>(image.getData());
}

// In the pixel type; the most negative integer has no positive counterpart
// and stays as it is.
template <typename T>
T absolute(T value)
{
    if constexpr (std::is_unsigned_v<T>)
        return value;
    else if constexpr (std::is_integral_v<T>)
        return value < 0 ? detail::wrappingSubtract(T(0), value) : value;
    else
        return std::fabs(value);
}

// (v - min) * factor + low for every value; a constant image has no
// factor and maps to low.
template <typename T>
void mapToRange(const T* in, T* out, int n, double min, double max, double low, double high)
{
    // Tested before the factor is formed, since max - min would be a zero divisor.
    if (max == min) {
        const T lowValue = detail::fromDouble<T>(low);
        for (int i = 0; i < n; ++i)
            out[i] = lowValue;
        return;
    }
    // Mapping 10..30 to 0..100 gives the factor 100 / 20 = 5, so 20 becomes (20 - 10) * 5 + 0 =
    // 50.
    const double factor = (high - low) / (max - min);
    for (int i = 0; i < n; ++i)
        out[i] = detail::fromDouble<T>((double(in[i]) - min) * factor + low);
}

// min and max must be the extremes of input, or values can land outside low..high. output needs
// input's pixel type and at least as many pixels; it may be input itself, as each value is read
// before its slot is written.
void scaleInto(const ImagePtr& input, Image& output, double min, double max, double low, double high)
{
    KRV_MONO_IMAGE_SWITCH(input, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        mapToRange(valuesOf<T>(typed), valuesOf<T>(output), typed.getNumberOfPixels(), min, max, low,
                   high);
    });
}

// The null checks come first because the comparison dereferences both pointers.
void requireOperands(const ImagePtr& first, const ImagePtr& second, const char* operation)
{
    detail::requireImage(first, operation);
    detail::requireImage(second, operation);
    detail::requireMatchingOperand(*first, *second, operation);
}

// result[i] = combine(first[i], second[i]) in the first image's value type;
// result may be the first image itself.
template <typename Combine>
void combinePixels(const ImagePtr& first, const ImagePtr& second, Image& result, Combine combine)
{
    KRV_MONO_IMAGE_SWITCH(first, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        const T* a = valuesOf<T>(typed);
        // Reading second as T relies on requireOperands having matched the pixel types; a larger
        // second image is read only up to n.
        const T* b = valuesOf<T>(*second);
        T* out = valuesOf<T>(result);
        const int n = typed.getNumberOfPixels();
        for (int i = 0; i < n; ++i)
            out[i] = combine(a[i], b[i]);
    });
}

// The call operator is a template, so combinePixels can take one object and apply it in whichever
// pixel type its switch selects.
struct Add
{
    template <typename T>
    T operator()(T a, T b) const { return detail::wrappingAdd(a, b); }
};

struct Multiply
{
    template <typename T>
    T operator()(T a, T b) const { return detail::wrappingMultiply(a, b); }
};

} // namespace

// Reports the extremes as double whatever the pixel type; an image without pixels yields 0 and 0.
void ImageTools::getMinMax(ConstImagePtr image, double* min, double* max)
{
    detail::requireImage(image, "krv::ImageTools::getMinMax");
    if (!min || !max)
        throw InvalidArgument("krv::ImageTools::getMinMax: the result pointers must not be null.");
    KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        const T* v = valuesOf<T>(typed);
        const int n = typed.getNumberOfPixels();
        if (n <= 0) {
            *min = 0.0;
            *max = 0.0;
            return;
        }
        double lowest = double(v[0]);
        double highest = lowest;
        for (int i = 1; i < n; ++i) {
            const double value = double(v[i]);
            // lowest never exceeds highest, so a value below lowest cannot also raise highest and
            // one branch per value is enough.
            if (lowest > value)
                lowest = value;
            else if (value > highest)
                highest = value;
        }
        *min = lowest;
        *max = highest;
    });
}

ImagePtr ImageTools::scaleToRange(ImagePtr image, double low, double high)
{
    detail::requireImage(image, "krv::ImageTools::scaleToRange");
    // The extremes first: an unsupported type fails before anything is made.
    double min = 0.0;
    double max = 0.0;
    getMinMax(image, &min, &max);
    ImagePtr result = Image::create(image, false);
    // Writes every value of result, so nothing depends on what create left in the buffer.
    scaleInto(image, *result, min, max, low, high);
    return result;
}

// Both extremes are fixed before the first write; finding them while mapping would mix old and new
// values.
void ImageTools::scaleToRangeInPlace(ImagePtr image, double low, double high)
{
    detail::requireImage(image, "krv::ImageTools::scaleToRangeInPlace");
    double min = 0.0;
    double max = 0.0;
    getMinMax(image, &min, &max);
    scaleInto(image, *image, min, max, low, high);
}

void ImageTools::abs(ImagePtr image)
{
    detail::requireImage(image, "krv::ImageTools::abs");
    KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, auto& typed) {
        using T = typename decltype(tag)::type;
        T* v = valuesOf<T>(typed);
        const int n = typed.getNumberOfPixels();
        for (int i = 0; i < n; ++i)
            v[i] = absolute(v[i]);
    });
}

ImagePtr ImageTools::add(ImagePtr first, ImagePtr second)
{
    requireOperands(first, second, "krv::ImageTools::add");
    ImagePtr result = Image::create(first, false);
    combinePixels(first, second, *result, Add());
    return result;
}

ImagePtr ImageTools::multiply(ImagePtr first, ImagePtr second)
{
    requireOperands(first, second, "krv::ImageTools::multiply");
    ImagePtr result = Image::create(first, false);
    combinePixels(first, second, *result, Multiply());
    return result;
}

// Accumulates into first and creates no image. Passing the same image twice doubles its values, as
// both operands are read before the slot is written.
void ImageTools::sum(ImagePtr first, ImagePtr second)
{
    requireOperands(first, second, "krv::ImageTools::sum");
    combinePixels(first, second, *first, Add());
}

} // namespace krv
