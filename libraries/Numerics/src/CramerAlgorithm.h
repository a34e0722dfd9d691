#pragma once

#include "Matrix3x3.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

// A 3x3 linear system A x = b solved by Cramer's rule.
class KRV_NUMERICS_EXPORT CramerAlgorithm
{
public:
    CramerAlgorithm() = default; // A = identity, b = 0
    CramerAlgorithm(const Matrix3x3& a, const Vector3d& b) : m_a(a), m_b(b) {}
    // A row by row, then b.
    CramerAlgorithm(double a00, double a01, double a02, double a10, double a11, double a12,
                    double a20, double a21, double a22, double b0, double b1, double b2);

    void setValues(const Matrix3x3& a, const Vector3d& b);
    // False, and x = 0, when the determinant of A is exactly 0.
    bool getSolution(Vector3d& x) const;

private:
    Matrix3x3 m_a;
    Vector3d m_b;
};
