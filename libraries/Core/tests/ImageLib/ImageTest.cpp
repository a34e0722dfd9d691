/*
 * Checks the behaviour of krv::Image from creation to destruction: buffer sizes, start values,
 * refused types and sizes, copies, regions, assignment, geometry, identity and use across threads.
 * Several tests fill an image with a byte pattern through fillBytes, give it a rotated
 * orientation, and then compare a derived image with it through bytesOf and same, so that lost
 * pixels or geometry show up exactly. The last test sends pointers through an ImageRelay with
 * queued connections, which need registered type names and a receiving thread that processes its
 * events.
 */
#include "ImageRelay.h"
#include "PixelValues.h"

#include "ImageLib/Image.h"
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include "ExceptionText.h"
#include "Patience.h"

#include "Matrix3x3.h"
#include "TransMatrix3d.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::Vector3;

namespace {

// The result is a snapshot that later writes to the image do not change; the assignment test
// relies on this to compare before and after.
std::vector<unsigned char> bytesOf(const Image& image)
{
    const auto* data = static_cast<const unsigned char*>(image.getData());
    return std::vector<unsigned char>(data, data + image.getSizeInBytes());
}

// Element by element, without the geometry tolerance.
bool same(const Matrix3x3& a, const Matrix3x3& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a[r][c] != b[r][c])
                return false;
    return true;
}

// The slanted axis keeps this far from the identity that new images start with, so a copy that
// forgot the orientation cannot pass.
const Matrix3x3 turned = Matrix3x3::makeRotation(Vector3d(1, 2, 3), 0.7);

// Neighbouring bytes differ, and because 7 is odd the pattern repeats only after 256 bytes. The
// images filled here are smaller, so a shifted or partly copied buffer does not match.
void fillBytes(Image& image)
{
    auto* data = static_cast<unsigned char*>(image.getData());
    for (int i = 0; i < image.getSizeInBytes(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + 3);
}

} // namespace

TEST(Image, EveryPixelTypeGetsTheBufferItsSizeNeeds)
{
    struct Case
    {
        ImageBase::PixelTypeId type;
        Vector3<int> dimensions;
        // For the packed formats this counts whole groups. CbYYCrYY puts 4 pixels into 6 bytes, so
        // 30 pixels make 7 groups and 42 bytes; Y41P puts 8 into 12, so 30 pixels make 36 bytes
        // and 7 pixels make none.
        int sizeInBytes;
    };
    // 5 x 3 x 2 = 30 pixels; packed formats store whole groups only.
    const std::vector<Case> cases = {
        {ImageBase::UInt8, {5, 3, 2}, 30},     {ImageBase::Int16, {5, 3, 2}, 60},
        {ImageBase::Int32, {5, 3, 2}, 120},    {ImageBase::Float, {5, 3, 2}, 120},
        {ImageBase::Double, {5, 3, 2}, 240},   {ImageBase::RGB16, {5, 3, 2}, 120},
        {ImageBase::RGB24, {5, 3, 2}, 90},     {ImageBase::RGB32, {5, 3, 2}, 120},
        {ImageBase::RGBA32, {5, 3, 2}, 120},   {ImageBase::BGR16, {5, 3, 2}, 120},
        {ImageBase::BGR24, {5, 3, 2}, 90},     {ImageBase::BGR32, {5, 3, 2}, 120},
        {ImageBase::BGRA32, {5, 3, 2}, 120},   {ImageBase::ARGB32, {5, 3, 2}, 120},
        {ImageBase::YUV444, {5, 3, 2}, 90},    {ImageBase::UInt16, {5, 3, 2}, 60},
        {ImageBase::CbYCrY, {5, 3, 2}, 60},    {ImageBase::YCbYCr, {5, 3, 2}, 60},
        {ImageBase::CbYYCrYY, {5, 3, 2}, 42},  {ImageBase::Y41P, {5, 3, 2}, 36},
        {ImageBase::YUYV, {5, 3, 2}, 60},      {ImageBase::PbYYPrYY, {5, 3, 2}, 42},
        {ImageBase::UInt8, {3, 2, 1}, 6},      {ImageBase::CbYCrY, {3, 1, 1}, 4},
        {ImageBase::Y41P, {7, 1, 1}, 0},       {ImageBase::UInt8, {0, 5, 5}, 0},
        {ImageBase::Double, {0, INT_MAX, INT_MAX}, 0},
        {ImageBase::Double, {INT_MAX, INT_MAX, 0}, 0},
    };
    for (const Case& c : cases) {
        // Names the type and size of the case in the failure messages of the checks below, which
        // would otherwise look alike for the whole table.
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.dimensions.x) + "x"
                     + std::to_string(c.dimensions.y) + "x" + std::to_string(c.dimensions.z));
        const ImagePtr image = Image::create(c.type, c.dimensions);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelTypeId(), c.type);
        EXPECT_EQ(image->getDimensions(), c.dimensions);
        // The 64-bit factor matters for INT_MAX x INT_MAX x 0: the first product would overflow an
        // int before the 0 is reached.
        EXPECT_EQ(image->getNumberOfPixels(),
                  c.dimensions.x * std::int64_t(c.dimensions.y) * c.dimensions.z);
        EXPECT_EQ(image->getSizeInBytes(), c.sizeInBytes);
        // The division needs a y of at least 1, which the whole table keeps; an image without rows
        // has its own test below.
        EXPECT_EQ(image->getLineSizeInBytes(), c.sizeInBytes / c.dimensions.y);
        // Holds for the cases of 0 bytes too: an empty image still has a non-null data pointer.
        EXPECT_NE(image->getData(), nullptr);
        EXPECT_EQ(image->getSpacing(), Vector3<double>(1, 1, 1));
        EXPECT_EQ(image->getOrigin(), Vector3d(0, 0, 0));
        EXPECT_TRUE(same(image->getOrientation(), Matrix3x3()));
    }
}

TEST(Image, ColourAndPackedPixelsStartBlack)
{
    // These formats store separate channels per pixel, so getPixel can check them one by one.
    for (const auto type : {ImageBase::RGB16, ImageBase::RGB24, ImageBase::RGB32, ImageBase::RGBA32,
                            ImageBase::BGR16, ImageBase::BGR24, ImageBase::BGR32, ImageBase::BGRA32,
                            ImageBase::ARGB32, ImageBase::YUV444}) {
        SCOPED_TRACE(type);
        const ImagePtr image = Image::create(type, {2, 2, 2});
        for (int i = 0; i < image->getNumberOfPixels(); ++i)
            for (const double channel : krv::test::getPixel(*image, i))
                EXPECT_EQ(channel, 0.0);
    }
    for (const auto type : {ImageBase::CbYCrY, ImageBase::YCbYCr, ImageBase::CbYYCrYY,
                            ImageBase::Y41P, ImageBase::YUYV, ImageBase::PbYYPrYY}) {
        SCOPED_TRACE(type);
        // The 32 pixels fill whole groups of 2, 4 and 8, so no format here has a remainder. The
        // raw bytes are compared because packed pixels share their chroma.
        const ImagePtr image = Image::create(type, {16, 2, 1});
        EXPECT_EQ(bytesOf(*image), std::vector<unsigned char>(image->getSizeInBytes(), 0));
    }
}

TEST(Image, UndefinedPixelTypeIsRefusedBeforeAnythingIsMade)
{
    for (const int value : {16, 99, 104, 112, -1}) {
        SCOPED_TRACE(value);
        const std::string message = krv::test::messageOf<krv::WatchdogException>(
            [&] { Image::create(static_cast<ImageBase::PixelTypeId>(value), {1, 1, 1}); });
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the message begins with the text. The rest of the message may vary.
        EXPECT_EQ(message.rfind("KRV_PIXEL_SWITCH called with unsupported pixel type pixelType in "
                                "libraries/Core/src/ImageLib/krvPixelTraits.cpp",
                                0),
                  0u)
            << message;
    }
}

TEST(Image, SizesAnImageCannotHoldAreRefusedNotAllocatedShort)
{
    struct Case
    {
        ImageBase::PixelTypeId type;
        Vector3<int> dimensions;
        const char* reason;
    };
    // The sizes lie on both sides of tricky arithmetic. 65536 x 32768 is 2^31, one byte over the
    // limit, and 46341 x 46341 is the first square above it. INT_MAX cubed is close to 2^93 and
    // would overflow even 64 bits, so a plain product checked afterwards is not enough.
    const std::vector<Case> cases = {
        {ImageBase::Double, {1024, 1024, 300}, "needs more than the 2147483647 bytes"},
        {ImageBase::UInt8, {65536, 32768, 1}, "needs more than the 2147483647 bytes"},
        {ImageBase::Int16, {1 << 30, 1, 1}, "needs more than the 2147483647 bytes"},
        {ImageBase::UInt8, {INT_MAX, INT_MAX, INT_MAX}, "needs more than the 2147483647 bytes"},
        {ImageBase::RGB24, {46341, 46341, 1}, "needs more than the 2147483647 bytes"},
        {ImageBase::CbYCrY, {1 << 30, 2, 1}, "needs more than the 2147483647 bytes"},
        {ImageBase::Y41P, {INT_MAX, 8, 1}, "needs more than the 2147483647 bytes"},
        {ImageBase::UInt8, {-1, 5, 5}, "negative dimensions"},
        {ImageBase::Float, {5, 5, -2}, "negative dimensions"},
        {ImageBase::YUYV, {4, -4, 1}, "negative dimensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dimensions.x) + "x" + std::to_string(c.dimensions.y) + "x"
                     + std::to_string(c.dimensions.z));
        const std::string message = krv::test::messageOf<krv::RuntimeException>(
            [&] { Image::create(c.type, c.dimensions); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        // The message must also name the refused size; only x and y are compared, not z.
        EXPECT_NE(message.find(std::to_string(c.dimensions.x) + " x " + std::to_string(c.dimensions.y)),
                  std::string::npos)
            << message;
    }
}

TEST(Image, CopyAndSoftCopyShareGeometryButNeverPixels)
{
    // Three different spacings make a copy with swapped axes fail.
    const ImagePtr source = Image::create(ImageBase::Float, {4, 3, 2}, {0.5, 0.25, 2.0});
    fillBytes(*source);
    source->setOrigin(Vector3d(1, 2, 3));
    source->setOrientation(turned);

    const ImagePtr deep = source->copy();
    // The flag selects the kind of copy: true takes the pixels along as copy() does, false leaves
    // them zero as softCopy() does.
    const ImagePtr viaCreate = Image::create(krv::ConstImagePtr(source), true);
    for (const ImagePtr& copy : {deep, viaCreate}) {
        EXPECT_EQ(bytesOf(*copy), bytesOf(*source));
        EXPECT_NE(copy->getData(), source->getData());
        EXPECT_EQ(copy->getPixelTypeId(), ImageBase::Float);
        EXPECT_EQ(copy->getDimensions(), source->getDimensions());
        EXPECT_EQ(copy->getSpacing(), source->getSpacing());
        EXPECT_EQ(copy->getOrigin(), source->getOrigin());
        EXPECT_TRUE(same(copy->getOrientation(), turned));
    }
    // Different addresses alone would not prove separate buffers, so one copy is written to and
    // the source read again.
    static_cast<float*>(deep->getData())[0] = -1.0f;
    EXPECT_NE(static_cast<const float*>(source->getData())[0], -1.0f);

    const ImagePtr colour = Image::create(ImageBase::RGB24, {2, 2, 1}, {3, 3, 1});
    fillBytes(*colour);
    colour->setOrigin(Vector3d(-1, 0, 4));
    colour->setOrientation(turned);
    const ImagePtr soft = colour->softCopy();
    const ImagePtr softViaCreate = Image::create(krv::ConstImagePtr(colour), false);
    for (const ImagePtr& copy : {soft, softViaCreate}) {
        EXPECT_NE(copy->getData(), colour->getData());
        EXPECT_EQ(copy->getPixelTypeId(), ImageBase::RGB24);
        EXPECT_EQ(copy->getDimensions(), colour->getDimensions());
        EXPECT_EQ(copy->getSpacing(), colour->getSpacing());
        EXPECT_EQ(copy->getOrigin(), colour->getOrigin());
        EXPECT_TRUE(same(copy->getOrientation(), turned));
        // The source holds a non-zero pattern, so these 12 zeros (4 pixels of 3 bytes) show that
        // the soft copy took no pixels over.
        EXPECT_EQ(bytesOf(*copy), std::vector<unsigned char>(12, 0));
    }
}

TEST(Image, RegionsOfAnyPlaneAreCutWithZerosOutside)
{
    struct Case
    {
        // The order is x0, y0, x1, y1, plane, slice, with the upper ends excluded. Plane 0 cuts x
        // by y at a fixed z, plane 1 x by z at a fixed y, and plane 2 y by z at a fixed x. A slice
        // outside the volume gives zeros, and for plane 3 each pixel is expected to equal the
        // voxel (0, 0, 0).
        krv::ROI2D region;
        Vector3<int> dimensions;
        // Each value tells where it came from: 102 is 100 * 1 + 10 * 0 + 1 + 1, the voxel (1, 0,
        // 1). The + 1 keeps voxel (0, 0, 0) apart from the zeros outside.
        std::vector<double> pixels;
    };
    // The 4 x 3 x 2 source holds 100 z + 10 y + x + 1 at (x, y, z).
    const std::vector<Case> cases = {
        {{1, 0, 3, 3, 0, 1}, {2, 3, 1}, {102, 103, 112, 113, 122, 123}},
        {{0, 0, 4, 2, 1, 2}, {4, 2, 1}, {21, 22, 23, 24, 121, 122, 123, 124}},
        {{0, 0, 3, 2, 2, 3}, {3, 2, 1}, {4, 14, 24, 104, 114, 124}},
        {{2, 1, 6, 4, 0, 0}, {4, 3, 1}, {13, 14, 0, 0, 23, 24, 0, 0, 0, 0, 0, 0}},
        {{-1, -1, 1, 1, 0, 0}, {2, 2, 1}, {0, 0, 0, 1}},
        {{0, 0, 2, 1, 0, 5}, {2, 1, 1}, {0, 0}},
        {{0, 0, 2, 2, 3, 1}, {2, 2, 1}, {1, 1, 1, 1}},
        {{2, 0, 2, 3, 0, 0}, {0, 3, 1}, {}},
    };
    // The largest source value is 100 + 20 + 3 + 1 = 124, so the same table fits UInt8 and Double.
    for (const auto type : {ImageBase::UInt8, ImageBase::Double}) {
        const ImagePtr source = Image::create(type, {4, 3, 2}, {0.5, 0.5, 3});
        source->setOrigin(Vector3d(7, 8, 9));
        source->setOrientation(turned);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    krv::test::setPixel(*source, (z * 3 + y) * 4 + x, {100.0 * z + 10 * y + x + 1});

        for (const Case& c : cases) {
            const krv::ROI2D& r = c.region;
            SCOPED_TRACE(std::to_string(type) + ": " + std::to_string(r.x0) + "," + std::to_string(r.y0)
                         + "," + std::to_string(r.x1) + "," + std::to_string(r.y1) + " plane "
                         + std::to_string(r.plane) + " slice " + std::to_string(r.slice));
            const ImagePtr roi = source->roi2D(r);
            ASSERT_EQ(roi->getDimensions(), c.dimensions);
            EXPECT_EQ(roi->getPixelTypeId(), type);
            // A region does not inherit the place of its source: spacing, origin and orientation
            // are the defaults although the source has other values.
            EXPECT_EQ(roi->getSpacing(), Vector3<double>(1, 1, 1));
            EXPECT_EQ(roi->getOrigin(), Vector3d(0, 0, 0));
            EXPECT_TRUE(same(roi->getOrientation(), Matrix3x3()));
            std::vector<double> pixels;
            for (int i = 0; i < roi->getNumberOfPixels(); ++i)
                pixels.push_back(krv::test::getPixel(*roi, i).at(0));
            EXPECT_EQ(pixels, c.pixels);
        }
    }
}

TEST(Image, RegionsThatCannotBeCutAreRefused)
{
    // Packed images have no per-pixel storage to copy from.
    const ImagePtr packed = Image::create(ImageBase::CbYCrY, {4, 4, 1});
    EXPECT_THROW(packed->roi2D({0, 0, 2, 2, 0, 0}), krv::WatchdogException);

    const ImagePtr grey = Image::create(ImageBase::UInt8, {4, 4, 1});
    // An end before its start is refused, while an end equal to its start gives an empty region,
    // as in the last case of the test above.
    EXPECT_THROW(grey->roi2D({3, 0, 1, 2, 0, 0}), krv::RuntimeException);
    // These widths do not fit into an int. In wrapping 32-bit arithmetic INT_MIN - INT_MAX would
    // come out as 1 and pass for a valid width, so the ends must be compared or subtracted in a
    // wider type.
    EXPECT_THROW(grey->roi2D({INT_MIN, 0, INT_MAX, 1, 0, 0}), krv::RuntimeException);
    EXPECT_THROW(grey->roi2D({INT_MAX, 0, INT_MIN, 1, 0, 0}), krv::RuntimeException);
}

TEST(Image, AssignmentCopiesPlaceAndPixelsBetweenImagesOfOneKind)
{
    const ImagePtr source = Image::create(ImageBase::RGBA32, {3, 2, 1}, {2, 2, 2});
    fillBytes(*source);
    source->setOrigin(Vector3d(1, 1, 1));
    source->setOrientation(turned);
    // The target starts with default spacing, origin and orientation, so the checks below can only
    // pass if the assignment brings them along.
    const ImagePtr target = Image::create(ImageBase::RGBA32, {3, 2, 1});

    *target = *source;
    EXPECT_EQ(bytesOf(*target), bytesOf(*source));
    EXPECT_EQ(target->getSpacing(), source->getSpacing());
    EXPECT_EQ(target->getOrigin(), source->getOrigin());
    EXPECT_TRUE(same(target->getOrientation(), turned));

    *target = *target;
    // Assigning an image to itself must leave its pixels as they were.
    EXPECT_EQ(bytesOf(*target), bytesOf(*source));

    // A smaller or differently typed image would be read past its end.
    const ImagePtr smaller = Image::create(ImageBase::RGBA32, {3, 1, 1});
    // Float also takes 4 bytes per pixel, so both buffers have 24 bytes: comparing byte counts
    // would not be enough to refuse this one.
    const ImagePtr otherType = Image::create(ImageBase::Float, {3, 2, 1});
    const auto before = bytesOf(*target);
    EXPECT_THROW(*target = *smaller, krv::WatchdogException);
    EXPECT_THROW(*target = *otherType, krv::WatchdogException);
    // Both refusals have to come before the first byte is written.
    EXPECT_EQ(bytesOf(*target), before);
}

TEST(Image, LocationIsOrientationAndOriginAsOneTransform)
{
    const ImagePtr image = Image::create(ImageBase::UInt8, {2, 2, 2});
    image->setLocation(TransMatrix3d(turned, Vector3d(4, 5, 6)));
    EXPECT_EQ(image->getOrigin(), Vector3d(4, 5, 6));
    EXPECT_TRUE(same(image->getOrientation(), turned));

    // Changing the origin alone must show in the next getLocation() and leave the rotation as it
    // was set.
    image->setOrigin(Vector3d(-1, 0, 1));
    const TransMatrix3d location = image->getLocation();
    EXPECT_EQ(location.getTranslation(), Vector3d(-1, 0, 1));
    EXPECT_TRUE(same(location.getRotation(), turned));
}

TEST(Image, LineSizeCoversAllSlicesAndIsZeroWithoutRows)
{
    // Two pixels of 3 bytes in each of two slices give 2 * 3 * 2 = 12.
    EXPECT_EQ(Image::create(ImageBase::RGB24, {2, 2, 2})->getLineSizeInBytes(), 12);
    EXPECT_EQ(Image::create(ImageBase::UInt16, {5, 1, 1})->getLineSizeInBytes(), 10);
    // With y = 0 the size cannot be divided by the number of rows, so 0 is the agreed answer.
    EXPECT_EQ(Image::create(ImageBase::UInt8, {4, 0, 2})->getLineSizeInBytes(), 0);
}

TEST(Image, EveryImageGetsAnIdentityOfItsOwn)
{
    const ImagePtr first = Image::create(ImageBase::UInt8, {3, 2, 1});
    const ImagePtr second = Image::create(ImageBase::UInt8, {3, 2, 1});
    // The list takes in the ways an image can come about, including a conversion to the type it
    // already has, which must still give a new identity.
    const std::vector<ImagePtr> made = {
        first,
        second,
        first->copy(),
        first->softCopy(),
        Image::create(krv::ConstImagePtr(first), true),
        Image::create(krv::ConstImagePtr(first), false),
        first->roi2D({0, 0, 3, 2, 0, 0}),
        first->convertTo(ImageBase::Float),
        first->convertTo(ImageBase::UInt8),
    };
    std::set<QString> guids;
    for (const ImagePtr& image : made) {
        EXPECT_FALSE(image->getGUID().isEmpty());
        guids.insert(image->getGUID());
    }
    // A set drops duplicates, so equal counts mean that no two images share a GUID.
    EXPECT_EQ(guids.size(), made.size());

    // Assignment takes over place and pixels but not the identity.
    const QString before = second->getGUID();
    *second = *first;
    // The target receives a fresh GUID: neither the one it had nor that of the source. Code that
    // remembers an image by its GUID will therefore not find it after an assignment.
    EXPECT_NE(second->getGUID(), before);
    EXPECT_NE(second->getGUID(), first->getGUID());
}

TEST(Image, ImagesAreCreatedInSeveralThreadsAtOnce)
{
    constexpr int threads = 4;
    constexpr int perThread = 200;
    // The outer vector has its full size before a thread starts, and each worker appends to its
    // own inner list only, so no lock is needed.
    std::vector<std::vector<QString>> guids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop goes on changing t while the workers
        // run.
        workers.emplace_back([&guids, t] {
            for (int i = 0; i < perThread; ++i) {
                const ImagePtr image = Image::create(ImageBase::RGB24, {4, 4, 1});
                const ImagePtr converted = image->convertTo(ImageBase::UInt8);
                guids[t].push_back(image->getGUID());
                guids[t].push_back(converted->getGUID());
            }
        });
    }
    // The lists may be read only after all workers have been joined.
    for (std::thread& worker : workers)
        worker.join();
    std::set<QString> distinct;
    for (const auto& list : guids)
        distinct.insert(list.begin(), list.end());
    // 4 threads with 200 rounds of 2 images each must give 1600 different GUIDs.
    EXPECT_EQ(distinct.size(), std::size_t(threads * perThread * 2));
}

TEST(Image, PointersTravelThroughQueuedSignalsBetweenThreads)
{
    // The lookup by name gives UnknownType for a type that was never registered, and a queued
    // connection could not store such an argument.
    EXPECT_NE(QMetaType::type("krv::ImagePtr"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("krv::ConstImagePtr"), QMetaType::UnknownType);

    // The relay is created here and so belongs to the test's thread; its queued slots run there,
    // although the signals are emitted in the worker.
    ImageRelay relay;
    // Connections by signature need the types registered under these names.
    ASSERT_TRUE(QObject::connect(&relay, SIGNAL(imageReady(krv::ImagePtr)), &relay,
                                 SLOT(receive(krv::ImagePtr)), Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&relay, SIGNAL(constImageReady(krv::ConstImagePtr)), &relay,
                                 SLOT(receiveConst(krv::ConstImagePtr)), Qt::QueuedConnection));

    const void* sentPixels = nullptr;
    // The image is local to the worker. Once this function returns, only the pointers stored in
    // the queued events keep it alive.
    QThread* worker = QThread::create([&] {
        const ImagePtr image = Image::create(ImageBase::UInt16, {8, 8, 1});
        sentPixels = image->getData();
        emit relay.imageReady(image);
        emit relay.constImageReady(image);
    });
    worker->start();
    // Waiting for the worker also makes it sound to read sentPixels here, which the worker wrote
    // without a lock.
    ASSERT_TRUE(worker->wait(krv::test::patienceMs));
    delete worker;

    QElapsedTimer timer;
    timer.start();
    // Queued calls arrive only while this thread processes its events. The loop ends when both
    // images are there or the time is up, so a lost signal fails the test instead of hanging it.
    while ((!relay.received || !relay.receivedConst) && timer.elapsed() < krv::test::patienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    ASSERT_TRUE(relay.received);
    // The same buffer address shows that the pointer travelled, not a copy of the image.
    EXPECT_EQ(relay.received->getData(), sentPixels);
    EXPECT_EQ(relay.receivedConst, relay.received);
    EXPECT_EQ(relay.receivingThread, QThread::currentThread());
    // Once the receivers let go, nothing keeps the image alive.
    const QWeakPointer<Image> weak = relay.received;
    // Both pointers refer to the same image, so both have to go before the weak pointer can become
    // null.
    relay.received.reset();
    relay.receivedConst.reset();
    EXPECT_TRUE(weak.isNull());
}
