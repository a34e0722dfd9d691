/*
 * Checks how CaVolumeBuilder turns a list of slices into the voxels of one volume. The tests place
 * slices at chosen positions, hand them with a builder to CaImage::create and copy the result out
 * through voxels. Parallel slices of equal size have their planes copied or blended, while slices
 * of differing size are rendered from samples. Rendering runs when the data is asked for, not in
 * create, so the builder must outlive that read, and its flags and last error are looked at
 * afterwards.
 */
#include "Base/CaProgressMonitor.h"
#include "ImageProcessing/CaVolumeBuilder.h"
#include "LegacyImageTestSupport.h"
#include "RecordingProgressMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using legacytest::constant;
using legacytest::makeSlice;
using legacytest::OutputCapture;
using legacytest::slicesAt;

namespace {

// With a z spacing of 1, plane k of a volume that starts at z = 0 lies at z = k, which keeps the
// expected plane numbers easy to work out.
const TVector3d<double> unitSpacing(1.0, 1.0, 1.0);

using RecordingMonitor = krv::test::RecordingProgressMonitor;

// Copies the voxels out in storage order, x fastest, then y, then z. T has to match the pixel type
// of the volume, as the cast from the raw data is not checked. Asking for the data is also what
// sets a pending reconstruction going.
template <typename T>
std::vector<T> voxels(CaImage& volume)
{
    const auto* data = static_cast<const T*>(volume.getData());
    const TVector3d<int>& d = volume.getDimensions();
    // The first factor is widened to size_t so that the whole product is computed in that type and
    // not in int.
    return std::vector<T>(data, data + std::size_t(d.x) * d.y * d.z);
}

// Two slices of one value each at the given z, thickness 1.
template <typename Image>
std::unique_ptr<CaImage> pairVolume(CaVolumeBuilder& builder, const std::vector<double>& zs,
                                    const std::vector<double>& values)
{
    CaImage::SliceList slices;
    for (std::size_t i = 0; i < zs.size(); ++i)
        slices.push_back(
            makeSlice<Image>(2, 1, unitSpacing, Vector3d(0, 0, zs[i]), constant(values[i])));
    return CaImage::create(slices, &builder);
}

} // namespace

TEST(CaVolumeReconstruction, ARegularStackIsCopiedByteForByte)
{
    CaVolumeBuilder builder;
    auto volume = CaImage::create(slicesAt<CaImageUShort>({2, 0, 1}, unitSpacing, 4, 3), &builder);
    const auto values = voxels<std::uint16_t>(*volume);
    ASSERT_EQ(values.size(), 36u);
    // Listed at z = 2, 0, 1, the slices hold 0.., 10.. and 20..
    const std::uint16_t firstValue[] = {10, 20, 0};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(values[k * 12 + i], firstValue[k] + i);
    EXPECT_EQ(volume->getMinValue(), 0.0);
    // The slice based at 20 has 12 pixels, so its last one holds 20 + 11 = 31.
    EXPECT_EQ(volume->getMaxValue(), 31.0);
}

TEST(CaVolumeReconstruction, PlanesBetweenSlicesTakeTheirWeightedMean)
{
    // Slices at 0, 1.5 and 2.5: plane 2 lies halfway between the last two.
    struct Case
    {
        double a;
        double b;
        double expected;
    };
    // The means are 7.5 and -7.5, expected as 7 and -8: a half goes down for both signs.
    // Truncation would give -7 in the second case, and rounding away from zero 8 in the first.
    for (const Case c : {Case{7, 8, 7}, Case{-7, -8, -8}}) {
        CaVolumeBuilder builder;
        OutputCapture output;
        auto volume = pairVolume<CaImageShort>(builder, {0, 1.5, 2.5}, {0, c.a, c.b});
        const auto values = voxels<std::int16_t>(*volume);
        // Eight values are four planes of two pixels, so index 4 opens plane 2 and index 6 plane
        // 3.
        ASSERT_EQ(values.size(), 8u);
        EXPECT_TRUE(builder.isParallelStack());
        EXPECT_EQ(values[4], c.expected) << c.a;
        EXPECT_EQ(values[6], c.b) << "a plane with one slice copies it";
    }
    // Floating samples keep their fraction.
    CaVolumeBuilder builder;
    OutputCapture output;
    auto volume = pairVolume<CaImageFloat>(builder, {0, 1.5, 2.5}, {0, 0.75, 0.25});
    EXPECT_FLOAT_EQ(voxels<float>(*volume)[4], 0.5f);
}

TEST(CaVolumeReconstruction, PlanesNoSliceReachesHoldTheStackMinimum)
{
    RecordingMonitor* monitor = RecordingMonitor::install();
    CaVolumeBuilder builder;
    OutputCapture output;
    // Nothing lies near z = 2, so plane 2 has no slice to take from. The minimum is -5 and not 0,
    // so that a plane merely left zeroed would be noticed.
    auto volume = pairVolume<CaImageShort>(builder, {0, 1, 3}, {-5, 40, 9});
    const auto values = voxels<std::int16_t>(*volume);
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(values[0], -5);
    EXPECT_EQ(values[2], 40);
    EXPECT_EQ(values[4], -5);
    EXPECT_EQ(values[6], 9);
    // The whole list is compared, so a missing, extra or misplaced tick fails as well.
    EXPECT_EQ(monitor->events,
              std::vector<std::string>(
                  {"start Generating volume data... 4 00 1", "tick", "tick", "tick", "end"}));
}

TEST(CaVolumeReconstruction, RenderingAveragesTheSamplesOfEachVoxel)
{
    // Slices of different sizes are rendered. Both are 2 units thick, so the
    // middle plane gets the samples of both.
    CaVolumeBuilder builder;
    CaImage::SliceList slices;
    slices.push_back(makeSlice(2, 2, TVector3d<double>(1, 1, 2), Vector3d(0, 0, 0), constant(200)));
    slices.push_back(makeSlice(3, 2, TVector3d<double>(1, 1, 2), Vector3d(0, 0, 1), constant(200)));
    auto volume = CaImage::create(slices, &builder);
    // Capturing starts after create, yet the rendering text is expected in it, because the volume
    // is only built inside voxels.
    OutputCapture output;
    const auto values = voxels<std::uint8_t>(*volume);
    const std::string text = output.take();
    // The error stays set although the voxels are filled in, so a last error here does not mean
    // that there is no volume.
    EXPECT_EQ(builder.getLastError().getId(), "CaVolumeBuilder::UNSUPPORTED");
    ASSERT_EQ(volume->getDimensions(), TVector3d<int>(2, 2, 2));
    // Where both slices contribute, the sum of the samples has to be divided by their number;
    // otherwise the overlap would not stay at 200.
    for (std::uint8_t v : values)
        EXPECT_EQ(v, 200);
    EXPECT_NE(text.find("   slice spacing      : [1, 1, 2]\n"
                        "   slice corner (img) : [0, 0, -0.5]\n"
                        "   scaling            : 0.0625\n"
                        "   sizeof( FixedPointType )     : 8\n"
                        "   start rendering...\n"
                        "   stop rendering after "),
              std::string::npos)
        << text;
    // The first number is 0 although the voxels hold 200, so it cannot be read as the smallest
    // voxel.
    EXPECT_NE(text.find("\n0 200\n"), std::string::npos) << text;
}

TEST(CaVolumeReconstruction, RenderedValuesBelowTheFloorAreRaisedToIt)
{
    CaVolumeBuilder builder;
    CaImage::SliceList slices;
    slices.push_back(
        makeSlice<CaImageShort>(2, 1, unitSpacing, Vector3d(0, 0, 0), constant(-2000)));
    slices.push_back(makeSlice<CaImageShort>(1, 1, unitSpacing, Vector3d(0, 0, 1), constant(300)));
    auto volume = CaImage::create(slices, &builder);
    OutputCapture output;
    const auto values = voxels<std::int16_t>(*volume);
    // The slice at z = 1 is one pixel wide, so the second voxel of that plane gets no sample. It
    // stays 0, unlike an unreached plane of a copied stack, which takes the stack minimum.
    EXPECT_EQ(values, std::vector<std::int16_t>({-1024, -1024, 300, 0}));
    EXPECT_NE(output.take().find("\n-1024 300\n"), std::string::npos);
}

TEST(CaVolumeReconstruction, ATiltedStackRendersInsideTheVolume)
{
    CaVolumeBuilder builder;
    CaImage::SliceList slices;
    // Each slice is shifted by 0.5 along x for one unit of z, so the line through the origins is
    // not perpendicular to the slices.
    for (int i = 0; i < 3; ++i)
        slices.push_back(makeSlice<CaImageFloat>(4, 4, unitSpacing, Vector3d(0.5 * i, 0, i),
                                                 [i](int x, int) { return 10.0 * i + x; }));
    auto volume = CaImage::create(slices, &builder);
    OutputCapture output;
    const auto values = voxels<float>(*volume);
    EXPECT_TRUE(builder.isTilted());
    double sum = 0.0;
    for (float v : values) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0f);
        // The largest sample is 10 * 2 + 3 = 23, and an average cannot exceed it.
        EXPECT_LE(v, 23.0f);
        sum += v;
    }
    // A volume of zeros would pass the checks above, so the sum shows that samples arrived.
    EXPECT_GT(sum, 0.0);
}

TEST(CaVolumeReconstruction, RotatedSlicesLandWhereTheyLie)
{
    // Slices whose rows run along -y and columns along +x, of different
    // sizes so that they are rendered; pixel (c, r) lies at (r, -c, z).
    const Matrix3x3 rotated(0, 1, 0, -1, 0, 0, 0, 0, 1);
    CaVolumeBuilder builder;
    CaImage::SliceList slices;
    for (int i = 0; i < 2; ++i)
        slices.push_back(makeSlice(
            3 + i, 2, unitSpacing, Vector3d(0, 0, i),
            [i](int c, int r) { return 100.0 * i + 10.0 * r + c; }, rotated));
    auto volume = CaImage::create(slices, &builder);
    OutputCapture output;
    const auto values = voxels<std::uint8_t>(*volume);
    EXPECT_EQ(volume->getOrientation(), rotated);
    // The slices are 3 and 4 pixels wide, and the volume has the width of the first, so column 3
    // of the second slice has no place in it.
    ASSERT_EQ(volume->getDimensions(), TVector3d<int>(3, 2, 2));
    for (int z = 0; z < 2; ++z)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(values[(z * 2 + r) * 3 + c], 100 * z + 10 * r + c)
                    << z << " " << r << " " << c;
}
