#pragma once

#include "krvBase/krvBaseExport.h"

#include <cstdint>

// The value types behind the pixel type ids. Multi-byte values are
// little-endian; every channel of the byte-per-channel types is an unsigned
// byte. Default construction clears the channels of the colour and packed
// types and nothing else: scalar buffers stay uninitialised so that large
// volumes cost only their allocation, and the spare byte of the 32-bit
// colour types and the spare bits of the 16-bit ones keep what memory held.
//
// The structures are visible across libraries because the image classes
// instantiated over them are.
namespace krv::types {

using UInt8 = std::uint8_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using Float = float;
using Double = double;

// 5-6-5 bit fields in the low half of one 32-bit word; the fields keep their
// raw ranges (0-31, 0-63) everywhere in the library.
struct KRV_VISIBLE __RGB16
{
    __RGB16() : r(0), g(0), b(0) {}
    std::uint32_t r : 5;
    std::uint32_t g : 6;
    std::uint32_t b : 5;
};

struct KRV_VISIBLE __BGR16
{
    __BGR16() : b(0), g(0), r(0) {}
    std::uint32_t b : 5;
    std::uint32_t g : 6;
    std::uint32_t r : 5;
};

struct KRV_VISIBLE __RGB24
{
    __RGB24() : r(0), g(0), b(0) {}
    UInt8 r;
    UInt8 g;
    UInt8 b;
};

struct KRV_VISIBLE __BGR24
{
    __BGR24() : b(0), g(0), r(0) {}
    UInt8 b;
    UInt8 g;
    UInt8 r;
};

struct KRV_VISIBLE __RGB32
{
    __RGB32() : r(0), g(0), b(0) {}
    UInt8 r;
    UInt8 g;
    UInt8 b;
    UInt8 unused;
};

struct KRV_VISIBLE __BGR32
{
    __BGR32() : b(0), g(0), r(0) {}
    UInt8 b;
    UInt8 g;
    UInt8 r;
    UInt8 unused;
};

struct KRV_VISIBLE __RGBA32
{
    __RGBA32() : r(0), g(0), b(0), a(0) {}
    UInt8 r;
    UInt8 g;
    UInt8 b;
    UInt8 a;
};

struct KRV_VISIBLE __BGRA32
{
    __BGRA32() : b(0), g(0), r(0), a(0) {}
    UInt8 b;
    UInt8 g;
    UInt8 r;
    UInt8 a;
};

using RGB16 = __RGB16;
using BGR16 = __BGR16;
using RGB24 = __RGB24;
using BGR24 = __BGR24;
using RGB32 = __RGB32;
using BGR32 = __BGR32;
using RGBA32 = __RGBA32;
using BGRA32 = __BGRA32;

struct KRV_VISIBLE ARGB32
{
    ARGB32() : a(0), r(0), g(0), b(0) {}
    UInt8 a;
    UInt8 r;
    UInt8 g;
    UInt8 b;
};

struct KRV_VISIBLE YUV444
{
    YUV444() : cb(0), y(0), cr(0) {}
    UInt8 cb;
    UInt8 y;
    UInt8 cr;
};

// Packed YUV groups: one chroma pair shared by 2, 4 or 8 neighbouring
// pixels, each pixel with its own luma byte.
struct KRV_VISIBLE CbYCrY
{
    UInt8 cb = 0;
    UInt8 y0 = 0;
    UInt8 cr = 0;
    UInt8 y1 = 0;
};

struct KRV_VISIBLE YCbYCr
{
    UInt8 y0 = 0;
    UInt8 cb = 0;
    UInt8 y1 = 0;
    UInt8 cr = 0;
};

struct KRV_VISIBLE CbYYCrYY
{
    UInt8 cb = 0;
    UInt8 y0 = 0;
    UInt8 y1 = 0;
    UInt8 cr = 0;
    UInt8 y2 = 0;
    UInt8 y3 = 0;
};

// Cb0/Cr0 serve pixels 0 to 3, Cb4/Cr4 pixels 4 to 7.
struct KRV_VISIBLE Y41P
{
    UInt8 cb0 = 0;
    UInt8 y0 = 0;
    UInt8 cr0 = 0;
    UInt8 y1 = 0;
    UInt8 cb4 = 0;
    UInt8 y2 = 0;
    UInt8 cr4 = 0;
    UInt8 y3 = 0;
    UInt8 y4 = 0;
    UInt8 y5 = 0;
    UInt8 y6 = 0;
    UInt8 y7 = 0;
};

struct KRV_VISIBLE YUYV
{
    UInt8 y0 = 0;
    UInt8 cb = 0;
    UInt8 y1 = 0;
    UInt8 cr = 0;
};

struct KRV_VISIBLE PbYYPrYY
{
    UInt8 pb = 0;
    UInt8 y0 = 0;
    UInt8 y1 = 0;
    UInt8 pr = 0;
    UInt8 y2 = 0;
    UInt8 y3 = 0;
};

static_assert(sizeof(RGB16) == 4 && sizeof(BGR16) == 4, "16-bit colours live in a 32-bit word");
static_assert(sizeof(RGB24) == 3 && sizeof(BGR24) == 3 && sizeof(YUV444) == 3, "no padding");
static_assert(sizeof(RGB32) == 4 && sizeof(BGR32) == 4 && sizeof(RGBA32) == 4
                  && sizeof(BGRA32) == 4 && sizeof(ARGB32) == 4,
              "no padding");
static_assert(sizeof(CbYCrY) == 4 && sizeof(YCbYCr) == 4 && sizeof(YUYV) == 4, "no padding");
static_assert(sizeof(CbYYCrYY) == 6 && sizeof(PbYYPrYY) == 6 && sizeof(Y41P) == 12, "no padding");

} // namespace krv::types
