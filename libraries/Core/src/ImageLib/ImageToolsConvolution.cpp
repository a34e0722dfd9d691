/*
 * Filters images with kernels of voxel weights and builds Gaussian kernels. gaussianBlur picks an
 * extent, fills a cubic kernel in the image's own pixel type and passes it to convolve, which
 * checks the kernel, zeroes a new result and lets correlate write the voxels where the kernel fits
 * entirely. makeGaussian2d builds a separate flat kernel of doubles, plain or as a derivative.
 * anisotropicFilter does nothing but throw.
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
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

namespace krv {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

void requireKernel(const Image& image, const Image& kernel)
{
    const char* const operation = "krv::ImageTools::convolve";
    // correlate reads the weights through a pointer of the image's type, so a kernel of another
    // type would be misread.
    if (kernel.getPixelTypeId() != image.getPixelTypeId())
        throw InvalidArgument(std::string(operation) + ": the kernel (" + detail::describeImage(kernel)
                              + ") must have the image's pixel type (" + detail::describeImage(image)
                              + ").");
    // Only an odd extent has a centre; an even one would read past the kernel.
    const Vector3<int>& k = kernel.getDimensions();
    // With an extent of 4 the half is 2, and the offsets -2 to 2 would need five weights. An
    // extent of 0 counts as even and is refused as well.
    if (k.x % 2 == 0 || k.y % 2 == 0 || k.z % 2 == 0)
        throw InvalidArgument(std::string(operation) + ": the kernel's extents must be odd, not "
                              + std::to_string(k.x) + " x " + std::to_string(k.y) + " x "
                              + std::to_string(k.z) + ".");
}

// Correlation: the kernel is not mirrored. Sums run in the pixel type in
// the fixed loop order, so floating results are reproducible to the bit.
template <typename T>
void correlate(const Image& image, const Image& kernel, Image& result)
{
    // result must be a different image from image: neighbours are still read after a voxel's sum
    // has been stored.
    const T* in = static_cast<const T*>(image.getData());
    const T* weights = static_cast<const T*>(kernel.getData());
    T* out = static_cast<T*>(result.getData());
    const Vector3<int>& d = image.getDimensions();
    const Vector3<int>& k = kernel.getDimensions();
    // Integer division gives the reach on either side of the centre: an extent of 5 reaches 2
    // voxels each way.
    const int hx = k.x / 2;
    const int hy = k.y / 2;
    const int hz = k.z / 2;
    // Linear index with x running fastest, then y, then z. The 64-bit parameters keep the product
    // from overflowing int in large volumes.
    const auto at = [](const Vector3<int>& e, std::int64_t x, std::int64_t y, std::int64_t z) {
        return (z * e.y + y) * e.x + x;
    };
    // Visits only voxels whose whole neighbourhood lies inside the image: a width of 10 with a
    // kernel width of 5 covers x = 2 to 7. An image smaller than the kernel on some axis gets no
    // pass at all, and the other voxels keep what the caller stored.
    for (int z = hz; z < d.z - hz; ++z)
        for (int y = hy; y < d.y - hy; ++y)
            for (int x = hx; x < d.x - hx; ++x) {
                T sum = T(0);
                // Reversing these loops would select the same products but add them in another
                // order, which can change the last bits of floating sums.
                for (int dz = hz; dz >= -hz; --dz)
                    for (int dy = hy; dy >= -hy; --dy)
                        for (int dx = hx; dx >= -hx; --dx)
                            sum = detail::wrappingAdd(
                                sum, detail::wrappingMultiply(in[at(d, x + dx, y + dy, z + dz)],
                                                              weights[at(k, hx + dx, hy + dy, hz + dz)]));
                out[at(d, x, y, z)] = sum;
            }
}

// Gaussian weights exp(-d^2 / s) per axis, s = 2 sigma^2. Floating kernels
// are weighted and normalised in double and then stored. Integer kernels
// follow the pixel type: s and the weights truncated, normalised by integer
// division, which leaves the centre alone (every other weight is below 1).
template <typename T>
void fillGaussian(Image& kernel, double sigma)
{
    // The width stands for all three axes, so the kernel must be a cube, as gaussianBlur creates
    // it.
    const int size = kernel.getWidth();
    const int centre = size / 2;
    T* weights = static_cast<T*>(kernel.getData());
    const int n = kernel.getNumberOfPixels();
    if constexpr (std::is_floating_point_v<T>) {
        const double s = 2.0 * sigma * sigma;
        // The exponential of a sum is a product of exponentials, so one table per axis replaces an
        // exp call per voxel. Size 3 with sigma 1 gives s = 2 and the table 0.607, 1, 0.607.
        std::vector<double> axis(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            axis[i] = std::exp(-double(i - centre) * double(i - centre) / s);
        std::vector<double> values(static_cast<std::size_t>(n));
        double total = 0.0;
        // p counts in the order x, y, z that correlate uses to index the weights.
        for (int z = 0, p = 0; z < size; ++z)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x, ++p) {
                    values[p] = axis[z] * axis[y] * axis[x];
                    total += values[p];
                }
        // Dividing by the total makes the weights sum to 1 up to rounding, so flat areas keep
        // their value. For size 3 and sigma 1 the total is about 10.84 and the centre becomes
        // about 0.092.
        for (int p = 0; p < n; ++p)
            weights[p] = static_cast<T>(values[p] / total);
    } else {
        const double s = double(detail::fromDouble<T>(2.0 * sigma * sigma));
        const auto factor = [s](int d) {
            // With s truncated to 0 only the centre keeps a weight.
            return s > 0.0 ? std::exp(-double(d) * d / s) : (d == 0 ? 1.0 : 0.0);
        };
        T total = T(0);
        for (int z = 0, p = 0; z < size; ++z)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x, ++p) {
                    // The centre is exp(0) = 1 on each axis and survives truncation, so total is
                    // not left at 0 for the division below.
                    weights[p] = detail::fromDouble<T>(factor(z - centre) * factor(y - centre)
                                                       * factor(x - centre));
                    total = detail::wrappingAdd(total, weights[p]);
                }
        for (int p = 0; p < n; ++p)
            weights[p] = static_cast<T>(weights[p] / total);
    }
}

} // namespace

ImagePtr ImageTools::convolve(ImagePtr image, ImagePtr kernel)
{
    detail::requireImage(image, "krv::ImageTools::convolve");
    detail::requireImage(kernel, "krv::ImageTools::convolve");
    requireKernel(*image, *kernel);
    // A new image is needed because correlate cannot work in place; it takes its type and extents
    // from image, not from the kernel.
    ImagePtr result = Image::create(image, false);
    // Voxels too near a face for the whole kernel are 0, not left undefined.
    if (result->getSizeInBytes() > 0)
        std::memset(result->getData(), 0, std::size_t(result->getSizeInBytes()));
    KRV_MONO_IMAGE_SWITCH(image, [&](auto tag, const auto& typed) {
        // T comes from the image's type; requireKernel has already made sure that the kernel
        // shares it.
        correlate<typename decltype(tag)::type>(typed, *kernel, *result);
    });
    return result;
}

ImagePtr ImageTools::gaussianBlur(ImagePtr image, unsigned int kernelSize, double sigma)
{
    detail::requireImage(image, "krv::ImageTools::gaussianBlur");
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(sigma > 0.0))
        throw InvalidArgument("krv::ImageTools::gaussianBlur: sigma must be positive, not "
                              + std::to_string(sigma) + ".");
    // Size 0: the extent that holds three sigmas on either side.
    const double extent = kernelSize != 0 ? double(kernelSize) : 2.0 * std::ceil(3.0 * sigma) + 1.0;
    // Checked while still a double, because converting a value beyond the int range would be
    // undefined.
    if (extent > 2147483647.0 || std::fmod(extent, 2.0) == 0.0)
        throw InvalidArgument("krv::ImageTools::gaussianBlur: the kernel size "
                              + std::to_string(extent) + " is not an odd number of voxels.");
    std::cout << "ITK not found, defaulting to korvel convolution." << std::flush;
    const int size = int(extent);
    // The kernel takes the image's pixel type because convolve demands a match. Its size cubed
    // weights are visited for each voxel, so the cost grows steeply with the extent.
    ImagePtr kernel = Image::create(image->getPixelTypeId(), Vector3<int>(size, size, size));
    KRV_MONO_IMAGE_SWITCH(kernel, [&](auto tag, auto&) {
        fillGaussian<typename decltype(tag)::type>(*kernel, sigma);
    });
    return convolve(image, kernel);
}

// Returns a one-slice kernel that is Double whatever it is meant for, so convolve accepts it only
// for Double images.
ImagePtr ImageTools::makeGaussian2d(double sigmaX, double sigmaY, int sizeX, int sizeY,
                                    unsigned int derivative, unsigned int derivativeAlongY)
{
    if (!(sigmaX > 0.0) || !(sigmaY > 0.0))
        throw InvalidArgument("krv::ImageTools::makeGaussian2d: the sigmas must be positive, not "
                              + std::to_string(sigmaX) + " and " + std::to_string(sigmaY) + ".");
    ImagePtr kernel = Image::create(ImageBase::Double, Vector3<int>(sizeX, sizeY, 1));
    double* values = static_cast<double*>(kernel->getData());
    // Index of the centre, rounded down for even sizes: size 5 gives 2 and offsets -2 to 2, size 4
    // gives 1 and offsets -1 to 2.
    const int hx = int(std::floor((sizeX - 1) * 0.5));
    const int hy = int(std::floor((sizeY - 1) * 0.5));
    double sum = 0.0;
    for (int i = 0; i < sizeX; ++i)
        for (int j = 0; j < sizeY; ++j) {
            const double x = i - hx;
            const double y = j - hy;
            const double e = std::exp(-(x * x / (sigmaX * sigmaX)) - y * y / (sigmaY * sigmaY));
            double value;
            // derivative acts as a flag: every nonzero value selects the same formulas, and
            // derivativeAlongY has an effect only when it is set.
            if (!derivative)
                value = e / (sigmaX * twoPi * sigmaY);
            else if (!derivativeAlongY)
                value = e * x / (sigmaX * pi * sigmaX * sigmaX * sigmaY);
            else
                value = e * y / (sigmaX * pi * sigmaY * sigmaY * sigmaY);
            values[std::size_t(j) * sizeX + i] = value;
            sum += value;
        }
    // Derivative kernels sum to (nearly) 0 and keep their raw scale.
    if (std::fabs(sum) > 1e-9) {
        const double scale = 1.0 / sum;
        for (int p = 0; p < kernel->getNumberOfPixels(); ++p)
            values[p] *= scale;
    }
    return kernel;
}

// Throws before looking at its arguments, so even a null image ends in RuntimeException rather
// than InvalidArgument.
ImagePtr ImageTools::anisotropicFilter(ImagePtr, double, unsigned int, double)
{
    throw RuntimeException("No implementation for anisotropicFilter due to lack of ITK!");
}

} // namespace krv
