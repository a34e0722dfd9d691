/*
 * Checks CaImage and its typed subclasses CaImageT, from the factory through buffer allocation,
 * element access, copying and slice lists. An image of fixed geometry gets its buffer on the first
 * getData() call, so tests that write or copy pixels make that call first. Images made from slices
 * take ownership of them on success and get their geometry from a CaVolumeBuilder, which must
 * outlive them. Refusals are checked through the return value and the captured error text, and the
 * captures are scoped so that each sees only its own messages.
 */
#include "ImageProcessing/CaImageT.h"
#include "LegacyImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using legacytest::ErrorCapture;
using legacytest::OutputCapture;

namespace {

std::unique_ptr<CaImage> scalarImage(CaPixelTraits::PixelDataType type, int x, int y, int z)
{
    return CaImage::create(type, CaImage::SCALAR, TVector3d<int>(x, y, z),
                           TVector3d<double>(1.0, 1.0, 1.0));
}

} // namespace

TEST(CaImage, EveryPixelTypeHasItsClassIdAndSize)
{
    struct Case
    {
        CaPixelTraits::PixelDataType type;
        int size;
    };
    // The long types are expected at 4 bytes whatever the platform's own long is. Each image has 2
    // x 2 x 1 = 4 pixels, so PIXEL_DOUBLE must report 4 * 8 = 32 bytes.
    const Case cases[] = {
        {CaPixelTraits::PIXEL_CHAR, 1},  {CaPixelTraits::PIXEL_UCHAR, 1},
        {CaPixelTraits::PIXEL_SHORT, 2}, {CaPixelTraits::PIXEL_USHORT, 2},
        {CaPixelTraits::PIXEL_INT, 4},   {CaPixelTraits::PIXEL_UINT, 4},
        {CaPixelTraits::PIXEL_LONG, 4},  {CaPixelTraits::PIXEL_ULONG, 4},
        {CaPixelTraits::PIXEL_FLOAT, 4}, {CaPixelTraits::PIXEL_DOUBLE, 8},
    };
    for (const Case& c : cases) {
        const auto image = scalarImage(c.type, 2, 2, 1);
        ASSERT_TRUE(image) << c.type;
        EXPECT_EQ(image->getPixelDataType(), c.type);
        EXPECT_EQ(image->getPixelSize(), c.size) << c.type;
        EXPECT_EQ(image->getDataSize(), 4 * c.size) << c.type;
    }
    // Long and int pixels have the same size, but their classes must stay distinct, or the pixel
    // type could not be told from the class.
    EXPECT_NE(typeid(CaImageLong), typeid(CaImageInt));
    EXPECT_NE(typeid(CaImageULong), typeid(CaImageUInt));
}

TEST(CaImage, PixelTypesWithoutClassGiveNothingAndLogNothing)
{
    ErrorCapture errors;
    // These values have no pixel class. The factory answers with an empty pointer and stays
    // silent, in contrast to an undefined image type, which is logged and thrown.
    for (int type : {-1, 0, 11})
        EXPECT_FALSE(scalarImage(CaPixelTraits::PixelDataType(type), 2, 2, 1)) << type;
    EXPECT_EQ(errors.text(), "");
}

TEST(CaImage, UndefinedImageTypeIsLoggedAndThrown)
{
    ErrorCapture errors;
    EXPECT_THROW(CaImage::create(CaPixelTraits::PIXEL_FLOAT, CaImage::UNDEFINED,
                                 TVector3d<int>(2, 2, 2), TVector3d<double>(1.0, 1.0, 1.0)),
                 std::invalid_argument);
    // The whole message is compared, including the location written in it, so a change to that
    // text in the library breaks this check.
    EXPECT_EQ(errors.text(),
              "ERROR# in libraries\\Core\\src\\ImageProcessing\\CaImage at line: "
              "57: Cannot create image of type UNDEFINED\n");
}

TEST(CaImage, ChannelsFollowTheImageType)
{
    EXPECT_EQ(CaImage::getChannelsFromType(CaImage::SCALAR), 1);
    EXPECT_EQ(CaImage::getChannelsFromType(CaImage::RGB), 3);
    EXPECT_EQ(CaImage::getChannelsFromType(CaImage::RGBA), 4);
    EXPECT_EQ(CaImage::getChannelsFromType(CaImage::THREE_CHANNEL), 3);
    EXPECT_EQ(CaImage::getChannelsFromType(CaImage::ImageType(5)), 0);

    const auto rgb = CaImage::create(CaPixelTraits::PIXEL_USHORT, CaImage::RGB,
                                     TVector3d<int>(4, 3, 2), TVector3d<double>(1.0, 1.0, 1.0));
    // 4 * 3 * 2 = 24 pixels, times 3 channels, times 2 bytes, makes 144.
    EXPECT_EQ(rgb->getDataSize(), 144);
}

TEST(CaImage, AnImageTypeWithoutChannelsGetsNoBuffer)
{
    ErrorCapture errors;
    // A type with zero channels still yields an image object, but one that cannot allocate.
    // Callers therefore have to check getData() and not only the pointer from create().
    const auto image = CaImage::create(CaPixelTraits::PIXEL_SHORT, CaImage::ImageType(5),
                                       TVector3d<int>(2, 2, 1), TVector3d<double>(1.0, 1.0, 1.0));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getData(), nullptr);
    EXPECT_EQ(image->getDataSize(), 0);
    int channels = 7;
    EXPECT_FALSE(image->getNumberOfChannels(channels));
    // On failure the output argument keeps the value the caller put in.
    EXPECT_EQ(channels, 7);
    EXPECT_NE(errors.text().find("CaImageT at line: 146: Cannot allocate image data. Number of "
                                 "image channels are not defined."),
              std::string::npos);
}

TEST(CaImage, DimensionsBeyondTheAddressableSizeAreRefused)
{
    ErrorCapture errors;
    // One case per way to fail: a negative extent, 65536 * 65536 = 2^32 pixels, which overflows a
    // 32-bit count, and 2048 * 2048 * 256 = 2^30 pixels, whose count fits but whose size of 2^32
    // bytes for floats does not.
    for (const TVector3d<int>& d : {TVector3d<int>(-1, 2, 2), TVector3d<int>(65536, 65536, 1),
                                    TVector3d<int>(2048, 2048, 256)}) {
        const auto image = CaImage::create(CaPixelTraits::PIXEL_FLOAT, CaImage::SCALAR, d,
                                           TVector3d<double>(1.0, 1.0, 1.0));
        EXPECT_EQ(image->getData(), nullptr) << d;
        EXPECT_EQ(image->getDataSize(), 0) << d;
    }
    EXPECT_NE(errors.text().find("do not fit"), std::string::npos);
}

TEST(CaImage, ValuesAreWrittenOnlyInsideTheImage)
{
    CaImageT<std::uint16_t> image(CaImage::RGB, TVector3d<int>(4, 3, 2),
                                  TVector3d<double>(1.0, 1.0, 1.0));
    // This call also allocates the buffer. Without it setValue() would refuse the valid writes
    // further down too.
    ASSERT_NE(image.getData(), nullptr);
    struct Case
    {
        unsigned x, y, z, c;
        int line;
    };
    // The first four rows exceed one index by exactly one. The last is what -1 becomes as an
    // unsigned argument. A bad channel is reported from a different place than a bad position,
    // hence the two numbers.
    const Case refused[] = {{4, 0, 0, 0, 327},
                            {0, 3, 0, 0, 327},
                            {0, 0, 2, 0, 327},
                            {0, 0, 0, 3, 332},
                            {0xFFFFFFFFu, 0, 0, 0, 327}};
    for (const Case& c : refused) {
        ErrorCapture errors;
        EXPECT_FALSE(image.setValue(c.x, c.y, c.z, c.c, 5));
        EXPECT_EQ(errors.text(),
                  "ERROR# in libraries\\core\\src\\imageprocessing\\CaImageT at "
                  "line: "
                      + std::to_string(c.line) + ":  Index out of range \n");
    }
    ASSERT_TRUE(image.setValue(3, 2, 1, 2, 999));
    const auto* data = static_cast<const std::uint16_t*>(image.getData());
    // The last element is 4 * 3 * 2 * 3 - 1 = 71, which is where x 3, y 2, z 1, channel 2 must
    // land.
    EXPECT_EQ(data[4 * 3 * 2 * 3 - 1], 999);
    ASSERT_TRUE(image.setValue(1, 2, 1, 1, 42));
    // Channels are interleaved, x runs fastest and z slowest: (1 * 3 + 2) * 4 + 1 = 21 pixels come
    // before, and 21 * 3 + 1 = 64.
    EXPECT_EQ(data[((1 * 3 + 2) * 4 + 1) * 3 + 1], 42);
    EXPECT_EQ(image.getValue(1, 2, 1, 1), 42);
}

TEST(CaImage, WritingWithoutABufferIsRefused)
{
    ErrorCapture errors;
    // getData() is deliberately not called, so there is no buffer yet. setValue() must not
    // allocate one on its own, which hasData() confirms afterwards.
    CaImageT<float> image(CaImage::SCALAR, TVector3d<int>(2, 2, 1), TVector3d<double>(1, 1, 1));
    EXPECT_FALSE(image.setValue(0, 0, 0, 0, 1.0f));
    EXPECT_FALSE(image.hasData());
}

TEST(CaImage, ExtremesSkipNotANumberAndStartAtTheTypeLimits)
{
    // With negative values only, a maximum search that started at 0 would wrongly answer 0. The
    // NaN sits between the two numbers so that it is met after a valid value and before another.
    CaImageT<float> negative(CaImage::SCALAR, TVector3d<int>(3, 1, 1), TVector3d<double>(1, 1, 1));
    auto* values = static_cast<float*>(negative.getData());
    values[0] = -3.0f;
    values[1] = std::numeric_limits<float>::quiet_NaN();
    values[2] = -0.5f;
    EXPECT_EQ(negative.getMaxValue(), -0.5);
    EXPECT_EQ(negative.getMinValue(), -3.0);

    // An image without pixels returns the start value of the search: the type's largest value for
    // the minimum and its lowest for the maximum. Callers must not take these for real pixel
    // values.
    CaImageT<std::uint8_t> emptyBytes(CaImage::SCALAR, TVector3d<int>(0, 4, 1),
                                      TVector3d<double>(1, 1, 1));
    EXPECT_EQ(emptyBytes.getMinValue(), 255.0);
    CaImageT<std::int16_t> emptyShorts(CaImage::SCALAR, TVector3d<int>(4, 0, 1),
                                       TVector3d<double>(1, 1, 1));
    EXPECT_EQ(emptyShorts.getMaxValue(), -32768.0);
    CaImageULong emptyLongs(CaImage::SCALAR, TVector3d<int>(0, 0, 0), TVector3d<double>(1, 1, 1));
    EXPECT_EQ(emptyLongs.getMinValue(), 4294967295.0);
}

TEST(CaImage, ACloneHasItsOwnCopyOfThePixels)
{
    CaImageT<float> image(CaImage::SCALAR, TVector3d<int>(2, 2, 1), TVector3d<double>(1, 1, 1));
    {
        // The inner scope ends this capture before the next one starts. Cloning an image without a
        // buffer must neither copy nor allocate, so nothing is printed.
        OutputCapture output;
        const auto bare = image.clone();
        EXPECT_FALSE(bare->hasData());
        EXPECT_EQ(output.take(), "");
    }
    auto* values = static_cast<float*>(image.getData());
    for (int i = 0; i < 4; ++i)
        values[i] = 1.5f * i;
    OutputCapture output;
    const auto copy = image.clone();
    // Four floats of 4 bytes. The printed line shows that one copy of the pixels took place.
    EXPECT_EQ(output.take(), "*** copying 16 bytes\n");
    auto* copied = static_cast<float*>(copy->getData());
    ASSERT_NE(copied, values);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(copied[i], 1.5f * i);
    copied[0] = 99.0f;
    EXPECT_EQ(values[0], 0.0f);
}

TEST(CaImage, AssigningAnotherGeometryReleasesTheBufferThatNoLongerFits)
{
    // The target's buffer holds 2 * 2 floats, or 16 bytes, while the geometry assigned below needs
    // 8 * 8 * 4 * 4 = 1024. Keeping the old buffer would let setValue() write past its end, since
    // the index check goes by the dimensions.
    CaImageT<float> target(CaImage::SCALAR, TVector3d<int>(2, 2, 1), TVector3d<double>(1, 1, 1));
    ASSERT_NE(target.getData(), nullptr);
    CaImageT<float> larger(CaImage::SCALAR, TVector3d<int>(8, 8, 4), TVector3d<double>(1, 1, 1));
    CaImage& base = target;
    base = static_cast<const CaImage&>(larger);
    EXPECT_FALSE(target.hasData());
    EXPECT_EQ(target.getDimensions(), TVector3d<int>(8, 8, 4));
    // The next access allocates a buffer of the new size, which the last
    // element may be written to.
    ASSERT_NE(target.getData(), nullptr);
    EXPECT_EQ(target.getDataSize(), 8 * 8 * 4 * 4);
    EXPECT_TRUE(target.setValue(7, 7, 3, 0, 1.0f));

    // Here the source has a buffer, so its pixels come along with the geometry: 3 floats, 12
    // bytes.
    CaImageT<float> source(CaImage::SCALAR, TVector3d<int>(3, 1, 1), TVector3d<double>(2, 2, 2));
    auto* values = static_cast<float*>(source.getData());
    values[0] = 4.0f;
    values[1] = 5.0f;
    values[2] = 6.0f;
    OutputCapture output;
    target = source;
    EXPECT_EQ(output.take(), "*** copying 12 bytes\n");
    EXPECT_EQ(target.getValue(2, 0, 0, 0), 6.0f);
    EXPECT_EQ(target.getSpacing(), TVector3d<double>(2, 2, 2));
}

TEST(CaImage, AssignmentReplacesTheSlicesItHeld)
{
    // The builders are declared before the images so that they are destroyed after them.
    CaVolumeBuilder firstBuilder;
    CaVolumeBuilder secondBuilder;
    OutputCapture output;
    auto three = CaImage::create(legacytest::slicesAt({0, 1, 2}, TVector3d<double>(1, 1, 1)),
                                 &firstBuilder);
    auto two
        = CaImage::create(legacytest::slicesAt({5, 6}, TVector3d<double>(1, 1, 1)), &secondBuilder);
    *three = *two;
    EXPECT_EQ(three->getRawData().size(), 2u);
    // The builder is taken over together with the slices. Slices left with the former builder
    // would get geometry worked out for another list.
    EXPECT_EQ(three->getBuilder(), &secondBuilder);
    EXPECT_EQ(three->getDimensions(), TVector3d<int>(3, 2, 2));
}

TEST(CaImage, PlaneOrderPutsTheFarthestSliceAlongTheNormalFirst)
{
    std::unique_ptr<CaImage> near(legacytest::makeSlice(
        2, 2, TVector3d<double>(1, 1, 1), Vector3d(0, 0, 1), legacytest::constant(0)));
    std::unique_ptr<CaImage> far(legacytest::makeSlice(2, 2, TVector3d<double>(1, 1, 1),
                                                       Vector3d(0, 0, 5), legacytest::constant(0)));
    // The comparison must be strict, with false for an element against itself, because standard
    // sorting requires a strict weak ordering.
    EXPECT_TRUE(CaImage::PlaneSortOp(far.get(), near.get()));
    EXPECT_FALSE(CaImage::PlaneSortOp(near.get(), far.get()));
    EXPECT_FALSE(CaImage::PlaneSortOp(near.get(), near.get()));

    // A copy of a slice-built image keeps its slice clones in that order.
    auto volume = CaImage::create({near.release(), far.release()}, nullptr);
    // The volume was given z 1 before z 5, and the clone lists 5 before 1. The raw pointers were
    // released into the volume, so near and far are null from here on.
    const auto copy = volume->clone();
    const auto slices = copy->getRawData();
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0]->getOrigin().z(), 5.0);
    EXPECT_EQ(slices[1]->getOrigin().z(), 1.0);
}

TEST(CaImage, SlicesWithoutABuilderMakeAPlainImage)
{
    // Without a builder nobody derives geometry from the slices, so the dimensions stay zero and
    // loadData() fails. The origin can still be set and read back directly.
    auto volume
        = CaImage::create(legacytest::slicesAt({0, 1}, TVector3d<double>(1, 1, 1)), nullptr);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->getDimensions(), TVector3d<int>(0, 0, 0));
    int channels = 0;
    EXPECT_TRUE(volume->getNumberOfChannels(channels));
    EXPECT_EQ(channels, 1);
    EXPECT_FALSE(volume->loadData());
    volume->setOrigin(Vector3d(1, 2, 3));
    EXPECT_EQ(volume->getOrigin(), Vector3d(1, 2, 3));
}

TEST(CaImage, SliceListsThatCannotFormOneVolumeAreRefusedAndStayTheCallers)
{
    using Slices = std::vector<std::unique_ptr<CaImage>>;
    // Wraps raw slices in owning pointers. A refused list stays with the caller, so without this
    // the slices of the failing cases would leak.
    auto own = [](const CaImage::SliceList& list) {
        Slices owned;
        for (CaImage* slice : list)
            owned.emplace_back(slice);
        return owned;
    };
    CaVolumeBuilder builder;
    {
        ErrorCapture errors;
        Slices mixed = own(
            {legacytest::makeSlice<CaImageShort>(2, 2, TVector3d<double>(1, 1, 1), Vector3d(),
                                                 legacytest::constant(1)),
             legacytest::makeSlice<CaImageUShort>(2, 2, TVector3d<double>(1, 1, 1),
                                                  Vector3d(0, 0, 1), legacytest::constant(1))});
        // Passing get() while the vector still owns the slices is right only because create()
        // refuses them. Had it accepted, both the volume and the vector would delete them.
        EXPECT_FALSE(CaImage::create({mixed[0].get(), mixed[1].get()}, &builder));
        EXPECT_EQ(errors.text(),
                  "ERROR# in libraries\\Core\\src\\ImageProcessing\\CaImage at "
                  "line: 351: The pixel type varies among slices.\n");
    }
    {
        ErrorCapture errors;
        Slices colour;
        colour.emplace_back(new CaImageT<std::uint8_t>(CaImage::RGB, TVector3d<int>(2, 2, 1),
                                                       TVector3d<double>(1, 1, 1)));
        EXPECT_FALSE(CaImage::create({colour[0].get()}, &builder));
        EXPECT_NE(errors.text().find("single-channel"), std::string::npos);
    }
    {
        ErrorCapture errors;
        // An empty list and a list holding a null pointer are both refused with a logged error and
        // an empty result.
        EXPECT_FALSE(CaImage::create(CaImage::SliceList(), &builder));
        EXPECT_FALSE(CaImage::create(CaImage::SliceList{nullptr}, &builder));
        EXPECT_NE(errors.text(), "");
    }
    Slices shorts = own(legacytest::slicesAt<CaImageShort>({0, 1}, TVector3d<double>(1, 1, 1)));
    // This list is acceptable, so ownership is released to the volume. The cast then checks that
    // the volume's class follows the pixel type of its slices.
    auto volume = CaImage::create({shorts[0].release(), shorts[1].release()}, &builder);
    ASSERT_TRUE(volume);
    EXPECT_NE(dynamic_cast<CaImageShort*>(volume.get()), nullptr);
}

TEST(TVector3d, IndicesBeyondTheThirdComponentThrow)
{
    TVector3d<int> v(1, 2, 3);
    EXPECT_EQ(v[0] + v[1] + v[2], 6);
    testing::internal::CaptureStderr();
    // Each bad index writes one line to stderr before it throws, so two accesses give the same
    // line twice.
    EXPECT_THROW(v[3], std::out_of_range);
    EXPECT_THROW(v[-1], std::out_of_range);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TVector3d<T>::operator[]] Index out of range\n"
              "[TVector3d<T>::operator[]] Index out of range\n");
    std::ostringstream text;
    text << TVector3d<double>(0.5, 1, -2);
    EXPECT_EQ(text.str(), "[0.5, 1, -2]");
}
