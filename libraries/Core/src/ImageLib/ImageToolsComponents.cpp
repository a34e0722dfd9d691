/*
 * Splits a colour image into one UInt8 image per component. The type switch supplies the pixel
 * type, which decides at compile time which components exist; for each of them a full pass over
 * the source copies that channel into a new image with the source's geometry. An RGBA32 image thus
 * yields four images and a BGR24 image three, keyed by component.
 */
#include "ImageLib/ImageTools.h"

#include "ImageLib/ImageT.h"
#include "ImageLib/krvPixelTraits.h"

#include <type_traits>
#include <vector>

namespace krv {

namespace {

using types::Component;

// Guards the access to pixel.a, so that valueOf also compiles for pixel types without that member.
template <typename T>
constexpr bool hasAlpha =
    std::is_same_v<T, types::RGBA32> || std::is_same_v<T, types::BGRA32>
    || std::is_same_v<T, types::ARGB32>;

// The components in the order in which they lie in the pixel.
template <typename T>
std::vector<Component> componentsOf()
{
    using namespace types;
    // This order only sets the sequence of the passes; the resulting QMap sorts by key, so RED
    // comes first even for BGR types.
    if constexpr (std::is_same_v<T, ARGB32>)
        return {ALPHA, RED, GREEN, BLUE};
    else if constexpr (std::is_same_v<T, BGR16> || std::is_same_v<T, BGR24>
                       || std::is_same_v<T, BGR32>)
        return {BLUE, GREEN, RED};
    else if constexpr (std::is_same_v<T, BGRA32>)
        return {BLUE, GREEN, RED, ALPHA};
    else if constexpr (std::is_same_v<T, RGBA32>)
        return {RED, GREEN, BLUE, ALPHA};
    else
        return {RED, GREEN, BLUE};
}

template <typename T>
types::UInt8 valueOf(const T& pixel, Component component)
{
    // Channels are cast, not rescaled, so one narrower than 8 bits keeps its raw value.
    switch (component) {
    case types::RED:
        return static_cast<types::UInt8>(pixel.r);
    case types::GREEN:
        return static_cast<types::UInt8>(pixel.g);
    case types::BLUE:
        return static_cast<types::UInt8>(pixel.b);
    case types::ALPHA:
        if constexpr (hasAlpha<T>)
            return pixel.a;
        // Asking for ALPHA in a type without it ends at the 0 below.
        break;
    }
    return 0;
}

template <typename T>
ImagePtr componentImage(const Image& source, const ImageT<T>& typed, Component component)
{
    ImagePtr result =
        Image::create(ImageBase::UInt8, source.getDimensions(), source.getSpacing());
    // create receives only type, extents and spacing, so orientation and origin are copied
    // separately to keep the component image in the source's place.
    result->setOrientation(source.getOrientation());
    result->setOrigin(source.getOrigin());
    const T* in = static_cast<const T*>(typed.getData());
    auto* out = static_cast<types::UInt8*>(result->getData());
    const int count = source.getNumberOfPixels();
    for (int k = 0; k < count; ++k)
        out[k] = valueOf(in[k], component);
    return result;
}

} // namespace

ComponentImages ImageTools::splitComponents(ImagePtr image)
{
    return KRV_RGB_IMAGE_SWITCH(*image, [&](auto tag, const auto& typed) {
        using T = typename decltype(tag)::type;
        ComponentImages result;
        for (const Component component : componentsOf<T>())
            result.insert(component, componentImage(*image, typed, component));
        return result;
    });
}

} // namespace krv
