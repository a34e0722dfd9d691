/*
 * Decodes packed YUV images to RGB24, BGR32, 8-bit grey or float luma. A GroupLayout
 * specialization reads the lumas and chroma pairs of one group, and the loop templates walk the
 * source group by group while an output pointer moves on pixel by pixel. The colour decoders clamp
 * through yuvClampTable, so their coefficients and the table's size depend on each other. Targets
 * without a direct decoder go through a temporary RGB24 image. The non-template overloads at the
 * end only pick a format's equations, black level or luma mapping.
 */
#include "ImageLib/krvYUVDecoders.h"

#include "ImageLib/ImageConverters.h"

#include <cstring>
#include <utility>

namespace krv {

namespace {

using types::UInt8;

// Index of the entry for value 0. The lowest intermediate, -277, reads entry 91; a value below
// -368 would become a huge unsigned index in clamp.
constexpr int clampOffset = 368;

template <std::size_t... I>
constexpr std::array<UInt8, sizeof...(I)> makeClampTable(std::index_sequence<I...>)
{
    return {{static_cast<UInt8>(I <= clampOffset ? 0 : I >= clampOffset + 255 ? 255
                                                                              : I - clampOffset)...}};
}

// Every intermediate result of the decoders lies within -277..553, inside
// the table: no bound check.
inline UInt8 clamp(int value)
{
    return yuvClampTable[static_cast<std::size_t>(value + clampOffset)];
}

// How the bytes of one group are laid out: its lumas in pixel order, and
// the chroma pair that serves each run of pixelsPerChroma pixels.
template <typename F>
struct GroupLayout;

// The primary template has no definition, so a format without a specialization does not compile.
// In each specialization pixels must be a multiple of pixelsPerChroma, or decodeBT601 would skip
// the remaining pixels.
template <>
struct GroupLayout<types::CbYCrY>
{
    static constexpr int pixels = 2;
    static constexpr int pixelsPerChroma = 2;
    static void lumas(const types::CbYCrY& g, UInt8 (&y)[pixels]) { y[0] = g.y0, y[1] = g.y1; }
    static std::pair<int, int> chroma(const types::CbYCrY& g, int) { return {g.cb, g.cr}; }
};

template <>
struct GroupLayout<types::YCbYCr>
{
    static constexpr int pixels = 2;
    static constexpr int pixelsPerChroma = 2;
    static void lumas(const types::YCbYCr& g, UInt8 (&y)[pixels]) { y[0] = g.y0, y[1] = g.y1; }
    static std::pair<int, int> chroma(const types::YCbYCr& g, int) { return {g.cb, g.cr}; }
};

template <>
struct GroupLayout<types::YUYV>
{
    static constexpr int pixels = 2;
    static constexpr int pixelsPerChroma = 2;
    static void lumas(const types::YUYV& g, UInt8 (&y)[pixels]) { y[0] = g.y0, y[1] = g.y1; }
    static std::pair<int, int> chroma(const types::YUYV& g, int) { return {g.cb, g.cr}; }
};

template <>
struct GroupLayout<types::CbYYCrYY>
{
    static constexpr int pixels = 4;
    static constexpr int pixelsPerChroma = 4;
    static void lumas(const types::CbYYCrYY& g, UInt8 (&y)[pixels])
    {
        y[0] = g.y0, y[1] = g.y1, y[2] = g.y2, y[3] = g.y3;
    }
    static std::pair<int, int> chroma(const types::CbYYCrYY& g, int) { return {g.cb, g.cr}; }
};

template <>
struct GroupLayout<types::PbYYPrYY>
{
    static constexpr int pixels = 4;
    static constexpr int pixelsPerChroma = 4;
    static void lumas(const types::PbYYPrYY& g, UInt8 (&y)[pixels])
    {
        y[0] = g.y0, y[1] = g.y1, y[2] = g.y2, y[3] = g.y3;
    }
    static std::pair<int, int> chroma(const types::PbYYPrYY& g, int) { return {g.pb, g.pr}; }
};

template <>
struct GroupLayout<types::Y41P>
{
    static constexpr int pixels = 8;
    static constexpr int pixelsPerChroma = 4;
    static void lumas(const types::Y41P& g, UInt8 (&y)[pixels])
    {
        y[0] = g.y0, y[1] = g.y1, y[2] = g.y2, y[3] = g.y3;
        y[4] = g.y4, y[5] = g.y5, y[6] = g.y6, y[7] = g.y7;
    }
    // Run 0 covers pixels 0 to 3 and run 1 pixels 4 to 7, the only layout here where the run
    // matters.
    static std::pair<int, int> chroma(const types::Y41P& g, int run)
    {
        return run == 0 ? std::make_pair(int(g.cb0), int(g.cr0))
                        : std::make_pair(int(g.cb4), int(g.cr4));
    }
};

// The source's groups: its buffer holds nothing else.
template <typename F>
int groupsOf(const CompressedImageT<F>& source)
{
    // Both the count and the in[k] steps of the decoders rely on sizeof(F) being the exact byte
    // size of a group, without padding. The division drops a partial group at the end.
    return source.getSizeInBytes() / static_cast<int>(sizeof(F));
}

// ITU-R BT.601 studio equations in 8-bit fixed point (1.164, 1.596, 0.391,
// 0.813 and 2.017 times 256), with the luma's black level subtracted first.
template <typename F>
void decodeBT601(const CompressedImageT<F>& source, ImageT<types::RGB24>& target, int black)
{
    using L = GroupLayout<F>;
    const F* in = static_cast<const F*>(source.getData());
    types::RGB24* out = static_cast<types::RGB24*>(target.getData());
    const int groups = groupsOf(source);
    for (int k = 0; k < groups; ++k) {
        UInt8 y[L::pixels];
        L::lumas(in[k], y);
        for (int run = 0; run < L::pixels / L::pixelsPerChroma; ++run) {
            const auto [cb, cr] = L::chroma(in[k], run);
            const int d = cb - 128;
            const int e = cr - 128;
            // The 128 in each term is half of 256, so the later shift rounds to nearest. The terms
            // hold for a whole run and are computed once, outside the pixel loop.
            const int red = 409 * e + 128;
            const int green = -100 * d - 208 * e + 128;
            const int blue = 516 * d + 128;
            for (int i = run * L::pixelsPerChroma; i < (run + 1) * L::pixelsPerChroma; ++i) {
                // Negative for luma below black. With black 16, Y 81, Cb 90 and Cr 240 give c =
                // 19370, red 45936, green -19368 and blue -19480; the shifted sums are 255, 0 and
                // -1, and the clamp turns -1 into 0.
                const int c = 298 * (y[i] - black);
                // >> of a negative int is an arithmetic shift (toward minus infinity).
                out->r = clamp((c + red) >> 8);
                out->g = clamp((c + green) >> 8);
                out->b = clamp((c + blue) >> 8);
                ++out;
            }
        }
    }
}

// JPEG (JFIF) full-range equations in 10-bit fixed point (1.402, 0.714,
// 0.344 and 1.772 times 1024), written as B, G, R at offsets 0, 1, 2 or as
// R, G, B; other bytes of the target pixel are not touched.
template <typename Pixel>
void decodeFullRange(const CompressedImageT<types::PbYYPrYY>& source, ImageT<Pixel>& target)
{
    using L = GroupLayout<types::PbYYPrYY>;
    const types::PbYYPrYY* in = static_cast<const types::PbYYPrYY*>(source.getData());
    Pixel* out = static_cast<Pixel*>(target.getData());
    const int groups = groupsOf(source);
    for (int k = 0; k < groups; ++k) {
        UInt8 y[L::pixels];
        L::lumas(in[k], y);
        const auto [pb, pr] = L::chroma(in[k], 0);
        const int d = pb - 128;
        const int e = pr - 128;
        // No rounding term here: the shift floors, so e = -1 gives -1436 >> 10 = -2.
        const int red = (1436 * e) >> 10;
        // Kept with positive weights and subtracted below. Moving the minus sign into the weights
        // would change the rounding: e = 1, d = 0 gives 0 here, but -731 >> 10 is -1.
        const int green = (731 * e + 352 * d) >> 10;
        const int blue = (1815 * d) >> 10;
        for (int i = 0; i < L::pixels; ++i) {
            out->r = clamp(y[i] + red);
            out->g = clamp(y[i] - green);
            out->b = clamp(y[i] + blue);
            ++out;
        }
    }
}

// Writes the n values of each group's pixels, computed from luma alone.
template <typename F, typename T, typename Luma>
void decodeLuma(const CompressedImageT<F>& source, ImageT<T>& target, Luma luma)
{
    using L = GroupLayout<F>;
    const F* in = static_cast<const F*>(source.getData());
    T* out = static_cast<T*>(target.getData());
    const int groups = groupsOf(source);
    for (int k = 0; k < groups; ++k) {
        UInt8 y[L::pixels];
        L::lumas(in[k], y);
        for (int i = 0; i < L::pixels; ++i)
            *out++ = luma(y[i]);
    }
}

// Studio luma 16..235 onto 0..255; below and above clamped.
UInt8 studioGrey(UInt8 y)
{
    // Multiplies before the truncating division to keep precision: luma 126 gives 28050 / 219 =
    // 128. Luma 0 gives -18 and luma 255 gives 278, which need the clamp.
    return clamp(((y - 16) * 255) / 219);
}

UInt8 fullGrey(UInt8 y)
{
    return y;
}

// The single-precision constants nearest to 1/219 and 1/255; the products
// stay in single precision and are not clamped.
constexpr types::Float k219 = 1.0f / 219.0f;
constexpr types::Float k255 = 1.0f / 255.0f;

// The subtraction is done in int, so luma 0 gives about -0.073 and luma 255 about 1.091.
types::Float studioUnit(UInt8 y)
{
    return static_cast<types::Float>(y - 16) * k219;
}

types::Float fullUnit(UInt8 y)
{
    return static_cast<types::Float>(y) * k255;
}

template <typename F>
void convertThroughRGB24(const CompressedImageT<F>& source, Image& target)
{
    // The intermediate is already clamped to 8-bit channels, so a target of a finer type gains no
    // precision on this route.
    const ImagePtr rgb =
        Image::create(ImageBase::RGB24, source.getDimensions(), source.getSpacing());
    decodeToRGB24(source, static_cast<ImageT<types::RGB24>&>(*rgb));
    const ImagePtr converted = ImageConverters::makeImage(rgb, target.getPixelTypeId());
    // The length comes from the converted image, so the target must have the same dimensions as
    // the source.
    std::memcpy(target.getData(), converted->getData(),
                static_cast<std::size_t>(converted->getSizeInBytes()));
}

} // namespace

// The initializer is a constant expression, so the table is ready before any dynamic
// initialization runs.
const std::array<types::UInt8, 939> yuvClampTable =
    makeClampTable(std::make_index_sequence<939>());

void decodeToRGB24(const CompressedImageT<types::CbYCrY>& s, ImageT<types::RGB24>& t)
{
    decodeBT601(s, t, 16);
}

void decodeToRGB24(const CompressedImageT<types::YCbYCr>& s, ImageT<types::RGB24>& t)
{
    decodeBT601(s, t, 16);
}

void decodeToRGB24(const CompressedImageT<types::CbYYCrYY>& s, ImageT<types::RGB24>& t)
{
    decodeBT601(s, t, 16);
}

void decodeToRGB24(const CompressedImageT<types::Y41P>& s, ImageT<types::RGB24>& t)
{
    decodeBT601(s, t, 16);
}

// Black level 0 makes YUYV brighter than the studio formats: with neutral chroma, luma 100 gives
// 116 here and 98 there.
void decodeToRGB24(const CompressedImageT<types::YUYV>& s, ImageT<types::RGB24>& t)
{
    decodeBT601(s, t, 0);
}

// With neutral chroma (128, 128) the luma passes through unchanged to all three channels.
void decodeToRGB24(const CompressedImageT<types::PbYYPrYY>& s, ImageT<types::RGB24>& t)
{
    decodeFullRange(s, t);
}

void decodeToBGR32(const CompressedImageT<types::PbYYPrYY>& s, ImageT<types::BGR32>& t)
{
    decodeFullRange(s, t);
}

// Truncates where decodeToRGB24 rounds, so grey can differ by one from the RGB channels: luma 100
// gives 97 here and 98 there.
void decodeLumaToUInt8(const CompressedImageT<types::CbYCrY>& s, ImageT<types::UInt8>& t)
{
    decodeLuma(s, t, studioGrey);
}

void decodeLumaToUInt8(const CompressedImageT<types::YCbYCr>& s, ImageT<types::UInt8>& t)
{
    decodeLuma(s, t, studioGrey);
}

void decodeLumaToUInt8(const CompressedImageT<types::CbYYCrYY>& s, ImageT<types::UInt8>& t)
{
    decodeLuma(s, t, studioGrey);
}

void decodeLumaToUInt8(const CompressedImageT<types::Y41P>& s, ImageT<types::UInt8>& t)
{
    decodeLuma(s, t, studioGrey);
}

// Differs from the RGB24 route for the same pixel: luma 100 stays 100 here but becomes 116 there.
void decodeLumaToUInt8(const CompressedImageT<types::YUYV>& s, ImageT<types::UInt8>& t)
{
    decodeLuma(s, t, fullGrey);
}

void decodeLumaToFloat(const CompressedImageT<types::CbYCrY>& s, ImageT<types::Float>& t)
{
    decodeLuma(s, t, studioUnit);
}

void decodeLumaToFloat(const CompressedImageT<types::YCbYCr>& s, ImageT<types::Float>& t)
{
    decodeLuma(s, t, studioUnit);
}

// CbYYCrYY has no float overload, and decodePacked excludes that pair by name; adding one here
// takes effect only when that condition changes too.
void decodeLumaToFloat(const CompressedImageT<types::Y41P>& s, ImageT<types::Float>& t)
{
    decodeLuma(s, t, studioUnit);
}

void decodeLumaToFloat(const CompressedImageT<types::YUYV>& s, ImageT<types::Float>& t)
{
    decodeLuma(s, t, fullUnit);
}

namespace detail {

// Taking the target as a plain Image keeps one compiled function per source format; the target's
// type is looked up at run time through its pixel type id.
void convertViaRGB24(const CompressedImageT<types::CbYCrY>& s, Image& t)
{
    convertThroughRGB24(s, t);
}

void convertViaRGB24(const CompressedImageT<types::YCbYCr>& s, Image& t)
{
    convertThroughRGB24(s, t);
}

void convertViaRGB24(const CompressedImageT<types::CbYYCrYY>& s, Image& t)
{
    convertThroughRGB24(s, t);
}

void convertViaRGB24(const CompressedImageT<types::Y41P>& s, Image& t)
{
    convertThroughRGB24(s, t);
}

void convertViaRGB24(const CompressedImageT<types::YUYV>& s, Image& t)
{
    convertThroughRGB24(s, t);
}

void convertViaRGB24(const CompressedImageT<types::PbYYPrYY>& s, Image& t)
{
    convertThroughRGB24(s, t);
}

} // namespace detail
} // namespace krv
