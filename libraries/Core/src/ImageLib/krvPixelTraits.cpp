/*
 * Answers run-time questions about a pixel type id by running a type switch whose body reads the
 * traits or the size of the matching value type. An id the switch does not cover ends in
 * failPixelSwitch; isRGBPixelType turns that exception into false, while the other queries let it
 * through.
 */
#include "ImageLib/krvPixelTraits.h"

#include "Base/Exception.h"

#include <string>

namespace krv {

namespace detail {

void failPixelSwitch(const SwitchSite& site)
{
    throw WatchdogException(std::string(site.text) + " in " + site.file + " at line "
                            + std::to_string(site.line));
}

} // namespace detail

bool isRGBPixelType(ImageBase::PixelTypeId pixelType)
{
    try {
        // The body runs for RGB-family ids only, so reaching it is already the answer.
        return KRV_RGB_IMAGE_SWITCH(pixelType, [](auto) { return true; });
    } catch (const WatchdogException&) {
        return false;
    }
}

bool isCompressedPixelType(ImageBase::PixelTypeId pixelType)
{
    return KRV_PIXEL_SWITCH(pixelType, [](auto tag) {
        return PixelTraits<typename decltype(tag)::type>::isCompressed;
    });
}

int getNumberOfComponents(ImageBase::PixelTypeId pixelType)
{
    return KRV_PIXEL_SWITCH(pixelType, [](auto tag) {
        return PixelTraits<typename decltype(tag)::type>::numberOfComponents;
    });
}

int getPixelSizeInBytes(ImageBase::PixelTypeId pixelType)
{
    return KRV_PIXEL_SWITCH(pixelType, [](auto tag) {
        return static_cast<int>(sizeof(typename decltype(tag)::type));
    });
}

} // namespace krv
