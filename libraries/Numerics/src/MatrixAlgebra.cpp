/*
 * Supplies formulas for the matrix classes: rotation about an axis, determinant and adjugate from
 * cofactors, and a sine and cosine pair that snaps to exact quarter turns.
 */
#include "MatrixAlgebra.h"

#include "Matrix3x3.h"

#include <cmath>

namespace krv::algebra {

// Expects n of unit length and s, c from the same angle. For n = (0,0,1), s = 1, c = 0 the rows
// are (0,-1,0), (1,0,0), (0,0,1).
Matrix3x3 axisRotation(const Vector3d& n, double s, double c)
{
    const double t = 1.0 - c;
    const double nx = n.x();
    const double ny = n.y();
    const double nz = n.z();
    return {(1.0 - nx * nx) * c + nx * nx, nx * ny * t - nz * s, nx * nz * t + ny * s,
            nx * ny * t + nz * s, (1.0 - ny * ny) * c + ny * ny, ny * nz * t - nx * s,
            nx * nz * t - ny * s, ny * nz * t + nx * s, (1.0 - nz * nz) * c + nz * nz};
}

namespace {

// Cofactors of the first row.
Vector3d firstRowCofactors(const Matrix3x3& m)
{
    return {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
            m[1][0] * m[2][1] - m[1][1] * m[2][0]};
}

} // namespace

// Expands along the first row with the same cofactors that adjugate uses.
double cofactorDeterminant(const Matrix3x3& m)
{
    const Vector3d c = firstRowCofactors(m);
    return m[0][0] * c.x() + m[0][1] * c.y() + m[0][2] * c.z();
}

Matrix3x3 adjugate(const Matrix3x3& m)
{
    const Vector3d c0 = firstRowCofactors(m);
    const Vector3d c1(m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                      m[0][1] * m[2][0] - m[0][0] * m[2][1]);
    const Vector3d c2(m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                      m[0][0] * m[1][1] - m[0][1] * m[1][0]);
    // The rows of the cofactor matrix become the columns of the adjugate.
    return Matrix3x3(c0, c1, c2).transpose();
}

SinCos snappedSinCos(double angle)
{
    // 0.999999 in single precision, as the stored transforms were made with it.
    constexpr double k = static_cast<double>(0.999999f);
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    // Within about 0.0014 radians of a quarter turn both values are replaced together, so the pair
    // keeps unit length: 0.001 snaps to {0, 1}, 0.002 does not.
    if (c > k)
        return {0.0, 1.0};
    if (c < -k)
        return {0.0, -1.0};
    if (s > k)
        return {1.0, 0.0};
    if (s < -k)
        return {-1.0, 0.0};
    return {s, c};
}

} // namespace krv::algebra
