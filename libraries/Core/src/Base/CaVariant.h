#pragma once

#include "krvCoreExport.h"

#include <QtGlobal>

#include <list>
#include <map>
#include <memory>
#include <string>

class CaVariantContent;
class Line3d;
class Matrix2x2;
class Matrix3x3;
class Plane3d;
class QDate;
class QDateTime;
class QTime;
class Quaternion;
class TransMatrix2d;
class TransMatrix3d;
class Vector2d;
class Vector3d;

// A tagged value of one of twenty-one types, or nothing (the invalid
// variant). Every copy owns its own content. Conversions report through the
// ok flag whether the held type converts to the target; a text converts to
// numbers and most geometry types by parsing, and that counts as success
// whether or not the text was well formed.
class KRV_CORE_EXPORT CaVariant
{
public:
    // The numbers are part of the interface.
    enum ValueTypes : int {
        INVALID = 0,
        BOOL = 1,
        INT = 2,
        INT64 = 3,
        UNSIGNED_INT = 4,
        UNSIGNED_INT64 = 5,
        DOUBLE = 6,
        STRING = 7,
        DATE = 8,
        TIME = 9,
        DATE_TIME = 10,
        LINE3D = 11,
        MATRIX2X2 = 12,
        MATRIX3X3 = 13,
        PLANE3D = 14,
        QUATERNION = 15,
        TRANS_MATRIX2D = 16,
        TRANS_MATRIX3D = 17,
        VECTOR2D = 18,
        VECTOR3D = 19,
        MAP = 20,
        LIST = 21
    };

    using Map = std::map<std::string, CaVariant>;
    using List = std::list<CaVariant>;

    CaVariant();
    CaVariant(bool value);
    CaVariant(int value);
    CaVariant(unsigned int value);
    CaVariant(qint64 value);
    CaVariant(quint64 value);
    CaVariant(double value);
    CaVariant(const std::string& value);
    // A C string would silently become the bool true: pass a std::string.
    CaVariant(const char* value) = delete;
    CaVariant(const QDate& value);
    CaVariant(const QTime& value);
    CaVariant(const QDateTime& value);
    CaVariant(const Line3d& value);
    CaVariant(const Matrix2x2& value);
    CaVariant(const Matrix3x3& value);
    CaVariant(const Plane3d& value);
    CaVariant(const Quaternion& value);
    CaVariant(const TransMatrix2d& value);
    CaVariant(const TransMatrix3d& value);
    CaVariant(const Vector2d& value);
    CaVariant(const Vector3d& value);
    CaVariant(const Map& value);
    CaVariant(const List& value);
    // The type's initial value; any id outside 1 to 21 gives the invalid
    // variant.
    explicit CaVariant(ValueTypes id);
    CaVariant(const CaVariant& other);
    CaVariant& operator=(const CaVariant& other);
    ~CaVariant();

    bool isValid() const;
    ValueTypes type() const;

    // Each conversion sets *ok (when ok is not null) and returns the target
    // type's initial value when the conversion is not offered.
    bool toBool(bool* ok = nullptr) const;
    int toInt(bool* ok = nullptr) const;
    qint64 toInt64(bool* ok = nullptr) const;
    unsigned int toUnsignedInt(bool* ok = nullptr) const;
    quint64 toUnsignedInt64(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    std::string toString(bool* ok = nullptr) const;
    QDate toDate(bool* ok = nullptr) const;
    QTime toTime(bool* ok = nullptr) const;
    QDateTime toDateTime(bool* ok = nullptr) const;
    Line3d toLine3d(bool* ok = nullptr) const;
    Matrix2x2 toMatrix2x2(bool* ok = nullptr) const;
    Matrix3x3 toMatrix3x3(bool* ok = nullptr) const;
    Plane3d toPlane3d(bool* ok = nullptr) const;
    Quaternion toQuaternion(bool* ok = nullptr) const;
    TransMatrix2d toTransMatrix2d(bool* ok = nullptr) const;
    TransMatrix3d toTransMatrix3d(bool* ok = nullptr) const;
    Vector2d toVector2d(bool* ok = nullptr) const;
    Vector3d toVector3d(bool* ok = nullptr) const;
    List toList(bool* ok = nullptr) const;
    Map toMap(bool* ok = nullptr) const;

private:
    template <typename T>
    T convert(ValueTypes target, T (CaVariantContent::*conversion)(bool*) const, bool* ok) const;
    template <typename Container>
    Container container(ValueTypes target, bool* ok) const;

    std::unique_ptr<CaVariantContent> m_content;
};
