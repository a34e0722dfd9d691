#pragma once

#include "Vector2d.h"
#include "krvNumericsExport.h"

#include <iosfwd>

// A 2x2 matrix of doubles stored row by row. Vectors are columns: M * v takes
// row r . v as component r. A *= B post-multiplies (A becomes A.B).
class KRV_NUMERICS_EXPORT Matrix2x2
{
public:
    Matrix2x2(); // the identity
    Matrix2x2(const Vector2d& row0, const Vector2d& row1);
    Matrix2x2(double a00, double a01, double a10, double a11);
    explicit Matrix2x2(const float (*values)[2]);
    explicit Matrix2x2(const double (*values)[2]);
    explicit Matrix2x2(const Vector2d* rows);

    // One shared identity matrix, created on first use.
    static const Matrix2x2& identity();
    // Rotation by the angle (radians) counter-clockwise.
    static Matrix2x2 makeRotation(double angle);

    // Row access; the index is not checked.
    Vector2d& operator[](int row) { return m_rows[row]; }
    const Vector2d& operator[](int row) const { return m_rows[row]; }

    Matrix2x2 operator+(const Matrix2x2& b) const;
    Matrix2x2 operator-(const Matrix2x2& b) const;
    Matrix2x2& operator+=(const Matrix2x2& b);
    Matrix2x2& operator-=(const Matrix2x2& b);
    Matrix2x2 operator*(double s) const;
    Matrix2x2& operator*=(double s);
    Matrix2x2 operator/(double s) const;
    Matrix2x2& operator/=(double s);
    Matrix2x2 operator*(const Matrix2x2& b) const;
    Matrix2x2& operator*=(const Matrix2x2& b);
    Vector2d operator*(const Vector2d& v) const;

    // Every element within the geometry tolerance.
    int operator==(const Matrix2x2& b) const;
    int operator!=(const Matrix2x2& b) const { return !(*this == b); }

    double determinant() const;
    Matrix2x2 transpose() const;
    // Inverts in place; false (and unchanged) only when the determinant is
    // exactly zero.
    bool invert();
    // Throws krv::RuntimeException when the matrix cannot be inverted.
    Matrix2x2 inverse() const;

private:
    Vector2d m_rows[2];
};

// Row-vector product v . M.
KRV_NUMERICS_EXPORT Vector2d operator*(const Vector2d& v, const Matrix2x2& m);

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Matrix2x2& m);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Matrix2x2& m);
