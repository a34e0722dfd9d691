#pragma once

#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <iosfwd>

// A 3x3 matrix of doubles stored row by row. Vectors are columns: M * v takes
// row r . v as component r. Rotations follow the right-hand rule, angles are
// radians. A *= B post-multiplies (A becomes A.B), unlike the transforms.
class KRV_NUMERICS_EXPORT Matrix3x3
{
public:
    Matrix3x3(); // the identity
    Matrix3x3(const Vector3d& row0, const Vector3d& row1, const Vector3d& row2);
    Matrix3x3(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
              double a21, double a22);
    explicit Matrix3x3(const float (*values)[3]);
    explicit Matrix3x3(const double (*values)[3]);
    explicit Matrix3x3(const Vector3d* rows);
    // The rotation that turns the direction `from` onto `to`.
    Matrix3x3(const Vector3d& from, const Vector3d& to);

    // One shared identity matrix, created on first use.
    static const Matrix3x3& identity();
    static Matrix3x3 makeRotationX(double angle);
    static Matrix3x3 makeRotationY(double angle);
    static Matrix3x3 makeRotationZ(double angle);
    // Rotation about the axis (normalised here) by the angle.
    static Matrix3x3 makeRotation(const Vector3d& axis, double angle);

    // Row access; the index is not checked.
    Vector3d& operator[](int row) { return m_rows[row]; }
    const Vector3d& operator[](int row) const { return m_rows[row]; }
    // Column 0 or 1; every other index gives column 2.
    Vector3d col(int column) const;
    void convertToArray(double (*values)[3]) const;

    Matrix3x3 operator+(const Matrix3x3& b) const;
    Matrix3x3 operator-(const Matrix3x3& b) const;
    Matrix3x3& operator+=(const Matrix3x3& b);
    Matrix3x3& operator-=(const Matrix3x3& b);
    Matrix3x3 operator*(double s) const;
    Matrix3x3& operator*=(double s);
    Matrix3x3 operator/(double s) const;
    Matrix3x3& operator/=(double s);
    Matrix3x3 operator*(const Matrix3x3& b) const;
    Matrix3x3& operator*=(const Matrix3x3& b);
    Vector3d operator*(const Vector3d& v) const;

    // Every element within the geometry tolerance.
    int operator==(const Matrix3x3& b) const;
    int operator!=(const Matrix3x3& b) const { return !(*this == b); }

    double determinant() const;
    double trace() const;
    Matrix3x3 transpose() const;
    // Inverts in place; false (and unchanged) only when the determinant is
    // exactly zero.
    bool invert();
    // Throws krv::RuntimeException when the matrix cannot be inverted.
    Matrix3x3 inverse() const;

    // The matrix becomes M.R with R the rotation about the named axis.
    void rotateX(double angle);
    void rotateY(double angle);
    void rotateZ(double angle);
    // Gram-Schmidt on the rows.
    void orthonormalize();

    // Angle, unit axis and rotation vector (axis times angle) of a rotation.
    double rotAngle() const;
    Vector3d rotDir() const;
    Vector3d rotAxis() const;
    // Angles of the decomposition M = Rz(az).Rx(ax).Ry(ay).
    void getEulerZXY(double& ax, double& ay, double& az) const;

private:
    Vector3d m_rows[3];
};

// Row-vector product v . M.
KRV_NUMERICS_EXPORT Vector3d operator*(const Vector3d& v, const Matrix3x3& m);

KRV_NUMERICS_EXPORT std::ostream& operator<<(std::ostream& out, const Matrix3x3& m);
KRV_NUMERICS_EXPORT std::istream& operator>>(std::istream& in, Matrix3x3& m);
