/*
 * Implements 2x2 matrix arithmetic on two row vectors, where ^ between vectors is the dot product.
 * The compound operators go through their plain counterparts, so each result is complete before it
 * is assigned and an operand may be the matrix itself. Inversion comes in two forms: one reports a
 * zero determinant through its return value, the other hands the work to the shared algebra
 * helper.
 */
#include "Matrix2x2.h"

#include "MatrixAlgebra.h"
#include "TextReading.h"

#include <cmath>
#include <istream>
#include <ostream>

Matrix2x2::Matrix2x2()
    : m_rows{{1.0, 0.0}, {0.0, 1.0}}
{
}

Matrix2x2::Matrix2x2(const Vector2d& row0, const Vector2d& row1)
    : m_rows{row0, row1}
{
}

Matrix2x2::Matrix2x2(double a00, double a01, double a10, double a11)
    : m_rows{{a00, a01}, {a10, a11}}
{
}

Matrix2x2::Matrix2x2(const float (*values)[2])
    : m_rows{Vector2d(values[0]), Vector2d(values[1])}
{
}

Matrix2x2::Matrix2x2(const double (*values)[2])
    : m_rows{Vector2d(values[0]), Vector2d(values[1])}
{
}

Matrix2x2::Matrix2x2(const Vector2d* rows)
    : m_rows{rows[0], rows[1]}
{
}

const Matrix2x2& Matrix2x2::identity()
{
    static const Matrix2x2 theIdentity;
    return theIdentity;
}

// An angle of pi/2 gives the rows (0, -1) and (1, 0), which take (1, 0) to (0, 1).
Matrix2x2 Matrix2x2::makeRotation(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c, -s, s, c};
}

Matrix2x2 Matrix2x2::operator+(const Matrix2x2& b) const
{
    return {m_rows[0] + b.m_rows[0], m_rows[1] + b.m_rows[1]};
}

Matrix2x2 Matrix2x2::operator-(const Matrix2x2& b) const
{
    return {m_rows[0] - b.m_rows[0], m_rows[1] - b.m_rows[1]};
}

Matrix2x2& Matrix2x2::operator+=(const Matrix2x2& b)
{
    return *this = *this + b;
}

Matrix2x2& Matrix2x2::operator-=(const Matrix2x2& b)
{
    return *this = *this - b;
}

Matrix2x2 Matrix2x2::operator*(double s) const
{
    return {m_rows[0] * s, m_rows[1] * s};
}

Matrix2x2& Matrix2x2::operator*=(double s)
{
    return *this = *this * s;
}

Matrix2x2 Matrix2x2::operator/(double s) const
{
    return {m_rows[0] / s, m_rows[1] / s};
}

Matrix2x2& Matrix2x2::operator/=(double s)
{
    return *this = *this / s;
}

Matrix2x2 Matrix2x2::operator*(const Matrix2x2& b) const
{
    // Transposing b turns its columns into rows, so every element becomes a dot product of two
    // rows.
    const Matrix2x2 bt = b.transpose();
    return {m_rows[0] ^ bt.m_rows[0], m_rows[0] ^ bt.m_rows[1], m_rows[1] ^ bt.m_rows[0],
            m_rows[1] ^ bt.m_rows[1]};
}

Matrix2x2& Matrix2x2::operator*=(const Matrix2x2& b)
{
    return *this = *this * b;
}

Vector2d Matrix2x2::operator*(const Vector2d& v) const
{
    return {m_rows[0] ^ v, m_rows[1] ^ v};
}

int Matrix2x2::operator==(const Matrix2x2& b) const
{
    return m_rows[0] == b.m_rows[0] && m_rows[1] == b.m_rows[1];
}

double Matrix2x2::determinant() const
{
    return m_rows[0][0] * m_rows[1][1] - m_rows[1][0] * m_rows[0][1];
}

Matrix2x2 Matrix2x2::transpose() const
{
    return {m_rows[0][0], m_rows[1][0], m_rows[0][1], m_rows[1][1]};
}

// Swaps the diagonal, negates the other two elements and divides by the determinant: rows (2, 1),
// (1, 1) become (1, -1), (-1, 2). A tiny non-zero determinant still passes and gives very large
// elements.
bool Matrix2x2::invert()
{
    const double d = determinant();
    if (d == 0.0)
        return false;
    *this = Matrix2x2(m_rows[1][1] / d, -m_rows[0][1] / d, -m_rows[1][0] / d, m_rows[0][0] / d);
    return true;
}

Matrix2x2 Matrix2x2::inverse() const
{
    return krv::algebra::inverted(*this);
}

// Uses v . M = transpose(M) . v, so the column-vector product does the work.
Vector2d operator*(const Vector2d& v, const Matrix2x2& m)
{
    return m.transpose() * v;
}

std::ostream& operator<<(std::ostream& out, const Matrix2x2& m)
{
    return out << "[" << m[0] << m[1] << "]";
}

std::istream& operator>>(std::istream& in, Matrix2x2& m)
{
    // Reads into temporaries so that m keeps its value when the input is malformed.
    Vector2d row0;
    Vector2d row1;
    krv::text::readPair(in, row0, row1, "[{(", "]})");
    if (!in.fail())
        m = Matrix2x2(row0, row1);
    return in;
}
