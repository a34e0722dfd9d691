#pragma once

#include "krvNumericsExport.h"

#include <iosfwd>

class Matrix3x3;
class Vector3d;

// A spatial affine transform, mostly a rigid one: the upper three rows of a
// homogeneous matrix, a linear part R and a translation t, mapping p to
// R.p + t. A * B applies B first, then A; A *= B pre-multiplies (A becomes
// B.A), so every mutator appends its effect after the current one. Angles are
// radians; where a sine and a cosine are given, the sine comes first.
class KRV_NUMERICS_EXPORT TransMatrix3d
{
public:
    class KRV_NUMERICS_EXPORT Row
    {
    public:
        Row() = default;
        Row(double a, double b, double c, double d);
        explicit Row(const double* values);

        // Not checked.
        double& operator[](int i) { return m_values[i]; }
        double operator[](int i) const { return m_values[i]; }
        double& operator()(int i) { return m_values[i]; }
        double operator()(int i) const { return m_values[i]; }

        // Every element within the geometry tolerance.
        bool operator==(const Row& b) const;
        bool operator!=(const Row& b) const { return !(*this == b); }

    private:
        double m_values[4] = {0.0, 0.0, 0.0, 0.0};
    };

    TransMatrix3d(); // the identity
    TransMatrix3d(const Matrix3x3& rotation, const Vector3d& translation);
    TransMatrix3d(const Row& row0, const Row& row1, const Row& row2);
    // The linear part row by row; no translation.
    TransMatrix3d(double r00, double r01, double r02, double r10, double r11, double r12,
                  double r20, double r21, double r22);
    TransMatrix3d(double r00, double r01, double r02, double t0, double r10, double r11,
                  double r12, double t1, double r20, double r21, double r22, double t2);
    explicit TransMatrix3d(const double (*rows)[4]);
    // Twelve values row by row.
    explicit TransMatrix3d(const double* values);

    static TransMatrix3d getIdentity();

    // Out-of-range indices are reported on standard output; the mutable forms
    // then give row 0 or element (0, 0), the const forms a zero row or 0.0.
    // The const element access also reads the implied row 3, (0, 0, 0, 1).
    Row& operator[](int row);
    Row operator[](int row) const;
    double& operator()(int row, int column);
    double operator()(int row, int column) const;

    Matrix3x3 getRotation() const;
    void setRotation(const Matrix3x3& rotation);
    Vector3d getTranslation() const;
    void setTranslation(const Vector3d& translation);

    void identity();
    bool zero() const;
    bool operator==(const TransMatrix3d& b) const;
    bool operator!=(const TransMatrix3d& b) const { return !(*this == b); }

    TransMatrix3d operator*(const TransMatrix3d& b) const;
    TransMatrix3d& operator*=(const TransMatrix3d& b);
    Vector3d operator*(const Vector3d& p) const;

    // False (and unchanged) when the linear part is (nearly) singular.
    bool invert();
    // R becomes its adjugate, t becomes 0.
    void cofactors();
    bool isRotationNormalized() const;
    bool isRotationOrthogonal() const;

    static TransMatrix3d makeTranslate(const Vector3d& t);
    static TransMatrix3d makeTranslate(double x, double y, double z);
    static TransMatrix3d makeScale(const Vector3d& s);
    static TransMatrix3d makeScale(double x, double y, double z);
    // Angles within about 0.0014 rad of a multiple of pi/2 give exact
    // axis-aligned matrices.
    static TransMatrix3d makeRotateX(double angle);
    static TransMatrix3d makeRotateY(double angle);
    static TransMatrix3d makeRotateZ(double angle);
    static TransMatrix3d makeRotateX(double sine, double cosine);
    static TransMatrix3d makeRotateY(double sine, double cosine);
    static TransMatrix3d makeRotateZ(double sine, double cosine);
    static TransMatrix3d makeRotate(const Vector3d& axis, double sine, double cosine);
    static TransMatrix3d makeRotate(const Vector3d& axis, double angle);
    // Meant for directions that are not parallel.
    static TransMatrix3d makeRotate(const Vector3d& from, const Vector3d& to);

    void translate(const Vector3d& t);
    void translate(double x, double y, double z);
    void scale(const Vector3d& s);
    void scale(double x, double y, double z);
    void rotate(const Vector3d& axis, double angle);
    void rotate(const Vector3d& axis, double sine, double cosine);
    void rotateX(double angle);
    void rotateX(double sine, double cosine);
    void rotateY(double angle);
    void rotateY(double sine, double cosine);
    void rotateZ(double angle);
    void rotateZ(double sine, double cosine);

    // The rotation by `angle` about the line through `point` along `axis`,
    // followed by the shift d along `axis`.
    static TransMatrix3d screwComposition(double d, double angle, const Vector3d& axis,
                                          const Vector3d& point);
    // The inverse of screwComposition for a rigid transform.
    void screwDecomposition(double& d, double& angle, Vector3d& axis, Vector3d& point) const;

private:
    Row m_rows[3];
};

KRV_NUMERICS_EXPORT Vector3d transformAsPoint(const TransMatrix3d& t, const Vector3d& p);
KRV_NUMERICS_EXPORT Vector3d transformAsVector(const TransMatrix3d& t, const Vector3d& v);
// The transposed linear part applied to n, normalised.
KRV_NUMERICS_EXPORT Vector3d transformAsNormal(const TransMatrix3d& t, const Vector3d& n);

KRV_NUMERICS_EXPORT void convert(const TransMatrix3d& t, double (*rotation)[3],
                                 double* translation);
// The homogeneous 4x4 matrix row by row.
KRV_NUMERICS_EXPORT void convert(const TransMatrix3d& t, double (*matrix)[4]);
KRV_NUMERICS_EXPORT void convert(const TransMatrix3d& t, double* matrix);

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const TransMatrix3d::Row& row);
KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const TransMatrix3d& t);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, TransMatrix3d::Row& row);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, TransMatrix3d& t);
