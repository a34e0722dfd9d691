#pragma once

#include "krvCoreExport.h"

#include "ImageLib/ImageBase.h"
#include "ImageLib/PixelTypes.h"

#include <utility>

template <class T>
class QSharedPointer;

// Pixel traits and the type switches: the one way in which code compiled
// for a single value type is chosen for a pixel type id.
namespace krv {

template <typename T>
class ImageT;
template <typename F>
class CompressedImageT;

// Hands a value type to the body of a type switch:
//   KRV_IMAGE_SWITCH(id, [&](auto tag) { using T = typename decltype(tag)::type; ... });
template <typename T>
struct PixelTag
{
    using type = T;
};

// Per-type traits. `name` exists for the sixteen uncompressed types only;
// the packed group types carry how many pixels one group holds.
template <typename T>
struct PixelTraits;

template <ImageBase::PixelTypeId Id, int Components, bool Colour, int PixelsPerGroup>
struct PixelTraitsOf
{
    static constexpr ImageBase::PixelTypeId id = Id;
    static constexpr int numberOfComponents = Components;
    static constexpr bool isColour = Colour;
    static constexpr bool isCompressed = PixelsPerGroup > 1;
    static constexpr int pixelsPerGroup = PixelsPerGroup;
};

#define KRV_DETAIL_NAMED_PIXEL_TRAITS(Type, Components, Colour)                                  \
    template <>                                                                                  \
    struct PixelTraits<types::Type> : PixelTraitsOf<ImageBase::Type, Components, Colour, 1>      \
    {                                                                                            \
        static constexpr const char* name = "krv::types::" #Type;                                \
    };
#define KRV_DETAIL_PACKED_PIXEL_TRAITS(Type, PixelsPerGroup)                                     \
    template <>                                                                                  \
    struct PixelTraits<types::Type> : PixelTraitsOf<ImageBase::Type, -1, false, PixelsPerGroup>  \
    {                                                                                            \
    };

KRV_DETAIL_NAMED_PIXEL_TRAITS(UInt8, 1, false)
KRV_DETAIL_NAMED_PIXEL_TRAITS(Int16, 1, false)
KRV_DETAIL_NAMED_PIXEL_TRAITS(Int32, 1, false)
KRV_DETAIL_NAMED_PIXEL_TRAITS(Float, 1, false)
KRV_DETAIL_NAMED_PIXEL_TRAITS(Double, 1, false)
KRV_DETAIL_NAMED_PIXEL_TRAITS(RGB16, 3, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(RGB24, 3, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(RGB32, 3, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(RGBA32, 4, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(BGR16, 3, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(BGR24, 3, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(BGR32, 3, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(BGRA32, 4, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(ARGB32, 4, true)
KRV_DETAIL_NAMED_PIXEL_TRAITS(YUV444, 3, false)
KRV_DETAIL_NAMED_PIXEL_TRAITS(UInt16, 1, false)
KRV_DETAIL_PACKED_PIXEL_TRAITS(CbYCrY, 2)
KRV_DETAIL_PACKED_PIXEL_TRAITS(YCbYCr, 2)
KRV_DETAIL_PACKED_PIXEL_TRAITS(CbYYCrYY, 4)
KRV_DETAIL_PACKED_PIXEL_TRAITS(Y41P, 8)
KRV_DETAIL_PACKED_PIXEL_TRAITS(YUYV, 2)
KRV_DETAIL_PACKED_PIXEL_TRAITS(PbYYPrYY, 4)

#undef KRV_DETAIL_PACKED_PIXEL_TRAITS
#undef KRV_DETAIL_NAMED_PIXEL_TRAITS

// Bytes of one pixel; for a packed format, of one whole group.
KRV_CORE_EXPORT int getPixelSizeInBytes(ImageBase::PixelTypeId pixelType);
KRV_CORE_EXPORT bool isCompressedPixelType(ImageBase::PixelTypeId pixelType);
// -1 for the packed formats.
KRV_CORE_EXPORT int getNumberOfComponents(ImageBase::PixelTypeId pixelType);
// True for the nine RGB-family types; never fails.
KRV_CORE_EXPORT bool isRGBPixelType(ImageBase::PixelTypeId pixelType);

namespace detail {

// Where a switch is written, for its failure message.
struct SwitchSite
{
    const char* text;
    const char* file;
    int line;
};

// Throws krv::WatchdogException: text, " in ", file, " at line ", line.
[[noreturn]] KRV_CORE_EXPORT void failPixelSwitch(const SwitchSite& site);

#define KRV_DETAIL_SCALAR_TYPES(CASE) \
    CASE(UInt8) CASE(Int16) CASE(Int32) CASE(Float) CASE(Double) CASE(UInt16)
#define KRV_DETAIL_RGB_TYPES(CASE)                                                   \
    CASE(RGB16) CASE(RGB24) CASE(RGB32) CASE(RGBA32) CASE(BGR16) CASE(BGR24) CASE(BGR32) \
    CASE(BGRA32) CASE(ARGB32)
#define KRV_DETAIL_UNCOMPRESSED_TYPES(CASE) \
    KRV_DETAIL_SCALAR_TYPES(CASE) KRV_DETAIL_RGB_TYPES(CASE) CASE(YUV444)
#define KRV_DETAIL_PACKED_TYPES(CASE) \
    CASE(CbYCrY) CASE(YCbYCr) CASE(CbYYCrYY) CASE(Y41P) CASE(YUYV) CASE(PbYYPrYY)
#define KRV_DETAIL_ALL_TYPES(CASE) KRV_DETAIL_UNCOMPRESSED_TYPES(CASE) KRV_DETAIL_PACKED_TYPES(CASE)

#define KRV_DETAIL_SWITCH_CASE(Type) \
    case ImageBase::Type:            \
        return body(PixelTag<types::Type>{});

#define KRV_DETAIL_DEFINE_SWITCH(function, TYPES)                                              \
    template <typename Body>                                                                   \
    decltype(auto) function(ImageBase::PixelTypeId id, const SwitchSite& site, Body&& body)    \
    {                                                                                          \
        switch (id) {                                                                          \
            TYPES(KRV_DETAIL_SWITCH_CASE)                                                      \
        default:                                                                               \
            break;                                                                             \
        }                                                                                      \
        failPixelSwitch(site);                                                                 \
    }

// Switching on an existing image also hands the body the image in its typed
// form, cast without a check: the switch has just read its pixel type.
#define KRV_DETAIL_DEFINE_IMAGE_SWITCH(function, TYPES, Typed)                                 \
    KRV_DETAIL_DEFINE_SWITCH(function, TYPES)                                                  \
    template <typename Body>                                                                   \
    decltype(auto) function(ImageBase& image, const SwitchSite& site, Body&& body)             \
    {                                                                                          \
        return function(image.getPixelTypeId(), site, [&](auto tag) -> decltype(auto) {        \
            return body(tag, static_cast<Typed<typename decltype(tag)::type>&>(image));        \
        });                                                                                    \
    }                                                                                          \
    template <typename Body>                                                                   \
    decltype(auto) function(const ImageBase& image, const SwitchSite& site, Body&& body)       \
    {                                                                                          \
        return function(image.getPixelTypeId(), site, [&](auto tag) -> decltype(auto) {        \
            return body(tag, static_cast<const Typed<typename decltype(tag)::type>&>(image));  \
        });                                                                                    \
    }                                                                                          \
    template <typename I, typename Body>                                                       \
    decltype(auto) function(const QSharedPointer<I>& image, const SwitchSite& site, Body&& body) \
    {                                                                                          \
        return function(*image, site, std::forward<Body>(body));                               \
    }

KRV_DETAIL_DEFINE_SWITCH(pixelSwitch, KRV_DETAIL_ALL_TYPES)
KRV_DETAIL_DEFINE_IMAGE_SWITCH(imageSwitch, KRV_DETAIL_UNCOMPRESSED_TYPES, ImageT)
KRV_DETAIL_DEFINE_IMAGE_SWITCH(compressedImageSwitch, KRV_DETAIL_PACKED_TYPES, CompressedImageT)
KRV_DETAIL_DEFINE_IMAGE_SWITCH(monoImageSwitch, KRV_DETAIL_SCALAR_TYPES, ImageT)
KRV_DETAIL_DEFINE_IMAGE_SWITCH(rgbImageSwitch, KRV_DETAIL_RGB_TYPES, ImageT)

#undef KRV_DETAIL_DEFINE_IMAGE_SWITCH
#undef KRV_DETAIL_DEFINE_SWITCH
#undef KRV_DETAIL_SWITCH_CASE
#undef KRV_DETAIL_ALL_TYPES
#undef KRV_DETAIL_PACKED_TYPES
#undef KRV_DETAIL_UNCOMPRESSED_TYPES
#undef KRV_DETAIL_RGB_TYPES
#undef KRV_DETAIL_SCALAR_TYPES

} // namespace detail
} // namespace krv

// The five type switches. Each takes a pixel type id, or an image (reference
// or shared pointer) whose pixel type it reads, and a generic callable. The
// callable runs for the value type of that id: it receives a PixelTag<T>
// and, when an image was given, that image as ImageT<T>& (CompressedImageT<F>&
// for the packed switch); whatever it returns the switch returns. An id the
// switch does not cover throws krv::WatchdogException naming the switch and
// the place where it is written.
//
//   KRV_PIXEL_SWITCH             all 22 ids (value type only)
//   KRV_IMAGE_SWITCH             the 16 uncompressed ids
//   KRV_COMPRESSED_IMAGE_SWITCH  the 6 packed YUV ids
//   KRV_MONO_IMAGE_SWITCH        the 6 scalar ids
//   KRV_RGB_IMAGE_SWITCH         the 9 RGB-family ids (not YUV444)
#define KRV_PIXEL_SWITCH(pixelTypeId, ...)                                                      \
    KRV_DETAIL_RUN_SWITCH(pixelSwitch,                                                          \
                          "KRV_PIXEL_SWITCH called with unsupported pixel type " #pixelTypeId,  \
                          pixelTypeId, __VA_ARGS__)
#define KRV_IMAGE_SWITCH(subject, ...)                                                          \
    KRV_DETAIL_RUN_SWITCH(imageSwitch, "KRV_IMAGE_SWITCH called with unsupported pixel type.", \
                          subject, __VA_ARGS__)
#define KRV_COMPRESSED_IMAGE_SWITCH(subject, ...)                                               \
    KRV_DETAIL_RUN_SWITCH(compressedImageSwitch,                                                \
                          "KRV_COMPRESSED_IMAGE_SWITCH called with unsupported pixel type.",    \
                          subject, __VA_ARGS__)
#define KRV_MONO_IMAGE_SWITCH(subject, ...)                                                     \
    KRV_DETAIL_RUN_SWITCH(monoImageSwitch,                                                      \
                          "KRV_MONO_IMAGE_SWITCH called with unsupported pixel type.", subject, \
                          __VA_ARGS__)
#define KRV_RGB_IMAGE_SWITCH(subject, ...)                                                      \
    KRV_DETAIL_RUN_SWITCH(rgbImageSwitch,                                                       \
                          "KRV_RGB_IMAGE_SWITCH called with unsupported pixel type.", subject,  \
                          __VA_ARGS__)

// __LINE__ here is the line on which the switch macro is written.
#define KRV_DETAIL_RUN_SWITCH(function, text, subject, ...)                                  \
    ::krv::detail::function((subject), ::krv::detail::SwitchSite{text, __FILE__, __LINE__}, \
                            __VA_ARGS__)
