#pragma once

#include "Base/CaVariant.h"
#include "krvCoreExport.h"

#include <memory>
#include <string>

// The value held by a CaVariant: the abstract base of the typed contents.
// Each conversion sets *ok (never null here) and returns the target type's
// initial value when the held type does not convert to it.
class KRV_CORE_EXPORT CaVariantContent
{
public:
    CaVariantContent() = default;
    CaVariantContent(const CaVariantContent&) = delete;
    CaVariantContent& operator=(const CaVariantContent&) = delete;
    virtual ~CaVariantContent();

    // The held value, untyped.
    virtual void* data() = 0;
    virtual CaVariant::ValueTypes type() const = 0;
    virtual std::unique_ptr<CaVariantContent> clone() const = 0;

    virtual bool toBool(bool* ok) const = 0;
    virtual int toInt(bool* ok) const = 0;
    virtual qint64 toInt64(bool* ok) const = 0;
    virtual unsigned int toUnsignedInt(bool* ok) const = 0;
    virtual quint64 toUnsignedInt64(bool* ok) const = 0;
    virtual double toDouble(bool* ok) const = 0;
    virtual std::string toString(bool* ok) const = 0;
    virtual QDate toDate(bool* ok) const = 0;
    virtual QTime toTime(bool* ok) const = 0;
    virtual QDateTime toDateTime(bool* ok) const = 0;
    virtual Line3d toLine3d(bool* ok) const = 0;
    virtual Matrix2x2 toMatrix2x2(bool* ok) const = 0;
    virtual Matrix3x3 toMatrix3x3(bool* ok) const = 0;
    virtual Plane3d toPlane3d(bool* ok) const = 0;
    virtual Quaternion toQuaternion(bool* ok) const = 0;
    virtual TransMatrix2d toTransMatrix2d(bool* ok) const = 0;
    virtual TransMatrix3d toTransMatrix3d(bool* ok) const = 0;
    virtual Vector2d toVector2d(bool* ok) const = 0;
    virtual Vector3d toVector3d(bool* ok) const = 0;
};
