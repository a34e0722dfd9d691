/*
 * Holds one value of a fixed set of types behind a single owned content object, where an empty
 * pointer is the invalid variant. The constructors build a CaVariantContentT for the argument's
 * type or for a given type id. A reading method hands its type id and the content's matching
 * conversion to convert(), which returns the held value directly when the ids agree and otherwise
 * leaves the work to the content. Lists and maps are read through container() instead, which
 * offers no conversion from other types.
 */
#include "Base/CaVariant.h"

#include "Base/CaVariantContentT.h"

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

namespace {

// T is deduced, so the exact type of the argument decides which type id the variant reports later.
template <typename T>
std::unique_ptr<CaVariantContent> contentOf(const T& value)
{
    return std::make_unique<CaVariantContentT<T>>(value);
}

// The content a type id stands for, holding the type's initial value.
std::unique_ptr<CaVariantContent> initialContent(CaVariant::ValueTypes id)
{
    // The type of each literal matters: a plain 0 under INT64 would create INT content. An id
    // without a case leaves the switch and yields null, which makes the variant invalid.
    switch (id) {
    case CaVariant::BOOL: return contentOf(false);
    case CaVariant::INT: return contentOf(0);
    case CaVariant::INT64: return contentOf(qint64(0));
    case CaVariant::UNSIGNED_INT: return contentOf(0u);
    case CaVariant::UNSIGNED_INT64: return contentOf(quint64(0));
    case CaVariant::DOUBLE: return contentOf(0.0);
    case CaVariant::STRING: return contentOf(std::string());
    case CaVariant::DATE: return contentOf(QDate());
    case CaVariant::TIME: return contentOf(QTime());
    case CaVariant::DATE_TIME: return contentOf(QDateTime());
    case CaVariant::LINE3D: return contentOf(Line3d());
    case CaVariant::MATRIX2X2: return contentOf(Matrix2x2());
    case CaVariant::MATRIX3X3: return contentOf(Matrix3x3());
    case CaVariant::PLANE3D: return contentOf(Plane3d());
    case CaVariant::QUATERNION: return contentOf(Quaternion());
    case CaVariant::TRANS_MATRIX2D: return contentOf(TransMatrix2d());
    case CaVariant::TRANS_MATRIX3D: return contentOf(TransMatrix3d());
    case CaVariant::VECTOR2D: return contentOf(Vector2d());
    case CaVariant::VECTOR3D: return contentOf(Vector3d());
    case CaVariant::MAP: return contentOf(CaVariant::Map());
    case CaVariant::LIST: return contentOf(CaVariant::List());
    case CaVariant::INVALID: break;
    }
    return nullptr;
}

} // namespace

CaVariant::CaVariant() = default;
CaVariant::CaVariant(bool value) : m_content(contentOf(value)) {}
// Overload resolution selects the held type: 3 is held as INT, 3u as UNSIGNED_INT and 3.0 as
// DOUBLE.
CaVariant::CaVariant(int value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(unsigned int value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(qint64 value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(quint64 value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(double value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const std::string& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const QDate& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const QTime& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const QDateTime& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Line3d& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Matrix2x2& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Matrix3x3& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Plane3d& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Quaternion& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const TransMatrix2d& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const TransMatrix3d& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Vector2d& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Vector3d& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const Map& value) : m_content(contentOf(value)) {}
CaVariant::CaVariant(const List& value) : m_content(contentOf(value)) {}

// Explicit constructors are passed over in copy initialisation: CaVariant v = CaVariant::DOUBLE
// picks the int constructor and holds the INT 6, while CaVariant v(CaVariant::DOUBLE) holds the
// double 0.0.
CaVariant::CaVariant(ValueTypes id)
    : m_content(initialContent(id))
{
}

// No move constructor is declared, so constructing from a temporary or a moved variant clones the
// content as well.
CaVariant::CaVariant(const CaVariant& other)
    : m_content(other.m_content ? other.m_content->clone() : nullptr)
{
}

CaVariant& CaVariant::operator=(const CaVariant& other)
{
    if (this == &other)
        return *this;
    m_content.reset();
    if (other.m_content)
        m_content = other.m_content->clone();
    return *this;
}

// Defaulted here because the unique_ptr needs the complete CaVariantContent to delete it, and the
// header only forward-declares that class.
CaVariant::~CaVariant() = default;

bool CaVariant::isValid() const
{
    // Valid means that a type is held, not that the value is meaningful: CaVariant(DATE) is valid
    // although its QDate is null.
    return m_content && m_content->type() != INVALID;
}

CaVariant::ValueTypes CaVariant::type() const
{
    return m_content ? m_content->type() : INVALID;
}

// The target must be the id that belongs to T, because the cast below relies on that match alone.
template <typename T>
T CaVariant::convert(ValueTypes target, T (CaVariantContent::*conversion)(bool*) const,
                     bool* ok) const
{
    bool ignored = false;
    // The contents write to the flag without a null check, so a caller that passes none gets a
    // local one.
    bool* flag = ok ? ok : &ignored;
    if (!m_content) {
        *flag = false;
        return T();
    }
    if (m_content->type() == target) {
        *flag = true;
        // unique_ptr does not pass on constness, which lets this const method call the non-const
        // data(). The value is returned as a copy.
        return *static_cast<const T*>(m_content->data());
    }
    // The virtual call reaches the held type's version: a variant holding the text "12" gets the
    // text content's toInt(), which parses 12 and sets the flag.
    return (m_content.get()->*conversion)(flag);
}

template <typename Container>
Container CaVariant::container(ValueTypes target, bool* ok) const
{
    // CaVariantContent has no list or map conversion to fall back on, so a different held type
    // simply fails.
    const bool held = m_content && m_content->type() == target;
    if (ok)
        *ok = held;
    if (!held)
        return Container();
    return *static_cast<const Container*>(m_content->data());
}

// Succeeds for a held bool or text only; the INT 1 gives false with the flag cleared.
bool CaVariant::toBool(bool* ok) const
{
    return convert(BOOL, &CaVariantContent::toBool, ok);
}

// Accepts the other integer types and text, but neither a bool nor a double.
int CaVariant::toInt(bool* ok) const
{
    return convert(INT, &CaVariantContent::toInt, ok);
}

qint64 CaVariant::toInt64(bool* ok) const
{
    return convert(INT64, &CaVariantContent::toInt64, ok);
}

unsigned int CaVariant::toUnsignedInt(bool* ok) const
{
    return convert(UNSIGNED_INT, &CaVariantContent::toUnsignedInt, ok);
}

// A negative integer still counts as converted: the INT -1 gives 18446744073709551615.
quint64 CaVariant::toUnsignedInt64(bool* ok) const
{
    return convert(UNSIGNED_INT64, &CaVariantContent::toUnsignedInt64, ok);
}

double CaVariant::toDouble(bool* ok) const
{
    return convert(DOUBLE, &CaVariantContent::toDouble, ok);
}

// Fails only for a map and for the invalid variant.
std::string CaVariant::toString(bool* ok) const
{
    return convert(STRING, &CaVariantContent::toString, ok);
}

// Only a held date succeeds; neither a DATE_TIME nor a text is converted.
QDate CaVariant::toDate(bool* ok) const
{
    return convert(DATE, &CaVariantContent::toDate, ok);
}

QTime CaVariant::toTime(bool* ok) const
{
    return convert(TIME, &CaVariantContent::toTime, ok);
}

QDateTime CaVariant::toDateTime(bool* ok) const
{
    return convert(DATE_TIME, &CaVariantContent::toDateTime, ok);
}

Line3d CaVariant::toLine3d(bool* ok) const
{
    return convert(LINE3D, &CaVariantContent::toLine3d, ok);
}

Matrix2x2 CaVariant::toMatrix2x2(bool* ok) const
{
    return convert(MATRIX2X2, &CaVariantContent::toMatrix2x2, ok);
}

Matrix3x3 CaVariant::toMatrix3x3(bool* ok) const
{
    return convert(MATRIX3X3, &CaVariantContent::toMatrix3x3, ok);
}

Plane3d CaVariant::toPlane3d(bool* ok) const
{
    return convert(PLANE3D, &CaVariantContent::toPlane3d, ok);
}

// Text goes one way here: a quaternion can be written by toString() but not read back.
Quaternion CaVariant::toQuaternion(bool* ok) const
{
    return convert(QUATERNION, &CaVariantContent::toQuaternion, ok);
}

TransMatrix2d CaVariant::toTransMatrix2d(bool* ok) const
{
    return convert(TRANS_MATRIX2D, &CaVariantContent::toTransMatrix2d, ok);
}

TransMatrix3d CaVariant::toTransMatrix3d(bool* ok) const
{
    return convert(TRANS_MATRIX3D, &CaVariantContent::toTransMatrix3d, ok);
}

Vector2d CaVariant::toVector2d(bool* ok) const
{
    return convert(VECTOR2D, &CaVariantContent::toVector2d, ok);
}

Vector3d CaVariant::toVector3d(bool* ok) const
{
    return convert(VECTOR3D, &CaVariantContent::toVector3d, ok);
}

CaVariant::List CaVariant::toList(bool* ok) const
{
    return container<List>(LIST, ok);
}

CaVariant::Map CaVariant::toMap(bool* ok) const
{
    return container<Map>(MAP, ok);
}
