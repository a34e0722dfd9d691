/*
 * Checks how CaVolumeBuilder turns a list of slices into one volume. The work is lazy: the builder
 * binds to the first image that asks for geometry, and only then are the slices sorted and the
 * stack classified, so the order of calls in these tests matters. Evenly spaced stacks are
 * regular, others are resampled onto planes or refused with an error kept in the builder. Builders
 * are declared before their images because the images point to them.
 */
#include "ImageProcessing/CaVolumeBuilder.h"
#include "LegacyImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using legacytest::OutputCapture;
using legacytest::slicesAt;

namespace {

const TVector3d<double> unitSpacing(1.0, 1.0, 1.0);

// Reads the slice list in its current order without asking for geometry, so it can show whether
// sorting has happened yet.
std::vector<double> zPositions(const CaImage& volume)
{
    std::vector<double> zs;
    for (const CaImage* slice : volume.getRawData())
        zs.push_back(slice->getOrigin().z());
    return zs;
}

} // namespace

TEST(CaVolumeBuilder, ASingleSliceIsARegularStack)
{
    CaVolumeBuilder builder;
    // The columns have lengths 2, 3 and 5, which shows that the given axes are not normalised
    // while the third is replaced.
    const Matrix3x3 skewed(2, 0, 0, 0, 3, 0, 0, 0, 5);
    OutputCapture output;
    auto volume = CaImage::create(
        {legacytest::makeSlice(256, 128, TVector3d<double>(0.5, 0.5, 2.0), Vector3d(4, 5, 6),
                               legacytest::constant(1), skewed)},
        &builder);
    EXPECT_EQ(volume->getDimensions(), TVector3d<int>(256, 128, 1));
    EXPECT_EQ(volume->getSpacing(), TVector3d<double>(0.5, 0.5, 2.0));
    EXPECT_EQ(volume->getOrigin(), Vector3d(4, 5, 6));
    // Columns 0 and 1 as given, column 2 the unit normal.
    EXPECT_EQ(volume->getOrientation(), Matrix3x3(2, 0, 0, 0, 3, 0, 0, 0, 1));
    EXPECT_TRUE(builder.isRegularStack());
    EXPECT_FALSE(builder.isParallelStack());
    // Size is count times spacing: 256 * 0.5, 128 * 0.5 and 1 * 2. With one slice the extent along
    // z comes from its thickness alone.
    EXPECT_EQ(builder.getBoundingBox().size, Vector3d(128, 64, 2));
    EXPECT_EQ(builder.getLastError(), CaError::nullError);
    EXPECT_EQ(output.take(), "");
}

TEST(CaVolumeBuilder, EvenlySpacedSlicesAreSortedAndRegular)
{
    CaVolumeBuilder builder;
    OutputCapture output;
    auto volume = CaImage::create(slicesAt({4, 0, 2}, TVector3d<double>(0.5, 0.25, 2.0)), &builder);
    // The list is still in the order it was given. The getDimensions() call after this is what
    // sorts it, so these expectations cannot change places.
    EXPECT_EQ(zPositions(*volume), std::vector<double>({4, 0, 2}));
    EXPECT_EQ(volume->getDimensions(), TVector3d<int>(3, 2, 3));
    EXPECT_EQ(zPositions(*volume), std::vector<double>({0, 2, 4}));
    EXPECT_TRUE(builder.isRegularStack());
    EXPECT_TRUE(builder.isParallelStack());
    EXPECT_EQ(builder.getSliceDistance(), 2.0);
    // The box begins half a voxel before the centre of the first one: x and y start at 1 and 2
    // with spacings 0.5 and 0.25, and z is 0 - 2 / 2 = -1.
    EXPECT_EQ(builder.getBoundingBox().origin, Vector3d(1 - 0.25, 2 - 0.125, -1));
    EXPECT_EQ(builder.getOrientation(), Matrix3x3());
    EXPECT_EQ(builder.getOrigin(), Vector3d(0, 0, 0));
    EXPECT_EQ(builder.getWorld2CaImageTransform(), TransMatrix3d());
    EXPECT_EQ(output.take(), "");
}

TEST(CaVolumeBuilder, ThicknessOtherThanTheStepMakesAParallelStackThatKeepsItsLastSlice)
{
    CaVolumeBuilder builder;
    OutputCapture output;
    // The slices are 2 apart but only 1 thick, so the stack is parallel without being regular. The
    // distance between the slices, not the thickness, becomes the spacing along z.
    auto volume = CaImage::create(slicesAt({0, 2, 4}, TVector3d<double>(0.5, 0.25, 1.0)), &builder);
    // Planes at 0, 2 and 4: the last slice has a plane of its own.
    EXPECT_EQ(volume->getDimensions(), TVector3d<int>(3, 2, 3));
    EXPECT_EQ(volume->getSpacing(), TVector3d<double>(0.5, 0.25, 2.0));
    EXPECT_FALSE(builder.isRegularStack());
    EXPECT_TRUE(builder.isParallelStack());
    // Dimensions and spacing are printed for this stack, whereas the regular stacks above print
    // nothing.
    EXPECT_EQ(output.take(), "   dimensions: [3, 2, 3]\n   spacing    : [0.5, 0.25, 2]\n");
    EXPECT_EQ(builder.getLastError(), CaError::nullError);
    EXPECT_EQ(volume->getOrigin(), Vector3d(1, 2, 0));
}

TEST(CaVolumeBuilder, StepsWithinAThousandthAreEquidistant)
{
    struct Case
    {
        double secondStep;
        bool regular;
    };
    // The steps are compared with each other: 1 against 1.0005 differs by 0.0005 and still counts
    // as even, 1 against 1.002 differs by 0.002 and does not. The second stack stays parallel.
    for (const Case c : {Case{1.0005, true}, Case{1.002, false}}) {
        CaVolumeBuilder builder;
        OutputCapture output;
        auto volume = CaImage::create(slicesAt({0, 1, 1 + c.secondStep}, unitSpacing), &builder);
        volume->getDimensions();
        EXPECT_EQ(builder.isRegularStack(), c.regular) << c.secondStep;
        EXPECT_TRUE(builder.isParallelStack()) << c.secondStep;
    }
}

TEST(CaVolumeBuilder, StacksItCannotPlaceAreRenderedWithAnErrorKept)
{
    struct Case
    {
        const char* name;
        std::vector<Vector3d> origins;
        std::vector<TVector3d<double>> spacings;
        std::vector<int> widths;
        bool parallel;
        bool error;
    };
    // In the first case each slice moves by (1, 0, 1), so the line through the origins is not the
    // slice normal. The second has the same origins, but a differing spacing in the middle slice
    // leads to a parallel result without an error. The third differs in the width of one slice.
    const Case cases[] = {
        {"tilted",
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}},
         {unitSpacing, unitSpacing, unitSpacing},
         {3, 3, 3},
         false,
         true},
        {"spacing differs only",
         {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}},
         {unitSpacing, TVector3d<double>(1, 2, 1), unitSpacing},
         {3, 3, 3},
         true,
         false},
        {"dimensions differ",
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}},
         {unitSpacing, unitSpacing, unitSpacing},
         {3, 4, 3},
         false,
         true},
    };
    for (const Case& c : cases) {
        CaVolumeBuilder builder;
        CaImage::SliceList slices;
        for (std::size_t i = 0; i < 3; ++i)
            slices.push_back(legacytest::makeSlice(c.widths[i], 2, c.spacings[i], c.origins[i],
                                                   legacytest::constant(1)));
        OutputCapture output;
        auto volume = CaImage::create(slices, &builder);
        // Asking for the dimensions makes the builder examine the stack. The flags and the error
        // read below mean nothing before that.
        const TVector3d<int> dimensions = volume->getDimensions();
        EXPECT_FALSE(builder.isRegularStack()) << c.name;
        EXPECT_EQ(builder.isParallelStack(), c.parallel) << c.name;
        if (c.error) {
            EXPECT_EQ(builder.getLastError().getId(), "CaVolumeBuilder::UNSUPPORTED") << c.name;
            EXPECT_EQ(builder.getLastError().getMessage(),
                      "this slice configuration is unsupported.");
        } else {
            EXPECT_EQ(builder.getLastError(), CaError::nullError) << c.name;
        }
        if (std::string(c.name) == "tilted") {
            EXPECT_TRUE(builder.isTilted());
            // The z axis runs from the first to the last slice, one plane per slice.
            EXPECT_EQ(dimensions, TVector3d<int>(3, 2, 3));
        }
    }
}

TEST(CaVolumeBuilder, CoincidentSlicesAndOversizedVolumesAreRefused)
{
    {
        CaVolumeBuilder builder;
        OutputCapture output;
        // Two slices at z 0 leave a step of zero, from which no plane spacing can be derived. The
        // volume then reports empty dimensions, and asking for data does not produce a buffer.
        auto volume = CaImage::create(slicesAt({0, 0, 1}, unitSpacing), &builder);
        EXPECT_EQ(volume->getDimensions(), TVector3d<int>(0, 0, 0));
        EXPECT_EQ(builder.getLastError().getId(), "CaVolumeBuilder::COINCIDENT_SLICES");
        EXPECT_FALSE(builder.isParallelStack());
        volume->getData();
        EXPECT_EQ(volume->getDataSize(), 0);
    }
    {
        CaVolumeBuilder builder;
        OutputCapture output;
        // Planes 1e-4 apart over 10 units: 100001 planes of 200 x 200 floats.
        auto volume = CaImage::create(
            legacytest::slicesAt<CaImageFloat>({0, 1e-4, 10}, unitSpacing, 200, 200), &builder);
        // 100001 * 200 * 200 * 4 bytes is about 16 GB. The builder has to notice this from the
        // geometry, before anything is allocated.
        EXPECT_EQ(volume->getDimensions(), TVector3d<int>(0, 0, 0));
        EXPECT_EQ(builder.getLastError().getId(), "CaVolumeBuilder::TOO_LARGE");
        EXPECT_EQ(volume->getDataSize(), 0);
    }
}

TEST(CaVolumeBuilder, AnEmptyStackHasNoGeometry)
{
    CaVolumeBuilder builder;
    // The image is constructed directly because CaImage::create() refuses an empty list. No slices
    // is not an error for the builder: the geometry is zero, even after an origin was set, and
    // only loading fails.
    CaImageFloat volume(CaImage::SliceList(), &builder);
    volume.setOrigin(Vector3d(3, 3, 3));
    EXPECT_TRUE(builder.hasNoSlices());
    EXPECT_EQ(volume.getDimensions(), TVector3d<int>(0, 0, 0));
    EXPECT_EQ(volume.getSpacing(), TVector3d<double>(0, 0, 0));
    EXPECT_EQ(builder.getLastError(), CaError::nullError);
    EXPECT_FALSE(volume.loadData());
}

TEST(CaVolumeBuilder, OneBuilderServesTheFirstImageThatAsks)
{
    CaVolumeBuilder builder;
    // Before it is bound to an image the builder has no orientation, and it answers with a zero
    // matrix, not the identity.
    EXPECT_EQ(builder.getOrientation(), Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0));
    OutputCapture output;
    auto first = CaImage::create(slicesAt({0, 1}, unitSpacing), &builder);
    auto second = CaImage::create(slicesAt({0, 1, 2, 3}, unitSpacing), &builder);
    // Creating the images did not bind the builder; this call does. The second image then gets no
    // geometry from it, and an explicit init() cannot move the binding either.
    EXPECT_EQ(first->getDimensions().z, 2);
    EXPECT_EQ(builder.getImage(), first.get());
    EXPECT_EQ(second->getDimensions().z, 0);
    builder.init(second.get());
    EXPECT_EQ(builder.getImage(), first.get());
}

TEST(CaVolumeBuilder, OriginAndOrientationSetByTheUserOutliveTheDerivedOnes)
{
    CaVolumeBuilder builder;
    OutputCapture output;
    auto volume = CaImage::create(slicesAt({0, 1, 2}, unitSpacing), &builder);
    // Before any geometry was read: the builder binds first.
    volume->setOrigin(Vector3d(10, 20, 30));
    EXPECT_EQ(builder.getImage(), volume.get());
    EXPECT_EQ(volume->getDimensions(), TVector3d<int>(3, 2, 3));
    // Reading the dimensions works out an origin from the slices, which would be (1, 2, 0), and
    // must not overwrite the one set before.
    EXPECT_EQ(volume->getOrigin(), Vector3d(10, 20, 30));
    const Matrix3x3 flipped(-1, 0, 0, 0, 1, 0, 0, 0, -1);
    volume->setOrientation(flipped);
    EXPECT_EQ(volume->getOrientation(), flipped);
    // The voxels still come from the slices where they lie.
    auto* data = static_cast<const std::uint8_t*>(volume->getData());
    // Each slice has 3 * 2 = 6 pixels, so this is the last pixel of the slice at z 2, unmoved by
    // the flipped orientation.
    EXPECT_EQ(data[2 * 6 + 5], 25);
}

TEST(CaVolumeBuilder, CopiesOfAVolumeOutliveTheOriginal)
{
    CaVolumeBuilder builder;
    OutputCapture output;
    auto volume = CaImage::create(slicesAt({0, 1, 2}, unitSpacing), &builder);
    auto copy = volume->clone();
    auto assigned = CaImage::create(CaPixelTraits::PIXEL_UCHAR, CaImage::SCALAR,
                                    TVector3d<int>(1, 1, 1), unitSpacing);
    *assigned = *volume;
    volume.reset();
    // Destroying the bound image must clear the builder's pointer to it. Otherwise the builder
    // would refer to a dead object, and the copy could not bind.
    EXPECT_EQ(builder.getImage(), nullptr);
    ASSERT_NE(copy->getData(), nullptr);
    EXPECT_EQ(copy->getDataSize(), 18);
    EXPECT_EQ(static_cast<const std::uint8_t*>(copy->getData())[6], 10);
    // The builder serves one image at a time, so the copy has to go before the assigned volume can
    // bind and load its 18 voxels.
    copy.reset();
    ASSERT_NE(assigned->getData(), nullptr);
    EXPECT_EQ(static_cast<const std::uint8_t*>(assigned->getData())[17], 25);
}

TEST(CaVolumeBuilder, BoundingBoxOfPoints)
{
    legacytest::OpenBuilder builder;
    std::vector<Vector3d> corners;
    // The bits of i choose the corner: bit 0 picks x, bit 1 y and bit 2 z. For example i = 5 gives
    // (2, 0, 4).
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? 2 : 0, i & 2 ? 3 : 0, i & 4 ? 4 : 0);
    const auto box = builder.calculateBoundingBox(corners, true);
    EXPECT_EQ(box.origin, Vector3d(0, 0, 0));
    EXPECT_EQ(box.size, Vector3d(2, 3, 4));
    EXPECT_EQ(box.axes[0], Vector3d(1, 0, 0));
    EXPECT_EQ(box.axes[2], Vector3d(0, 0, 1));

    // Both points lie at z 1, so there is no extent along z and no axis to normalise; the zero
    // vector stands for it. An empty list likewise gives a box of size zero.
    const auto flat = builder.calculateBoundingBox({{0, 0, 1}, {1, 2, 1}}, false);
    EXPECT_EQ(flat.axes[2], Vector3d(0, 0, 0));
    EXPECT_EQ(builder.calculateBoundingBox({}, false).size, Vector3d(0, 0, 0));
}

TEST(CaVolumeBuilder, AssignedVolumesRebuildTheirVoxelsFromTheNewSlices)
{
    // Builders outlive the images that point to them.
    CaVolumeBuilder firstBuilder;
    CaVolumeBuilder secondBuilder;
    CaVolumeBuilder thirdBuilder;
    OutputCapture output;
    auto volume = CaImage::create(slicesAt({0, 1, 2}, unitSpacing), &firstBuilder);
    // The voxels are copied out because the assignment further down replaces the buffer this
    // pointer refers to. They serve as the reference for the last check.
    const std::vector<std::uint8_t> original(static_cast<const std::uint8_t*>(volume->getData()),
                                             static_cast<const std::uint8_t*>(volume->getData())
                                                 + 18);

    // Slices of the same geometry with other values: no voxel of the old
    // ones may survive.
    CaImage::SliceList others;
    // Each slice is filled with its own z, so voxel i must read 5 + i / 6: indices 0 to 5 give 5,
    // 6 to 11 give 6 and 12 to 17 give 7.
    for (double z : {5.0, 6.0, 7.0})
        others.push_back(
            legacytest::makeSlice(3, 2, unitSpacing, Vector3d(1, 2, z), legacytest::constant(z)));
    auto other = CaImage::create(others, &secondBuilder);
    *volume = *other;
    const auto* values = static_cast<const std::uint8_t*>(volume->getData());
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(values[i], 5 + i / 6) << i;

    // A copy that shares the builder bound to its target: the copied slices
    // come in the builder's order again.
    auto again = CaImage::create(slicesAt({0, 1, 2}, unitSpacing), &thirdBuilder);
    // Loading first binds the builder and sorts the slices. The clone then lists its slices
    // farthest first, so after the assignment they must be sorted again, or the voxels would come
    // out with z reversed.
    again->getData();
    const auto copy = again->clone();
    *again = *copy;
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(again->getData()),
                                        static_cast<const std::uint8_t*>(again->getData()) + 18),
              original);
}
