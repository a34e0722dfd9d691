/*
 * Tests convolution and the Gaussian kernels and blur built around it. Small kernels first
 * establish the rules: weights are applied without mirroring, sums are cut to the pixel type, and
 * a pixel where the kernel would reach outside the image becomes 0. The blur tests rely on those
 * rules for their zero borders. gaussianBlur also prints a notice, so its calls run inside
 * stdoutOf, which captures the text for comparison.
 */
#include "ImageToolsTestSupport.h"
#include "PixelValues.h"

#include "ImageLib/ImageTools.h"

#include "Base/Exception.h"

#include "ExceptionText.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::ImageTools;
using krv::Vector3;
using krv::test::bytesOf;
using krv::test::makeImageOf;
using krv::test::valuesOf;

namespace {

// Expected output of a blur whose arguments were accepted; a refused sigma must print nothing.
const char* const blurText = "ITK not found, defaulting to korvel convolution.";

// Within half a unit of the 15th significant digit of the expected value.
void expectFifteenDigits(double actual, double expected, int index)
{
    // For 0.3319 the logarithm rounds down to -1, so the unit is 10^-15 and the tolerance half of
    // that. An expected value of 0 has no leading digit and must not be passed in.
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - 14);
    EXPECT_NEAR(actual, expected, 0.5 * unit) << "index " << index;
}

} // namespace

TEST(ImageToolsConvolution, AUnitKernelCopiesEveryPixelType)
{
    for (ImageBase::PixelTypeId type : {ImageBase::UInt8, ImageBase::Int16, ImageBase::UInt16,
                                        ImageBase::Int32, ImageBase::Float, ImageBase::Double}) {
        const ImagePtr image = Image::create(type, Vector3<int>(4, 3, 2));
        krv::test::fillBytes(*image, 17);
        const ImagePtr kernel = Image::create(type, Vector3<int>(1, 1, 1));
        // The single weight is 1 and the kernel has no reach, so no border is zeroed and the
        // result must equal the input.
        krv::test::setPixel(*kernel, 0, {1.0});
        const ImagePtr result = ImageTools::convolve(image, kernel);
        if (type == ImageBase::Float || type == ImageBase::Double) {
            // Bytes of NaNs may differ in payload; compare as values.
            const ImagePtr a = image->convertTo(ImageBase::Double);
            const ImagePtr b = result->convertTo(ImageBase::Double);
            // Widening float to double is exact, so the converted values still show any
            // difference. The filled bytes can form NaNs, which equal nothing, hence the extra
            // check that both sides are NaN.
            const std::vector<double> x = valuesOf<double>(*a), y = valuesOf<double>(*b);
            for (std::size_t i = 0; i < x.size(); ++i)
                EXPECT_TRUE(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i]))) << type << " " << i;
        } else {
            EXPECT_EQ(bytesOf(*result), bytesOf(*image)) << type;
        }
    }
}

TEST(ImageToolsConvolution, KernelsCorrelateWithoutMirroringAndBordersAreZero)
{
    const ImagePtr image = makeImageOf<float>(ImageBase::Float, {5, 1, 1}, {1, 2, 3, 4, 5});
    // The weight sits at offset -1, so each inner pixel takes its left neighbour: position 1 gets
    // 1, position 3 gets 3. A mirrored kernel would give 3, 4, 5 instead. The two end pixels are 0
    // because the kernel sticks out there.
    const ImagePtr shift = makeImageOf<float>(ImageBase::Float, {3, 1, 1}, {1, 0, 0});
    EXPECT_EQ(valuesOf<float>(*ImageTools::convolve(image, shift)), (std::vector<float>{0, 1, 2, 3, 0}));

    const ImagePtr cube = Image::create(ImageBase::Int32, Vector3<int>(5, 5, 5));
    std::fill_n(static_cast<int*>(cube->getData()), 125, 1);
    const ImagePtr ones = Image::create(ImageBase::Int32, Vector3<int>(3, 3, 3));
    std::fill_n(static_cast<int*>(ones->getData()), 27, 1);
    const std::vector<int> summed = valuesOf<int>(*ImageTools::convolve(cube, ones));
    for (int z = 0, p = 0; z < 5; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x, ++p) {
                // A 3-voxel kernel reaches one voxel each way, so indices 1 to 3 of 0 to 4 are
                // computed, each summing 27 ones.
                const bool inner = x >= 1 && x <= 3 && y >= 1 && y <= 3 && z >= 1 && z <= 3;
                EXPECT_EQ(summed[p], inner ? 27 : 0) << x << y << z;
            }

    // A kernel deeper than the image computes nothing.
    const ImagePtr slice = Image::create(ImageBase::Int32, Vector3<int>(5, 5, 1));
    // The fill is non-zero so that a result merely copied from the input would be noticed.
    std::fill_n(static_cast<int*>(slice->getData()), 25, 9);
    EXPECT_EQ(valuesOf<int>(*ImageTools::convolve(slice, ones)), std::vector<int>(25, 0));

    const ImagePtr bytes = makeImageOf<unsigned char>(ImageBase::UInt8, {3, 1, 1}, {100, 100, 100});
    const ImagePtr unit = makeImageOf<unsigned char>(ImageBase::UInt8, {3, 1, 1}, {1, 1, 1});
    EXPECT_EQ(valuesOf<unsigned char>(*ImageTools::convolve(bytes, unit))[1], 44);   // 300 mod 256
}

TEST(ImageToolsConvolution, KernelsMustMatchTheImageAndHaveACentre)
{
    const ImagePtr image = Image::create(ImageBase::Float, Vector3<int>(6, 6, 6));
    // Extents 2, 4 and 0 have no middle voxel. The Double kernel has a good shape but not the
    // image's pixel type, and the last entry is null.
    const ImagePtr cases[] = {
        Image::create(ImageBase::Float, Vector3<int>(2, 1, 1)),
        Image::create(ImageBase::Float, Vector3<int>(3, 4, 1)),
        Image::create(ImageBase::Float, Vector3<int>(0, 1, 1)),
        Image::create(ImageBase::Double, Vector3<int>(3, 3, 3)),
        ImagePtr(),
    };
    for (const ImagePtr& kernel : cases)
        EXPECT_THROW(ImageTools::convolve(image, kernel), krv::InvalidArgument);
    // The kernel has the same type and an odd size, so the refusal comes from the colour type
    // alone.
    const ImagePtr colour = Image::create(ImageBase::RGB24, Vector3<int>(3, 3, 1));
    EXPECT_THROW(ImageTools::convolve(colour, Image::create(ImageBase::RGB24, Vector3<int>(1, 1, 1))),
                 krv::WatchdogException);
}

TEST(ImageToolsConvolution, GaussianKernelsHaveTheirFixedValues)
{
    const std::vector<double> plain = valuesOf<double>(*ImageTools::makeGaussian2d(1, 1, 3, 3, 0, 0));
    // The nine weights add up to 1. With sigma 1 they fall off as exp(-r^2), not as exp(-r^2 / 2):
    // edge / centre is about 0.368 = e^-1, and corner / centre is e^-2.
    const double centre = 0.331910664912284, edge = 0.122103109926773, corner = 0.0449192238451564;
    const std::vector<double> expected = {corner, edge, corner, edge, centre, edge, corner, edge, corner};
    for (int i = 0; i < 9; ++i)
        expectFifteenDigits(plain[i], expected[i], i);

    // Derivative along x: raw scale, columns -x, 0, +x; the kernel is stored row by row.
    const std::vector<double> dx = valuesOf<double>(*ImageTools::makeGaussian2d(1, 1, 3, 3, 1, 0));
    // These equal x * exp(-r^2) / pi at offsets (1, 0) and (1, 1): 0.36788 / 3.14159 = 0.1171.
    // They are not normalised, and the sign follows the offset, negative on the left.
    const double at10 = 0.117099663048638, at11 = 0.0430785586036973;
    const std::vector<double> expectedDx = {-at11, 0, at11, -at10, 0, at10, -at11, 0, at11};
    for (int i = 0; i < 9; ++i) {
        // Zeros are compared directly, since expectFifteenDigits takes the logarithm of the
        // expected value.
        if (expectedDx[i] == 0)
            EXPECT_EQ(dx[i], 0.0) << i;
        else
            expectFifteenDigits(dx[i], expectedDx[i], i);
    }
    // The last argument, 1 instead of 0, turns the derivative to y. Index 7 is row 2, column 1,
    // and index 1 is row 0, column 1.
    const std::vector<double> dy = valuesOf<double>(*ImageTools::makeGaussian2d(1, 1, 3, 3, 1, 1));
    expectFifteenDigits(dy[7], at10, 7);   // offset (0, 1)
    expectFifteenDigits(dy[1], -at10, 1);

    // An even size has one more offset on the positive side: -1, 0, 1, 2.
    const std::vector<double> even = valuesOf<double>(*ImageTools::makeGaussian2d(1, 1, 4, 1, 0, 0));
    // Index 1 is the centre here: indices 0 and 2 lie one step either side of it, and index 3 lies
    // two steps away.
    EXPECT_EQ(even[0], even[2]);
    EXPECT_GT(even[1], even[0]);
    EXPECT_LT(even[3], even[2]);

    EXPECT_THROW(ImageTools::makeGaussian2d(0, 1, 3, 3, 0, 0), krv::InvalidArgument);
}

TEST(ImageToolsConvolution, BlurWithSizeZeroTakesItsExtentFromSigma)
{
    // sigma 1 gives a 7-voxel kernel: voxels 3 .. 5 of a 9-voxel cube are inside.
    const ImagePtr image = Image::create(ImageBase::Float, Vector3<int>(9, 9, 9));
    // A constant image shows whether the weights are normalised: inner voxels must come back as 2,
    // within float rounding.
    std::fill_n(static_cast<float*>(image->getData()), 729, 2.0f);
    ImagePtr blurred;
    EXPECT_EQ(krv::test::stdoutOf([&] { blurred = ImageTools::gaussianBlur(image, 0, 1.0); }), blurText);
    const std::vector<float> v = valuesOf<float>(*blurred);
    for (int z = 0, p = 0; z < 9; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x, ++p) {
                // A 7-voxel kernel reaches 3 each way, so the computed range runs from 3 to 9 - 1
                // - 3 = 5 on each axis.
                const bool inner = x >= 3 && x <= 5 && y >= 3 && y <= 5 && z >= 3 && z <= 5;
                if (inner)
                    EXPECT_NEAR(v[p], 2.0f, 1e-5f) << x << y << z;
                else
                    EXPECT_EQ(v[p], 0.0f) << x << y << z;
            }

    // A point spreads symmetrically and keeps its total weight.
    const ImagePtr point = Image::create(ImageBase::Double, Vector3<int>(15, 15, 15));
    std::fill_n(static_cast<double*>(point->getData()), 15 * 15 * 15, 0.0);
    // Voxels are stored with x fastest, then y, then z, so (z * 15 + y) * 15 + x addresses the
    // middle voxel (7, 7, 7).
    static_cast<double*>(point->getData())[(7 * 15 + 7) * 15 + 7] = 1.0;
    krv::test::stdoutOf([&] { blurred = ImageTools::gaussianBlur(point, 0, 0.8); });
    const std::vector<double> spread = valuesOf<double>(*blurred);
    double total = 0;
    for (double value : spread)
        total += value;
    // The total survives only if the spread stays clear of the zeroed border. A kernel reaching r
    // voxels spreads the point over 7 - r to 7 + r, while r to 14 - r is computed, so r may be at
    // most 3. A larger sigma here needs a larger cube.
    EXPECT_NEAR(total, 1.0, 1e-12);
    // The two x neighbours must match exactly, and the next check compares a z neighbour with an x
    // neighbour, so the axes are treated alike.
    EXPECT_EQ(spread[(7 * 15 + 7) * 15 + 6], spread[(7 * 15 + 7) * 15 + 8]);
    EXPECT_EQ(spread[(6 * 15 + 7) * 15 + 7], spread[(7 * 15 + 7) * 15 + 8]);
    EXPECT_GT(spread[(7 * 15 + 7) * 15 + 7], spread[(7 * 15 + 7) * 15 + 8]);
}

TEST(ImageToolsConvolution, BlurOfSizeOneAndOfIntegerImagesKeepsThePixels)
{
    const ImagePtr floats = makeImageOf<float>(ImageBase::Float, {2, 2, 1}, {1.5f, -2, 3, 8});
    ImagePtr copy;
    // A kernel of size 1 has a single weight, normalised to 1, so sigma has no effect and the
    // pixels come back unchanged. The notice is still printed.
    EXPECT_EQ(krv::test::stdoutOf([&] { copy = ImageTools::gaussianBlur(floats, 1, 2.0); }), blurText);
    EXPECT_EQ(valuesOf<float>(*copy), valuesOf<float>(*floats));

    // Integer weights below 1 truncate to 0: only the centre weighs.
    const ImagePtr bytes = Image::create(ImageBase::UInt8, Vector3<int>(5, 5, 5));
    krv::test::fillBytes(*bytes, 4);
    const std::vector<unsigned char> in = valuesOf<unsigned char>(*bytes);
    std::vector<unsigned char> out;
    krv::test::stdoutOf([&] { out = valuesOf<unsigned char>(*ImageTools::gaussianBlur(bytes, 3, 1.0)); });
    for (int z = 0, p = 0; z < 5; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x, ++p) {
                const bool inner = x >= 1 && x <= 3 && y >= 1 && y <= 3 && z >= 1 && z <= 3;
                // Inner voxels are therefore copied, not averaged, while the one-voxel border is
                // still zeroed.
                EXPECT_EQ(out[p], inner ? in[p] : 0) << x << y << z;
            }
}

TEST(ImageToolsConvolution, BlurRefusesSigmasAndSizesWithoutACentredKernel)
{
    const ImagePtr image = Image::create(ImageBase::Float, Vector3<int>(4, 4, 4));
    // NaN is listed because it fails every ordered comparison, so a plain test for sigma <= 0
    // would let it through. The empty output shows that the refusal comes before the notice is
    // printed.
    for (double sigma : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(krv::test::stdoutOf([&] {
                      EXPECT_THROW(ImageTools::gaussianBlur(image, 0, sigma), krv::InvalidArgument);
                  }),
                  "");
    // Sigma is valid here; the even size is refused because it has no middle voxel.
    EXPECT_THROW(ImageTools::gaussianBlur(image, 4, 1.0), krv::InvalidArgument);
    // anisotropicFilter has no fallback of its own, unlike the blur, and reports that with a
    // RuntimeException whose text is compared in full.
    EXPECT_EQ(krv::test::messageOf<krv::RuntimeException>([&] { ImageTools::anisotropicFilter(image, 0.1, 3, 1); }),
              "No implementation for anisotropicFilter due to lack of ITK!");
}
