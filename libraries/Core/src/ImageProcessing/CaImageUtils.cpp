/*
 * Converts images between pixel types, reduces colour images to one channel and maps scalar images
 * to 8 bits. The public functions check the input, create a plain result image on the same grid
 * and obtain its buffer through getData(), which allocates on first use. The voxels are then
 * converted in one pass over both buffers. Where the element type matters, visitPixelType() turns
 * the runtime pixel type into a compile-time one, which selects the convertImageT() instantiation
 * or the UCharMapping rule. The mappings depend on the source's extremes, which are found by
 * scanning its voxels beforehand.
 */
#include "ImageProcessing/CaImageUtils.h"

#include "Base/LogLine.h"
#include "ImageProcessing/CaImageT.h"
#include "ImageProcessing/CaPixelValues.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace {

const char* const sourceFile = "libraries\\Core\\src\\ImageProcessing\\CaImageUtils";
const char* const templateFile = "libraries\\core\\src\\imageprocessing\\CaImageUtils";

std::size_t voxelCount(const TVector3d<int>& d)
{
    // Zero or negative dimensions count as no voxels, which lets the loops run zero times and the
    // callers skip their buffer checks. Each factor is widened before multiplying, so the product
    // is not limited to int.
    if (d.x <= 0 || d.y <= 0 || d.z <= 0)
        return 0;
    return std::size_t(d.x) * std::size_t(d.y) * std::size_t(d.z);
}

template <typename S, typename T>
std::unique_ptr<CaImage> convertImageT(CaImage* image, CaPixelTraits::PixelDataType targetType)
{
    if (!image) {
        krv::LogLine("ERROR", templateFile, 41) << "Input parameter is not defined.";
        return nullptr;
    }
    int channels = 0;
    if (!image->getNumberOfChannels(channels)) {
        krv::LogLine("ERROR", templateFile, 51) << "Unable to get number of channels";
        return nullptr;
    }
    TVector3d<int> dimensions;
    TVector3d<double> spacing;
    if (!image->getDimensions(dimensions) || !image->getSpacing(spacing)) {
        krv::LogLine("ERROR", templateFile, 59)
            << "Image dimensions and/or spacing is not defined.";
        return nullptr;
    }
    if (channels != 1) {
        krv::LogLine("ERROR", templateFile, 64)
            << "convertImage can only handle scalar images, this one has " << channels
            << " channels.";
        return nullptr;
    }
    std::unique_ptr<CaImage> result
        = CaImage::create(targetType, CaImage::SCALAR, dimensions, spacing);
    // create() takes just dimensions and spacing, so the position and orientation in the world
    // have to be carried over separately.
    result->setOrigin(image->getOrigin());
    result->setOrientation(image->getOrientation());
    // The result is a plain image, so this call is what allocates its buffer. The source's
    // getData() in turn may make a slice-built image reconstruct its voxels.
    auto* target = static_cast<T*>(result->getData());
    const auto* source = static_cast<const S*>(image->getData());
    const std::size_t n = voxelCount(dimensions);
    // Null buffers matter only when there is something to convert; an image without voxels yields
    // an equally empty result.
    if (n > 0 && (!target || !source)) {
        krv::LogLine("ERROR", templateFile, 70) << "The pixels of the images are not available.";
        return nullptr;
    }
    const double min = image->getMinValue();
    const double max = image->getMaxValue();

    using Range = std::numeric_limits<T>;
    // lowest() rather than min(), which for a float target would be the smallest positive value
    // and push every image with a zero or negative sample into the scaling branch.
    const double lowest = double(Range::lowest());
    const double highest = double(Range::max());
    // Every finite value fits a double target.
    if (std::is_same<T, double>::value || (min >= lowest && max <= highest)) {
        // The range fits, so the values keep their meaning: a 16-bit image with samples from 0 to
        // 200 arrives in unsigned char with the same numbers.
        for (std::size_t i = 0; i < n; ++i)
            target[i] = legacypixels::plainConversion<T>(source[i]);
        return result;
    }
    double range = max - min;
    // A constant image outside the target range would otherwise divide by zero. With the range set
    // to 1, each sample equals min and lands on lowest: a constant 300 becomes 0 in unsigned char.
    if (range == 0.0)
        range = 1.0;
    // Maps min to lowest and max to highest. For samples from 0 to 1020 and a signed 8-bit target
    // the scale is 255 / 1020 = 0.25, so 400 becomes -128 + 400 * 0.25 = -28.
    const double scale = (highest - lowest) / range;
    for (std::size_t i = 0; i < n; ++i)
        target[i] = legacypixels::plainConversion<T>(lowest + (double(source[i]) - min) * scale);
    return result;
}

// Double-precision sums of the colour samples, as each conversion needs them.
unsigned char scalarOf(const unsigned char* c, CaImageUtils::ConversionType type)
{
    switch (type) {
    case CaImageUtils::WEIGHTED_AVERAGE:
        // The weights add up to 32 and 0.03125 is 1/32, so the result stays within 0..255. The
        // samples 200, 100, 40 give (2200 + 1600 + 200) / 32 = 125. A fraction is cut off, not
        // rounded, and the fourth sample of an RGBA voxel is not read.
        return static_cast<unsigned char>((11 * c[0] + 16 * c[1] + 5 * c[2]) * 0.03125);
    case CaImageUtils::AVERAGE: return static_cast<unsigned char>((c[0] + c[1] + c[2]) / 3.0);
    case CaImageUtils::GREEN_BLUE_AVERAGE: return static_cast<unsigned char>((c[1] + c[2]) * 0.5);
    case CaImageUtils::GREEN:
    default: return c[1];
    }
}

// (s - min) * 255 / range by the rule of the element type; see createUCharImage.
template <typename T>
struct UCharMapping
{
    UCharMapping(double minValue, double maxValue)
        : min(legacypixels::plainConversion<T>(minValue))
        , range(std::int64_t(legacypixels::plainConversion<T>(maxValue)) - std::int64_t(min))
    {
        // A constant image has no range to divide by; with 1 in its place each sample maps to 0.
        if (range == 0)
            range = 1;
    }
    unsigned char operator()(T s) const
    {
        // 64-bit arithmetic is needed because a 32-bit range times 255 exceeds 32 bits. The
        // integer division truncates: with extremes 10 and 20, the sample 15 gives 5 * 255 / 10 =
        // 127.
        return static_cast<unsigned char>((std::int64_t(s) - std::int64_t(min)) * 255 / range);
    }
    // Has to stay declared before range: members are initialised in declaration order, and the
    // initialiser of range reads min.
    T min;
    std::int64_t range;
};

// 16-bit samples multiply by a factor prepared once instead of dividing per voxel. For extremes
// -1000 and 4100 the factor is 255 / 5100 = 0.05, so the sample 0 becomes 1000 * 0.05 = 50. The
// product is truncated after floating-point rounding, so this form is not interchangeable with the
// integer division of the general template.
template <>
struct UCharMapping<std::int16_t>
{
    UCharMapping(double minValue, double maxValue)
        : min(legacypixels::plainConversion<std::int16_t>(minValue))
    {
        // The difference is taken in int, since it can reach 65535 and would not fit the element
        // type.
        int range = int(legacypixels::plainConversion<std::int16_t>(maxValue)) - int(min);
        if (range == 0)
            range = 1;
        factor = 255.0 / range;
    }
    unsigned char operator()(std::int16_t s) const
    {
        return static_cast<unsigned char>((int(s) - int(min)) * factor);
    }
    std::int16_t min;
    double factor;
};

// Samples that are no finite number, or extremes that are not, give 0.
unsigned char fromFloating(double value)
{
    // The negated form also catches NaN, for which both comparisons are false. Converting a value
    // outside the target's range to unsigned char is undefined behaviour, so the test has to come
    // before the cast.
    if (!(value >= 0.0 && value < 256.0))
        return 0;
    return static_cast<unsigned char>(value);
}

template <>
struct UCharMapping<float>
{
    UCharMapping(double minValue, double maxValue)
        : min(float(minValue))
        , range(float(maxValue) - min)
    {
        if (range == 0.0f)
            range = 1.0f;
    }
    unsigned char operator()(float s) const
    {
        const float t = ((s - min) * 255.0f) / range;
        // Adding 0.5 before the truncation rounds to the nearest value, unlike the integer
        // mappings: the middle of the range gives 127.5 + 0.5 = 128 here. The maximum gives 255.5,
        // which fromFloating() still accepts and cuts to 255.
        return fromFloating(double(t) + 0.5);
    }
    float min;
    float range;
};

template <>
struct UCharMapping<double>
{
    UCharMapping(double minValue, double maxValue)
        : min(minValue)
        , range(maxValue - minValue)
    {
        if (range == 0.0)
            range = 1.0;
    }
    unsigned char operator()(double s) const
    {
        return fromFloating((s - min) * 255.0 / range + 0.5);
    }
    double min;
    double range;
};

} // namespace

std::unique_ptr<CaImage> CaImageUtils::convertImage(CaPixelTraits::PixelDataType type,
                                                    CaImage* image)
{
    // Tested before the dispatch, because the image's own pixel type is read to choose the source
    // element type.
    if (!image) {
        krv::LogLine("ERROR", templateFile, 41) << "Input parameter is not defined.";
        return nullptr;
    }
    std::unique_ptr<CaImage> result;
    // The two nested visits pick one convertImageT() instantiation for the pair of source and
    // target types. The result is captured by reference and stays empty if the conversion refuses
    // the image.
    visitPixelType(image->getPixelDataType(), [&](auto sourceTag) {
        visitPixelType(type, [&](auto targetTag) {
            using S = typename decltype(sourceTag)::type;
            using T = typename decltype(targetTag)::type;
            result = convertImageT<S, T>(image, type);
        });
    });
    return result;
}

std::unique_ptr<CaImage> CaImageUtils::createScalarImage(CaImage* image, ConversionType type)
{
    if (!image) {
        krv::LogLine("ERROR", sourceFile, __LINE__) << "Input image is not defined.";
        return nullptr;
    }
    const CaImage::ImageType imageType = image->getImageType();
    TVector3d<int> dimensions;
    TVector3d<double> spacing;
    int channels = 0;
    if (!image->getDimensions(dimensions) || !image->getSpacing(spacing)
        || !image->getNumberOfChannels(channels)) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "Image dimensions and/or spacing is not defined.";
        return nullptr;
    }
    if (imageType == CaImage::SCALAR) {
        // A copy, so that the caller's image keeps a single owner.
        krv::LogLine("ERROR", sourceFile, __LINE__) << " Image is already SCALAR. Nothing to do. ";
        return image->clone();
    }
    if (imageType != CaImage::RGB && imageType != CaImage::RGBA) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "Image type is not valid for this conversion.";
        return nullptr;
    }
    // The samples are read as bytes: other sample types would be misread.
    if (image->getPixelDataType() != CaPixelTraits::PIXEL_UCHAR) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "createScalarImage can only handle colour images of unsigned char samples.";
        return nullptr;
    }
    // RGB offers all four conversions, RGBA just the two averages over all three colours. The
    // range test also refuses numbers outside the enumeration, which scalarOf() would otherwise
    // treat as GREEN.
    const bool offered = imageType == CaImage::RGB ? (type >= WEIGHTED_AVERAGE && type <= GREEN)
                                                   : (type == WEIGHTED_AVERAGE || type == AVERAGE);
    if (!offered) {
        if (imageType == CaImage::RGB)
            krv::LogLine("ERROR", sourceFile, __LINE__) << "No conversion has been performed ";
        else
            krv::LogLine("ERROR", sourceFile, __LINE__)
                << "Only Homogenous conversion is available for RGBA. No conversion has been "
                   "performed ";
        return nullptr;
    }
    std::unique_ptr<CaImage> result
        = CaImage::create(CaPixelTraits::PIXEL_UCHAR, CaImage::SCALAR, dimensions, spacing);
    const auto* source = static_cast<const unsigned char*>(image->getData());
    auto* target = static_cast<unsigned char*>(result->getData());
    const std::size_t n = voxelCount(dimensions);
    if (n > 0 && (!source || !target)) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "The pixels of the images are not available.";
        return nullptr;
    }
    // Source samples are interleaved, so voxel i starts at byte i * stride: voxel 10 of an RGBA
    // image begins at byte 40, while its result goes to target byte 10.
    const std::size_t stride = imageType == CaImage::RGB ? 3 : 4;
    for (std::size_t i = 0; i < n; ++i)
        target[i] = scalarOf(source + i * stride, type);
    return result;
}

std::unique_ptr<CaImage> CaImageUtils::createUCharImage(CaImage* image)
{
    if (!image) {
        krv::LogLine("ERROR", sourceFile, __LINE__) << "Input parameter is not defined.";
        return nullptr;
    }
    const CaPixelTraits::PixelDataType pixelType = image->getPixelDataType();
    int channels = 0;
    if (!image->getNumberOfChannels(channels)) {
        krv::LogLine("ERROR", sourceFile, __LINE__) << "Unable to get number of channels";
        return nullptr;
    }
    TVector3d<int> dimensions;
    TVector3d<double> spacing;
    if (!image->getDimensions(dimensions) || !image->getSpacing(spacing)
        || pixelType == CaPixelTraits::PIXEL_UNDEFINED) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "Image dimensions and/or spacing is not defined.";
        return nullptr;
    }
    if (channels != 1) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "createUcharImage can only handle scalar images.";
        return nullptr;
    }
    if (pixelType == CaPixelTraits::PIXEL_BIT) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "Cannot convert bit image to unsigned char image.";
        return nullptr;
    }
    std::unique_ptr<CaImage> result
        = CaImage::create(CaPixelTraits::PIXEL_UCHAR, CaImage::SCALAR, dimensions, spacing);
    auto* target = static_cast<unsigned char*>(result->getData());
    result->setOrigin(image->getOrigin());
    result->setOrientation(image->getOrientation());
    const std::size_t n = voxelCount(dimensions);
    // Fetched before the extremes are asked for, so a slice-built image reconstructs its voxels
    // here and the scans below reuse that buffer. An image without voxels is not loaded at this
    // point.
    const void* data = n > 0 ? image->getData() : nullptr;
    if (n > 0 && (!data || !target)) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "The pixels of the images are not available.";
        return nullptr;
    }
    visitPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* source = static_cast<const T*>(data);
        if constexpr (std::is_same<T, std::uint8_t>::value) {
            // Samples that are already unsigned char are copied unchanged and not stretched: an
            // image covering 50 to 60 keeps those values.
            for (std::size_t i = 0; i < n; ++i)
                target[i] = source[i];
        } else {
            // Built once ahead of the loop, since getMinValue() and getMaxValue() each scan the
            // image.
            const UCharMapping<T> map(image->getMinValue(), image->getMaxValue());
            for (std::size_t i = 0; i < n; ++i)
                target[i] = map(source[i]);
        }
    });
    return result;
}
