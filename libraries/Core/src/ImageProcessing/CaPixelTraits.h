#pragma once

#include <cstdint>

// The value types of the legacy volume images. PIXEL_LONG and PIXEL_ULONG
// are 32-bit, like PIXEL_INT and PIXEL_UINT, but name types of their own.
class CaPixelTraits
{
public:
    enum PixelDataType : std::int32_t {
        PIXEL_UNDEFINED = -1,
        PIXEL_BIT = 0,
        PIXEL_CHAR = 1,
        PIXEL_UCHAR = 2,
        PIXEL_SHORT = 3,
        PIXEL_USHORT = 4,
        PIXEL_INT = 5,
        PIXEL_UINT = 6,
        PIXEL_LONG = 7,
        PIXEL_ULONG = 8,
        PIXEL_FLOAT = 9,
        PIXEL_DOUBLE = 10,
    };

    CaPixelTraits() = delete;
};

// The element type that stores the values of one pixel type.
template <CaPixelTraits::PixelDataType Id>
struct CaPixelElement;

template <>
struct CaPixelElement<CaPixelTraits::PIXEL_CHAR>
{
    using type = std::int8_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_UCHAR>
{
    using type = std::uint8_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_SHORT>
{
    using type = std::int16_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_USHORT>
{
    using type = std::uint16_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_INT>
{
    using type = std::int32_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_UINT>
{
    using type = std::uint32_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_LONG>
{
    using type = std::int32_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_ULONG>
{
    using type = std::uint32_t;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_FLOAT>
{
    using type = float;
};
template <>
struct CaPixelElement<CaPixelTraits::PIXEL_DOUBLE>
{
    using type = double;
};

// The pixel type an element type stands for by default; the 32-bit integers
// give PIXEL_INT and PIXEL_UINT.
template <typename T>
struct CaPixelTypeOf;

template <>
struct CaPixelTypeOf<std::int8_t>
{
    static constexpr auto value = CaPixelTraits::PIXEL_CHAR;
};
template <>
struct CaPixelTypeOf<std::uint8_t>
{
    static constexpr auto value = CaPixelTraits::PIXEL_UCHAR;
};
template <>
struct CaPixelTypeOf<std::int16_t>
{
    static constexpr auto value = CaPixelTraits::PIXEL_SHORT;
};
template <>
struct CaPixelTypeOf<std::uint16_t>
{
    static constexpr auto value = CaPixelTraits::PIXEL_USHORT;
};
template <>
struct CaPixelTypeOf<std::int32_t>
{
    static constexpr auto value = CaPixelTraits::PIXEL_INT;
};
template <>
struct CaPixelTypeOf<std::uint32_t>
{
    static constexpr auto value = CaPixelTraits::PIXEL_UINT;
};
template <>
struct CaPixelTypeOf<float>
{
    static constexpr auto value = CaPixelTraits::PIXEL_FLOAT;
};
template <>
struct CaPixelTypeOf<double>
{
    static constexpr auto value = CaPixelTraits::PIXEL_DOUBLE;
};

// A pixel type carried as a value, for generic lambdas.
template <CaPixelTraits::PixelDataType Id>
struct CaPixelTag
{
    static constexpr CaPixelTraits::PixelDataType id = Id;
    using type = typename CaPixelElement<Id>::type;
};

// Calls visit(CaPixelTag<id>{}) for a pixel type from 1 to 10 and returns
// true; any other value selects nothing and returns false.
template <typename Visitor>
bool visitPixelType(CaPixelTraits::PixelDataType id, Visitor&& visit)
{
    switch (id) {
    case CaPixelTraits::PIXEL_CHAR: visit(CaPixelTag<CaPixelTraits::PIXEL_CHAR>{}); return true;
    case CaPixelTraits::PIXEL_UCHAR: visit(CaPixelTag<CaPixelTraits::PIXEL_UCHAR>{}); return true;
    case CaPixelTraits::PIXEL_SHORT: visit(CaPixelTag<CaPixelTraits::PIXEL_SHORT>{}); return true;
    case CaPixelTraits::PIXEL_USHORT: visit(CaPixelTag<CaPixelTraits::PIXEL_USHORT>{}); return true;
    case CaPixelTraits::PIXEL_INT: visit(CaPixelTag<CaPixelTraits::PIXEL_INT>{}); return true;
    case CaPixelTraits::PIXEL_UINT: visit(CaPixelTag<CaPixelTraits::PIXEL_UINT>{}); return true;
    case CaPixelTraits::PIXEL_LONG: visit(CaPixelTag<CaPixelTraits::PIXEL_LONG>{}); return true;
    case CaPixelTraits::PIXEL_ULONG: visit(CaPixelTag<CaPixelTraits::PIXEL_ULONG>{}); return true;
    case CaPixelTraits::PIXEL_FLOAT: visit(CaPixelTag<CaPixelTraits::PIXEL_FLOAT>{}); return true;
    case CaPixelTraits::PIXEL_DOUBLE: visit(CaPixelTag<CaPixelTraits::PIXEL_DOUBLE>{}); return true;
    default: return false;
    }
}
