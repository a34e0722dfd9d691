#pragma once

#include "krvNumericsExport.h"

#include <iosfwd>

class Matrix2x2;
class Vector2d;

// A planar affine transform: the upper two rows of a homogeneous matrix, a
// linear part L and a translation t, mapping p to L.p + t. A * B applies B
// first, then A; A *= B pre-multiplies (A becomes B.A), so every mutator
// appends its effect after the current one. Angles are radians; where a sine
// and a cosine are given, the sine comes first.
class KRV_NUMERICS_EXPORT TransMatrix2d
{
public:
    class KRV_NUMERICS_EXPORT Row
    {
    public:
        Row() = default;
        Row(double a, double b, double c);
        explicit Row(const double* values);

        // Out-of-range indices are reported on standard output; the mutable
        // forms then give element 0, the const forms 0.0.
        double& operator[](int i);
        double operator[](int i) const;
        double& operator()(int i);
        double operator()(int i) const;

        // Every element within the geometry tolerance.
        bool operator==(const Row& b) const;
        bool operator!=(const Row& b) const { return !(*this == b); }

    private:
        double m_values[3] = {0.0, 0.0, 0.0};
    };

    TransMatrix2d(); // the identity
    TransMatrix2d(const Row& row0, const Row& row1);
    // The linear part row by row; no translation.
    TransMatrix2d(double a00, double a01, double a10, double a11);
    TransMatrix2d(double a00, double a01, double t0, double a10, double a11, double t1);
    explicit TransMatrix2d(const double (*rows)[3]);
    // Six values row by row.
    explicit TransMatrix2d(const double* values);

    static TransMatrix2d getIdentity();

    // Out-of-range indices are reported on standard output; the mutable forms
    // then give row 0 or element (0, 0), the const forms a zero row or 0.0.
    Row& operator[](int row);
    Row operator[](int row) const;
    double& operator()(int row, int column);
    double operator()(int row, int column) const;

    Matrix2x2 getRotation() const;
    TransMatrix2d& setRotation(const Matrix2x2& rotation);
    Vector2d getTranslation() const;
    TransMatrix2d& setTranslation(const Vector2d& translation);

    TransMatrix2d& identity();
    bool zero() const;
    bool operator==(const TransMatrix2d& b) const;
    bool operator!=(const TransMatrix2d& b) const { return !(*this == b); }

    TransMatrix2d operator*(const TransMatrix2d& b) const;
    TransMatrix2d& operator*=(const TransMatrix2d& b);
    Vector2d operator*(const Vector2d& p) const;

    // False (and unchanged) when the linear part is (nearly) singular.
    bool invert();
    // The point the transform maps onto itself (the centre of a rotation);
    // (0, 0) when there is none, as for a pure translation.
    Vector2d center() const;

    static TransMatrix2d makeTranslate(const Vector2d& t);
    static TransMatrix2d makeTranslate(double x, double y);
    static TransMatrix2d makeScale(const Vector2d& s);
    static TransMatrix2d makeScale(double x, double y);
    // Angles within about 0.0014 rad of a multiple of pi/2 give exact
    // axis-aligned matrices.
    static TransMatrix2d makeRotateOrigin(double angle);
    static TransMatrix2d makeRotateOrigin(double sine, double cosine);
    // Rotation about the given centre.
    static TransMatrix2d makeRotate(const Vector2d& center, double angle);
    static TransMatrix2d makeRotate(const Vector2d& center, double sine, double cosine);

    TransMatrix2d& translate(const Vector2d& t);
    TransMatrix2d& translate(double x, double y);
    TransMatrix2d& scale(const Vector2d& s);
    TransMatrix2d& scale(double x, double y);
    TransMatrix2d& rotateOrigin(double angle);
    TransMatrix2d& rotateOrigin(double sine, double cosine);
    TransMatrix2d& rotate(const Vector2d& center, double angle);
    TransMatrix2d& rotate(const Vector2d& center, double sine, double cosine);

private:
    Row m_rows[2];
};

KRV_NUMERICS_EXPORT Vector2d transformAsPoint(const TransMatrix2d& t, const Vector2d& p);
KRV_NUMERICS_EXPORT Vector2d transformAsVector(const TransMatrix2d& t, const Vector2d& v);
// The transposed linear part applied to n, normalised.
KRV_NUMERICS_EXPORT Vector2d transformAsNormal(const TransMatrix2d& t, const Vector2d& n);

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const TransMatrix2d::Row& row);
KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const TransMatrix2d& t);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, TransMatrix2d::Row& row);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, TransMatrix2d& t);
