/*
 * Implements pixel access by letting KRV_IMAGE_SWITCH find the type behind an image and then
 * choosing the channels at compile time. Reading and writing use the same channel order, so a list
 * written to a pixel can be compared with the list read back. Compressed images make the switch
 * throw.
 */
#include "PixelValues.h"

#include "ImageLib/ImageT.h"
#include "ImageLib/krvPixelTraits.h"

#include <type_traits>

namespace krv::test {
namespace {

template <typename T>
constexpr bool hasAlpha = PixelTraits<T>::isColour && PixelTraits<T>::numberOfComponents == 4;

template <typename T>
std::vector<double> componentsOf(const T& p)
{
    // Comes first because YUV444 has no r, g and b members for the colour branches to read.
    if constexpr (std::is_same_v<T, types::YUV444>)
        return {double(p.cb), double(p.y), double(p.cr)};
    else if constexpr (hasAlpha<T>)
        return {double(p.r), double(p.g), double(p.b), double(p.a)};
    else if constexpr (PixelTraits<T>::isColour)
        return {double(p.r), double(p.g), double(p.b)};
    else
        return {double(p)};
}

template <typename T>
void assign(T& p, const std::vector<double>& c)
{
    if constexpr (std::is_same_v<T, types::YUV444>) {
        // at() throws when the list is too short, and extra entries are ignored.
        p.cb = types::UInt8(c.at(0));
        p.y = types::UInt8(c.at(1));
        p.cr = types::UInt8(c.at(2));
    } else if constexpr (PixelTraits<T>::isColour) {
        p.r = unsigned(c.at(0));
        p.g = unsigned(c.at(1));
        p.b = unsigned(c.at(2));
        if constexpr (hasAlpha<T>)
            p.a = types::UInt8(c.at(3));
    } else {
        p = T(c.at(0));
    }
}

} // namespace

std::vector<double> getPixel(const Image& image, int index)
{
    return KRV_IMAGE_SWITCH(image, [&](auto tag, const auto&) {
        using T = typename decltype(tag)::type;
        // The index counts pixels in memory order and is not checked.
        return componentsOf(static_cast<const T*>(image.getData())[index]);
    });
}

void setPixel(Image& image, int index, const std::vector<double>& components)
{
    KRV_IMAGE_SWITCH(image, [&](auto tag, auto&) {
        using T = typename decltype(tag)::type;
        assign(static_cast<T*>(image.getData())[index], components);
    });
}

} // namespace krv::test
