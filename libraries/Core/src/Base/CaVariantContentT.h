/*
 * Declares the typed content behind CaVariant, with one override for each conversion of the
 * abstract base. The overrides share the private convertTo(), which is defined together with them
 * in the source file. A new held type therefore needs an entry in both instantiation lists, a type
 * id, and a case in the conversion rules where it has one.
 */
#pragma once

#include "Base/CaVariantContent.h"
#include "krvCoreExport.h"

#include <memory>

// The content holding a value of type T on the heap. Instantiated in the core
// library for the twenty-one held types of CaVariant only.
template <typename T>
class KRV_CORE_EXPORT CaVariantContentT : public CaVariantContent
{
public:
    // Needs a T that can be default-constructed and assigned, because the value is created first
    // and assigned afterwards.
    explicit CaVariantContentT(const T& value);
    // Holds a copy of the other's value, or none when the other holds none.
    CaVariantContentT(const CaVariantContentT& other);
    // Defined in the source file, where T is complete; here types such as Line3d may be only
    // forward-declared.
    ~CaVariantContentT() override;

    // Callers must check type() before casting the result.
    void* data() override;
    CaVariant::ValueTypes type() const override;
    std::unique_ptr<CaVariantContent> clone() const override;

    bool toBool(bool* ok) const override;
    int toInt(bool* ok) const override;
    qint64 toInt64(bool* ok) const override;
    unsigned int toUnsignedInt(bool* ok) const override;
    quint64 toUnsignedInt64(bool* ok) const override;
    double toDouble(bool* ok) const override;
    std::string toString(bool* ok) const override;
    QDate toDate(bool* ok) const override;
    QTime toTime(bool* ok) const override;
    QDateTime toDateTime(bool* ok) const override;
    Line3d toLine3d(bool* ok) const override;
    Matrix2x2 toMatrix2x2(bool* ok) const override;
    Matrix3x3 toMatrix3x3(bool* ok) const override;
    Plane3d toPlane3d(bool* ok) const override;
    Quaternion toQuaternion(bool* ok) const override;
    TransMatrix2d toTransMatrix2d(bool* ok) const override;
    TransMatrix3d toTransMatrix3d(bool* ok) const override;
    Vector2d toVector2d(bool* ok) const override;
    Vector3d toVector3d(bool* ok) const override;

private:
    // Turns the run-time choice of a virtual conversion into a compile-time pair of T and Target.
    template <typename Target>
    Target convertTo(bool* ok) const;

    // Null only in a copy of a content without a value; conversions then fail.
    std::unique_ptr<T> m_value;
};

// Stops including files from instantiating these classes themselves. The list mirrors the
// instantiations in the source file; a type missing there compiles but does not link.
extern template class CaVariantContentT<bool>;
extern template class CaVariantContentT<int>;
extern template class CaVariantContentT<qint64>;
extern template class CaVariantContentT<unsigned int>;
extern template class CaVariantContentT<quint64>;
extern template class CaVariantContentT<double>;
extern template class CaVariantContentT<std::string>;
extern template class CaVariantContentT<QDate>;
extern template class CaVariantContentT<QTime>;
extern template class CaVariantContentT<QDateTime>;
extern template class CaVariantContentT<Line3d>;
extern template class CaVariantContentT<Matrix2x2>;
extern template class CaVariantContentT<Matrix3x3>;
extern template class CaVariantContentT<Plane3d>;
extern template class CaVariantContentT<Quaternion>;
extern template class CaVariantContentT<TransMatrix2d>;
extern template class CaVariantContentT<TransMatrix3d>;
extern template class CaVariantContentT<Vector2d>;
extern template class CaVariantContentT<Vector3d>;
extern template class CaVariantContentT<CaVariant::Map>;
extern template class CaVariantContentT<CaVariant::List>;
