/*
 * Implements the typed contents and the rules for converting between held types. Each virtual
 * conversion forwards to convertTo(), which passes the held value to convertedValue(); there the
 * pair of source and target type selects a branch at compile time. Converting to text goes through
 * writtenText(), converting from text through parsedText(), and integers are cast. Pairs without a
 * rule clear the flag and give the target's initial value. The explicit instantiations at the end
 * generate the code for the held types.
 */
#include "Base/CaVariantContentT.h"

#include "krvBase/QtStreamOperators.h"

#include "Line3d.h"
#include "Matrix2x2.h"
#include "Matrix3x3.h"
#include "Plane3d.h"
#include "Quaternion.h"
#include "TransMatrix2d.h"
#include "TransMatrix3d.h"
#include "Vector2d.h"
#include "Vector3d.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sstream>
#include <type_traits>

namespace {

// Compares exact types, so a type that merely converts to one in the list does not match.
template <typename T, typename... Ts>
constexpr bool isOneOf = (std::is_same_v<T, Ts> || ...);

// Without bool, which keeps bools out of the integer casts in both directions.
template <typename T>
constexpr bool isInteger = isOneOf<T, int, qint64, unsigned int, quint64>;

// The targets a text converts to by parsing. Dates, times and quaternions
// have no reader.
template <typename T>
constexpr bool isParsedFromText =
    isOneOf<T, bool, int, qint64, unsigned int, quint64, double, Line3d, Matrix2x2, Matrix3x3,
            Plane3d, TransMatrix2d, TransMatrix3d, Vector2d, Vector3d>;

// CaVariant casts data() to a type on the strength of this id, so the mapping must agree with the
// target ids its reading methods pass.
template <typename T>
constexpr CaVariant::ValueTypes typeIdOf()
{
    using V = CaVariant;
    if constexpr (std::is_same_v<T, bool>) return V::BOOL;
    else if constexpr (std::is_same_v<T, int>) return V::INT;
    else if constexpr (std::is_same_v<T, qint64>) return V::INT64;
    else if constexpr (std::is_same_v<T, unsigned int>) return V::UNSIGNED_INT;
    else if constexpr (std::is_same_v<T, quint64>) return V::UNSIGNED_INT64;
    else if constexpr (std::is_same_v<T, double>) return V::DOUBLE;
    else if constexpr (std::is_same_v<T, std::string>) return V::STRING;
    else if constexpr (std::is_same_v<T, QDate>) return V::DATE;
    else if constexpr (std::is_same_v<T, QTime>) return V::TIME;
    else if constexpr (std::is_same_v<T, QDateTime>) return V::DATE_TIME;
    else if constexpr (std::is_same_v<T, Line3d>) return V::LINE3D;
    else if constexpr (std::is_same_v<T, Matrix2x2>) return V::MATRIX2X2;
    else if constexpr (std::is_same_v<T, Matrix3x3>) return V::MATRIX3X3;
    else if constexpr (std::is_same_v<T, Plane3d>) return V::PLANE3D;
    else if constexpr (std::is_same_v<T, Quaternion>) return V::QUATERNION;
    else if constexpr (std::is_same_v<T, TransMatrix2d>) return V::TRANS_MATRIX2D;
    else if constexpr (std::is_same_v<T, TransMatrix3d>) return V::TRANS_MATRIX3D;
    else if constexpr (std::is_same_v<T, Vector2d>) return V::VECTOR2D;
    else if constexpr (std::is_same_v<T, Vector3d>) return V::VECTOR3D;
    else if constexpr (std::is_same_v<T, CaVariant::Map>) return V::MAP;
    else if constexpr (std::is_same_v<T, CaVariant::List>) return V::LIST;
}

// The pieces of the elements' texts, separated by ", "; an element without a
// text contributes an empty piece.
std::string joinedText(const CaVariant::List& list)
{
    // For example, the INT 1, a map and the text "a" give "1, , a". An empty list gives an empty
    // text.
    std::string text;
    for (auto element = list.begin(); element != list.end(); ++element) {
        if (element != list.begin())
            text += ", ";
        // A nested list comes back through this function and adds no brackets: 1 followed by a
        // list of 2 and 3 gives "1, 2, 3".
        text += element->toString();
    }
    return text;
}

template <typename From>
std::string writtenText(const From& value, bool& ok)
{
    if constexpr (std::is_same_v<From, CaVariant::Map>) {
        // A map has no text form. Without this branch the stream insertion below would need an
        // operator for maps.
        ok = false;
        return {};
    } else if constexpr (std::is_same_v<From, CaVariant::List>) {
        // Success is reported even if some elements had no text, since joinedText() does not look
        // at their flags.
        ok = true;
        return joinedText(value);
    } else {
        std::ostringstream out;
        // The stream keeps its default format: a bool is written as 1 or 0, and a double with six
        // significant digits, so 1234567.0 becomes 1.23457e+06.
        out << value;
        ok = true;
        return out.str();
    }
}

template <typename To>
To parsedText(const std::string& text, bool& ok)
{
    if constexpr (isParsedFromText<To>) {
        // The flag says that a text converts to this type, not that this text
        // was well formed. The target starts value-initialised, so a text that
        // does not parse still gives a determinate value.
        To value{};
        // Reading stops at the first character that does not fit, and the rest is ignored: for an
        // int, "12abc" gives 12, "3.7" gives 3 and "abc" gives 0, each with the flag set.
        std::istringstream in(text);
        in >> value;
        ok = true;
        return value;
    } else {
        ok = false;
        return To();
    }
}

template <typename From, typename To>
To convertedValue(const From& value, bool& ok)
{
    // The order of the branches matters: identity comes first, so that text to text is copied
    // whole instead of passing through a stream.
    if constexpr (std::is_same_v<From, To>) {
        ok = true;
        return value;
    } else if constexpr (std::is_same_v<To, std::string>) {
        return writtenText(value, ok);
    } else if constexpr (std::is_same_v<From, std::string>) {
        return parsedText<To>(value, ok);
    } else if constexpr (isInteger<From> && (isInteger<To> || std::is_same_v<To, double>)) {
        // The built-in conversions: truncation to the low bits, sign or zero
        // extension, the same bits read with the other signedness.
        ok = true;
        // The value may change although the flag reports success: the INT64 4294967298 becomes the
        // int 2, and the int -1 becomes the unsigned int 4294967295. Large 64-bit values may be
        // rounded when cast to double.
        return static_cast<To>(value);
    } else {
        // Reached, for example, from double to int, from bool to int and between different
        // geometry types.
        ok = false;
        return To();
    }
}

} // namespace

template <typename T>
CaVariantContentT<T>::CaVariantContentT(const T& value)
    : m_value(std::make_unique<T>())
{
    // Assigned rather than copy-constructed: a quaternion keeps its components
    // as given.
    *m_value = value;
}

template <typename T>
CaVariantContentT<T>::CaVariantContentT(const CaVariantContentT& other)
    : CaVariantContent(), m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
{
}

template <typename T>
CaVariantContentT<T>::~CaVariantContentT() = default;

// The pointer stays owned by this content and is valid only as long as the content lives.
template <typename T>
void* CaVariantContentT<T>::data()
{
    return m_value.get();
}

template <typename T>
CaVariant::ValueTypes CaVariantContentT<T>::type() const
{
    return typeIdOf<T>();
}

// The copy is deep for containers too: copying a held list or map copies its variants, and each of
// those clones its own content.
template <typename T>
std::unique_ptr<CaVariantContent> CaVariantContentT<T>::clone() const
{
    return std::make_unique<CaVariantContentT<T>>(*this);
}

template <typename T>
template <typename Target>
Target CaVariantContentT<T>::convertTo(bool* ok) const
{
    // Guards the dereference below for a content copied from one that holds no value.
    if (!m_value) {
        *ok = false;
        return Target();
    }
    return convertedValue<T, Target>(*m_value, *ok);
}

// Defines the override for one target type. The target is a macro argument, so a type with a comma
// in its name would need an alias.
#define KRV_VARIANT_CONVERSION(Target, name)                 \
    template <typename T>                                    \
    Target CaVariantContentT<T>::name(bool* ok) const        \
    {                                                        \
        return convertTo<Target>(ok);                        \
    }

// Every conversion declared in the class needs its line here, or the instantiations below lack a
// definition for it.
KRV_VARIANT_CONVERSION(bool, toBool)
KRV_VARIANT_CONVERSION(int, toInt)
KRV_VARIANT_CONVERSION(qint64, toInt64)
KRV_VARIANT_CONVERSION(unsigned int, toUnsignedInt)
KRV_VARIANT_CONVERSION(quint64, toUnsignedInt64)
KRV_VARIANT_CONVERSION(double, toDouble)
KRV_VARIANT_CONVERSION(std::string, toString)
KRV_VARIANT_CONVERSION(QDate, toDate)
KRV_VARIANT_CONVERSION(QTime, toTime)
KRV_VARIANT_CONVERSION(QDateTime, toDateTime)
KRV_VARIANT_CONVERSION(Line3d, toLine3d)
KRV_VARIANT_CONVERSION(Matrix2x2, toMatrix2x2)
KRV_VARIANT_CONVERSION(Matrix3x3, toMatrix3x3)
KRV_VARIANT_CONVERSION(Plane3d, toPlane3d)
KRV_VARIANT_CONVERSION(Quaternion, toQuaternion)
KRV_VARIANT_CONVERSION(TransMatrix2d, toTransMatrix2d)
KRV_VARIANT_CONVERSION(TransMatrix3d, toTransMatrix3d)
KRV_VARIANT_CONVERSION(Vector2d, toVector2d)
KRV_VARIANT_CONVERSION(Vector3d, toVector3d)

#undef KRV_VARIANT_CONVERSION

template class CaVariantContentT<bool>;
// The member definitions are visible in this file only, so each held type needs an instantiation
// here for other files to link against.
template class CaVariantContentT<int>;
template class CaVariantContentT<qint64>;
template class CaVariantContentT<unsigned int>;
template class CaVariantContentT<quint64>;
template class CaVariantContentT<double>;
template class CaVariantContentT<std::string>;
template class CaVariantContentT<QDate>;
template class CaVariantContentT<QTime>;
template class CaVariantContentT<QDateTime>;
template class CaVariantContentT<Line3d>;
template class CaVariantContentT<Matrix2x2>;
template class CaVariantContentT<Matrix3x3>;
template class CaVariantContentT<Plane3d>;
template class CaVariantContentT<Quaternion>;
template class CaVariantContentT<TransMatrix2d>;
template class CaVariantContentT<TransMatrix3d>;
template class CaVariantContentT<Vector2d>;
template class CaVariantContentT<Vector3d>;
// The containers share the general template; their special treatment is confined to writtenText().
template class CaVariantContentT<CaVariant::Map>;
template class CaVariantContentT<CaVariant::List>;
