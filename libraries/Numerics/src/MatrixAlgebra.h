#pragma once

#include "Base/Exception.h"

class Matrix3x3;
class Vector3d;

// Formulas shared by the matrix and transform types. Internal to the numerics
// library.
namespace krv::algebra {

// Rotation about a unit axis given the sine and cosine of the angle.
Matrix3x3 axisRotation(const Vector3d& unitAxis, double sine, double cosine);

// The determinant expanded along the first row by cofactors.
double cofactorDeterminant(const Matrix3x3& m);

// The transposed cofactor matrix.
Matrix3x3 adjugate(const Matrix3x3& m);

struct SinCos
{
    double sine;
    double cosine;
};

// Sine and cosine of the angle, snapped to exact axis-aligned values when the
// angle lies within about 0.0014 rad of a multiple of pi/2.
SinCos snappedSinCos(double angle);

// A copy of the matrix, inverted; throws when it cannot be inverted.
template <typename Matrix>
Matrix inverted(const Matrix& m)
{
    Matrix result(m);
    if (!result.invert())
        throw krv::RuntimeException("Inversion of Matrix not possible!");
    return result;
}

} // namespace krv::algebra
