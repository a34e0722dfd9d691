/*
 * Checks the properties of the pixel types, the switch macros that map a run-time id to a type,
 * and the memory layout of the pixel structs. A single table of types drives the property checks
 * and also supplies the full set of ids that the general switch must accept. Failures are compared
 * as text, including the place they name. The last test changes the line numbering, so new tests
 * have to go before it.
 */
#include "ImageLib/CompressedImageT.h"
#include "ImageLib/ImageT.h"
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

using krv::ImageBase;

namespace {

// Expected properties of one pixel type, compared with the lookup functions that take an id at run
// time.
struct Traits
{
    ImageBase::PixelTypeId id;
    // Size of the type's value struct. For compressed types this is a group of pixels that share
    // chroma, 12 bytes for Y41P.
    int bytes;
    // Compressed types report -1, because their groups have no fixed list of channels per pixel.
    int components;
    bool compressed;
    // Says more than having several channels: YUV444 has three components but is not RGB.
    bool rgb;
};

const std::vector<Traits> allTypes = {
    {ImageBase::UInt8, 1, 1, false, false},    {ImageBase::Int16, 2, 1, false, false},
    {ImageBase::Int32, 4, 1, false, false},    {ImageBase::Float, 4, 1, false, false},
    {ImageBase::Double, 8, 1, false, false},   {ImageBase::RGB16, 4, 3, false, true},
    {ImageBase::RGB24, 3, 3, false, true},     {ImageBase::RGB32, 4, 3, false, true},
    {ImageBase::RGBA32, 4, 4, false, true},    {ImageBase::BGR16, 4, 3, false, true},
    {ImageBase::BGR24, 3, 3, false, true},     {ImageBase::BGR32, 4, 3, false, true},
    {ImageBase::BGRA32, 4, 4, false, true},    {ImageBase::ARGB32, 4, 4, false, true},
    {ImageBase::YUV444, 3, 3, false, false},   {ImageBase::UInt16, 2, 1, false, false},
    {ImageBase::CbYCrY, 4, -1, true, false},   {ImageBase::YCbYCr, 4, -1, true, false},
    {ImageBase::CbYYCrYY, 6, -1, true, false}, {ImageBase::Y41P, 12, -1, true, false},
    {ImageBase::YUYV, 4, -1, true, false},     {ImageBase::PbYYPrYY, 6, -1, true, false},
};

// Lets the tests walk over plain integers, including those that no pixel type uses.
ImageBase::PixelTypeId id(int value)
{
    return static_cast<ImageBase::PixelTypeId>(value);
}

// Mostly the numbers next to the ranges in use: 16 follows 0 to 15, 99 and 104 enclose 100 to 103,
// and 109 and 112 enclose 110 and 111.
const std::vector<int> undefinedIds = {16, 99, 104, 109, 112, -1, 1000};

template <typename F>
std::string failureOf(F call)
{
    return krv::test::messageOf<krv::WatchdogException>(call);
}

} // namespace

TEST(PixelTraits, EveryPixelTypeHasItsSizeComponentsAndKind)
{
    for (const Traits& t : allTypes) {
        SCOPED_TRACE(t.id);
        EXPECT_EQ(krv::getPixelSizeInBytes(t.id), t.bytes);
        EXPECT_EQ(krv::getNumberOfComponents(t.id), t.components);
        EXPECT_EQ(krv::isCompressedPixelType(t.id), t.compressed);
        EXPECT_EQ(krv::isRGBPixelType(t.id), t.rgb);
    }
}

// Three of the lookups throw for an unknown id, and each must do so from its own switch. The RGB
// question is the exception: it answers false without throwing.
TEST(PixelTraits, UndefinedIdsFailWithTheTraitsSwitchText)
{
    const std::regex expected("KRV_PIXEL_SWITCH called with unsupported pixel type pixelType in "
                              "libraries/Core/src/ImageLib/krvPixelTraits\\.cpp at line [0-9]+");
    for (const int value : undefinedIds) {
        SCOPED_TRACE(value);
        const std::string size = failureOf([&] { krv::getPixelSizeInBytes(id(value)); });
        const std::string packed = failureOf([&] { krv::isCompressedPixelType(id(value)); });
        const std::string components = failureOf([&] { krv::getNumberOfComponents(id(value)); });
        EXPECT_TRUE(std::regex_match(size, expected)) << size;
        EXPECT_TRUE(std::regex_match(packed, expected)) << packed;
        EXPECT_TRUE(std::regex_match(components, expected)) << components;
        // Each trait names its own line.
        EXPECT_EQ(std::set<std::string>({size, packed, components}).size(), 3u);
        EXPECT_FALSE(krv::isRGBPixelType(id(value)));
    }
}

TEST(PixelTraits, EachSwitchRunsTheValueTypeOfExactlyItsIds)
{
    // Runs a switch for each number from -2 to 120 and collects those that do not throw. Comparing
    // the whole set finds ids accepted by mistake as well as ids left out.
    const auto covered = [](auto runSwitch) {
        std::set<int> ids;
        for (int value = -2; value <= 120; ++value) {
            try {
                // The body sees the value type that belongs to the id.
                const int bound = runSwitch(id(value));
                EXPECT_EQ(bound, value);
                ids.insert(value);
            } catch (const krv::WatchdogException&) {
            }
        }
        return ids;
    };
    const auto boundId = [](auto tag) {
        return int(krv::PixelTraits<typename decltype(tag)::type>::id);
    };
    // Taken from the table above, so a new pixel type has to be entered there before the general
    // switch can pass.
    std::set<int> all;
    for (const Traits& t : allTypes)
        all.insert(t.id);

    EXPECT_EQ(covered([&](ImageBase::PixelTypeId i) { return KRV_PIXEL_SWITCH(i, boundId); }), all);
    EXPECT_EQ(covered([&](ImageBase::PixelTypeId i) { return KRV_IMAGE_SWITCH(i, boundId); }),
              std::set<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(covered([&](ImageBase::PixelTypeId i) { return KRV_COMPRESSED_IMAGE_SWITCH(i, boundId); }),
              std::set<int>({100, 101, 102, 103, 110, 111}));
    EXPECT_EQ(covered([&](ImageBase::PixelTypeId i) { return KRV_MONO_IMAGE_SWITCH(i, boundId); }),
              std::set<int>({0, 1, 2, 3, 4, 15}));
    // Together with the mono set this covers 0 to 15 except 14. That is YUV444, which only the
    // image switch and the general switch accept.
    EXPECT_EQ(covered([&](ImageBase::PixelTypeId i) { return KRV_RGB_IMAGE_SWITCH(i, boundId); }),
              std::set<int>({5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST(PixelTraits, SwitchesEvaluateTheirIdOnce)
{
    int evaluations = 0;
    // The counter makes a repeated evaluation visible; an argument with side effects would
    // otherwise run more than once if the macro mentioned it twice.
    const auto next = [&] {
        ++evaluations;
        return ImageBase::Float;
    };
    EXPECT_EQ(KRV_MONO_IMAGE_SWITCH(next(), [](auto tag) { return sizeof(typename decltype(tag)::type); }),
              sizeof(float));
    EXPECT_EQ(evaluations, 1);
}

TEST(PixelTraits, SwitchOnAnImageHandsOverItsTypedForm)
{
    const krv::ImagePtr grey = krv::Image::create(ImageBase::UInt16, {2, 1, 1});
    const krv::ConstImagePtr packed = krv::Image::create(ImageBase::YUYV, {4, 1, 1});

    // The return type is spelled out because the body is compiled once per pixel type, and the
    // pointers to the typed images would otherwise have different types.
    const void* seen = KRV_MONO_IMAGE_SWITCH(grey, [](auto tag, auto& typed) -> const void* {
        using T = typename decltype(tag)::type;
        static_assert(std::is_same_v<std::decay_t<decltype(typed)>, krv::ImageT<T>>);
        return &typed;
    });
    // The same address shows that the body works on the image itself and not on a copy.
    EXPECT_EQ(seen, grey.data());

    const void* seenPacked = KRV_COMPRESSED_IMAGE_SWITCH(*packed, [](auto tag, auto& typed) -> const void* {
        using F = typename decltype(tag)::type;
        // The image is reached through a pointer to const, and the typed reference must stay const
        // too.
        static_assert(std::is_same_v<decltype(typed), const krv::CompressedImageT<F>&>);
        return &typed;
    });
    EXPECT_EQ(seenPacked, packed.data());

    // A UInt16 image is outside the RGB set, so the switch throws without calling the body.
    EXPECT_THROW(KRV_RGB_IMAGE_SWITCH(grey, [](auto, auto&) {}), krv::WatchdogException);
}

namespace {

// Builds a value over memory full of 0xAB and returns its bytes. Barriers
// keep the compiler from treating the earlier fill as dead.
template <typename T>
std::vector<unsigned char> bytesAfterConstruction()
{
    std::vector<unsigned char> memory(sizeof(T), 0xAB);
    asm volatile("" : : "r"(memory.data()) : "memory");
    // For a type without a constructor of its own, T() would zero the whole object. An untouched
    // spare byte therefore depends on a constructor that sets the channels only.
    new (memory.data()) T();
    asm volatile("" : : "r"(memory.data()) : "memory");
    return memory;
}

} // namespace

TEST(PixelTraits, DefaultConstructionClearsChannelsOnly)
{
    using Bytes = std::vector<unsigned char>;
    const unsigned char keep = 0xAB;
    EXPECT_EQ(bytesAfterConstruction<krv::types::RGB24>(), Bytes({0, 0, 0}));
    EXPECT_EQ(bytesAfterConstruction<krv::types::BGR24>(), Bytes({0, 0, 0}));
    EXPECT_EQ(bytesAfterConstruction<krv::types::YUV444>(), Bytes({0, 0, 0}));
    EXPECT_EQ(bytesAfterConstruction<krv::types::RGB32>(), Bytes({0, 0, 0, keep}));
    EXPECT_EQ(bytesAfterConstruction<krv::types::BGR32>(), Bytes({0, 0, 0, keep}));
    EXPECT_EQ(bytesAfterConstruction<krv::types::RGBA32>(), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(bytesAfterConstruction<krv::types::BGRA32>(), Bytes({0, 0, 0, 0}));
    EXPECT_EQ(bytesAfterConstruction<krv::types::ARGB32>(), Bytes({0, 0, 0, 0}));
    // Round brackets give a count and a value here: twelve zero bytes. The braces above list the
    // bytes one by one.
    EXPECT_EQ(bytesAfterConstruction<krv::types::Y41P>(), Bytes(12, 0));
    EXPECT_EQ(bytesAfterConstruction<krv::types::PbYYPrYY>(), Bytes(6, 0));
    const Bytes rgb16 = bytesAfterConstruction<krv::types::RGB16>();
    const Bytes bgr16 = bytesAfterConstruction<krv::types::BGR16>();
    // Only the two bytes with the 5-6-5 fields are compared; the other two are left open by this
    // test.
    EXPECT_EQ(Bytes(rgb16.begin(), rgb16.begin() + 2), Bytes({0, 0}));
    EXPECT_EQ(Bytes(bgr16.begin(), bgr16.begin() + 2), Bytes({0, 0}));
}

TEST(PixelTraits, ChannelsLieInMemoryAsTheFormatsDefine)
{
    using Bytes = std::vector<unsigned char>;
    // Copies the object's bytes out, which shows the order in memory independently of the member
    // names.
    const auto bytesOf = [](const auto& value) {
        Bytes bytes(sizeof(value));
        std::memcpy(bytes.data(), &value, sizeof(value));
        return bytes;
    };
    krv::types::BGR24 bgr24;
    // Each channel gets a different number, so any swap changes the expected bytes.
    bgr24.r = 1, bgr24.g = 2, bgr24.b = 3;
    EXPECT_EQ(bytesOf(bgr24), Bytes({3, 2, 1}));
    krv::types::ARGB32 argb;
    argb.a = 4, argb.r = 1, argb.g = 2, argb.b = 3;
    EXPECT_EQ(bytesOf(argb), Bytes({4, 1, 2, 3}));
    krv::types::BGRA32 bgra;
    bgra.a = 4, bgra.r = 1, bgra.g = 2, bgra.b = 3;
    EXPECT_EQ(bytesOf(bgra), Bytes({3, 2, 1, 4}));
    krv::types::YUV444 yuv;
    yuv.cb = 1, yuv.y = 2, yuv.cr = 3;
    EXPECT_EQ(bytesOf(yuv), Bytes({1, 2, 3}));

    // 5-6-5 fields from bit 0 up: R 31 = 0x001f, G 1 = 0x0020, B 1 = 0x0800.
    krv::types::RGB16 rgb16;
    rgb16.r = 31, rgb16.g = 1, rgb16.b = 1;
    const Bytes rgb16Bytes = bytesOf(rgb16);
    // The fields add up to 0x083f, and the low byte comes first in memory on a little-endian
    // machine.
    EXPECT_EQ(Bytes(rgb16Bytes.begin(), rgb16Bytes.begin() + 2), Bytes({0x3f, 0x08}));
    krv::types::BGR16 bgr16;
    // The same numbers with R and B exchanged give the same bytes, since B now occupies the lowest
    // bits.
    bgr16.b = 31, bgr16.g = 1, bgr16.r = 1;
    const Bytes bgr16Bytes = bytesOf(bgr16);
    EXPECT_EQ(Bytes(bgr16Bytes.begin(), bgr16Bytes.begin() + 2), Bytes({0x3f, 0x08}));
}

// Last in the file: the #line directives below renumber what follows.
TEST(PixelTraits, SwitchFailuresNameTheSwitchAndWhereItIsWritten)
{
    const auto body = [](auto) { return 0; };
    // The variable names matter: KRV_PIXEL_SWITCH quotes its argument as written, so renaming none
    // would change the expected text. The other switches leave the argument out.
    const ImageBase::PixelTypeId pixelType = ImageBase::YUV444;
    const ImageBase::PixelTypeId packed = ImageBase::Y41P;
    const ImageBase::PixelTypeId none = id(16);
    struct Case
    {
        // Filled while the table is being built, so each switch runs on the line that its
        // directive has just numbered.
        std::string message;
        std::string expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
#line 500 "switch-site.cpp"
        {failureOf([&] { KRV_PIXEL_SWITCH(none, body); }),
         "KRV_PIXEL_SWITCH called with unsupported pixel type none in switch-site.cpp at line 500"},
#line 600
        {failureOf([&] { KRV_PIXEL_SWITCH(krv::ImageBase::PixelTypeId(none), body); }),
         "KRV_PIXEL_SWITCH called with unsupported pixel type krv::ImageBase::PixelTypeId(none) "
         "in switch-site.cpp at line 600"},
#line 700
        {failureOf([&] { KRV_IMAGE_SWITCH(packed, body); }),
         "KRV_IMAGE_SWITCH called with unsupported pixel type. in switch-site.cpp at line 700"},
#line 701
        {failureOf([&] { KRV_COMPRESSED_IMAGE_SWITCH(pixelType, body); }),
         "KRV_COMPRESSED_IMAGE_SWITCH called with unsupported pixel type. in switch-site.cpp at line 701"},
#line 702
        {failureOf([&] { KRV_MONO_IMAGE_SWITCH(pixelType, body); }),
         "KRV_MONO_IMAGE_SWITCH called with unsupported pixel type. in switch-site.cpp at line 702"},
#line 703
        {failureOf([&] { KRV_RGB_IMAGE_SWITCH(pixelType, body); }),
         "KRV_RGB_IMAGE_SWITCH called with unsupported pixel type. in switch-site.cpp at line 703"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(c.message, c.expected);
}
