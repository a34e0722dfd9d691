/*
 * Solves a 3x3 linear system by Cramer's rule, one quotient of determinants per unknown.
 */
#include "CramerAlgorithm.h"

CramerAlgorithm::CramerAlgorithm(double a00, double a01, double a02, double a10, double a11,
                                 double a12, double a20, double a21, double a22, double b0,
                                 double b1, double b2)
    : m_a(a00, a01, a02, a10, a11, a12, a20, a21, a22), m_b(b0, b1, b2)
{
}

void CramerAlgorithm::setValues(const Matrix3x3& a, const Vector3d& b)
{
    m_a = a;
    m_b = b;
}

bool CramerAlgorithm::getSolution(Vector3d& x) const
{
    const double d = m_a.determinant();
    if (d == 0.0) {
        x = Vector3d(0, 0, 0);
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // Each unknown starts from a fresh copy of A, since only column i may hold b; a column
        // left from the round before would spoil the determinant.
        Matrix3x3 ai(m_a);
        for (int r = 0; r < 3; ++r)
            ai[r][i] = m_b[r];
        x[i] = ai.determinant() / d;
    }
    return true;
}
