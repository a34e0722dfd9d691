/*
 * Implements 3x3 matrix arithmetic, the building of rotations and their decomposition back into
 * angles and axes. Rotations about a free axis and both inversions rely on the shared algebra
 * helpers, while products go through one row-times-column sum. The decompositions assume that the
 * matrix is a pure rotation and do not check it. rotAxis combines rotAngle and rotDir and then
 * settles the sign that these two leave open.
 */
#include "Matrix3x3.h"

#include "GeometryTolerance.h"
#include "MatrixAlgebra.h"
#include "TextReading.h"

#include <cmath>
#include <istream>
#include <ostream>

using krv::geometryEpsilon;

namespace {

// Row times column, summed in index order from 0.0 (so that a sum of
// negative zeros is +0.0, as image geometry expects).
double rowTimesColumn(const Vector3d& row, const Vector3d& column)
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += row[i] * column[i];
    return sum;
}

} // namespace

Matrix3x3::Matrix3x3()
    : m_rows{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}
{
}

Matrix3x3::Matrix3x3(const Vector3d& row0, const Vector3d& row1, const Vector3d& row2)
    : m_rows{row0, row1, row2}
{
}

Matrix3x3::Matrix3x3(double a00, double a01, double a02, double a10, double a11, double a12,
                     double a20, double a21, double a22)
    : m_rows{{a00, a01, a02}, {a10, a11, a12}, {a20, a21, a22}}
{
}

Matrix3x3::Matrix3x3(const float (*values)[3])
    : m_rows{Vector3d(values[0]), Vector3d(values[1]), Vector3d(values[2])}
{
}

Matrix3x3::Matrix3x3(const double (*values)[3])
    : m_rows{Vector3d(values[0]), Vector3d(values[1]), Vector3d(values[2])}
{
}

Matrix3x3::Matrix3x3(const Vector3d* rows)
    : m_rows{rows[0], rows[1], rows[2]}
{
}

// Turns about the cross product of the two directions by the angle between them. When both the
// cross product and the angle are negligible, the identity from the delegated constructor stays.
Matrix3x3::Matrix3x3(const Vector3d& from, const Vector3d& to)
    : Matrix3x3()
{
    Vector3d axis = from * to;
    const double turn = angle(from, to);
    if (axis.length2() >= geometryEpsilon) {
        *this = makeRotation(axis, turn);
    } else if (std::fabs(turn) >= geometryEpsilon) {
        // Opposite directions: any axis orthogonal to them serves.
        axis = from * Vector3d(1.0, 0.0, 0.0);
        // The x axis fails when from lies along it; y then works. From (1,0,0) to (-1,0,0) this
        // gives a half turn about z.
        if (axis.length2() < geometryEpsilon)
            axis = from * Vector3d(0.0, 1.0, 0.0);
        *this = makeRotation(axis, turn);
    }
}

const Matrix3x3& Matrix3x3::identity()
{
    static const Matrix3x3 theIdentity;
    return theIdentity;
}

Matrix3x3 Matrix3x3::makeRotationX(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c};
}

Matrix3x3 Matrix3x3::makeRotationY(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c, 0.0, s, 0.0, 1.0, 0.0, -s, 0.0, c};
}

Matrix3x3 Matrix3x3::makeRotationZ(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0};
}

// Normalises first because axisRotation's formula holds only for a unit axis.
Matrix3x3 Matrix3x3::makeRotation(const Vector3d& axis, double angle)
{
    return krv::algebra::axisRotation(axis.normalized(), std::sin(angle), std::cos(angle));
}

Vector3d Matrix3x3::col(int column) const
{
    return {m_rows[0][column], m_rows[1][column], m_rows[2][column]};
}

void Matrix3x3::convertToArray(double (*values)[3]) const
{
    for (int r = 0; r < 3; ++r)
        m_rows[r].convertToArray(values[r]);
}

Matrix3x3 Matrix3x3::operator+(const Matrix3x3& b) const
{
    return {m_rows[0] + b.m_rows[0], m_rows[1] + b.m_rows[1], m_rows[2] + b.m_rows[2]};
}

Matrix3x3 Matrix3x3::operator-(const Matrix3x3& b) const
{
    return {m_rows[0] - b.m_rows[0], m_rows[1] - b.m_rows[1], m_rows[2] - b.m_rows[2]};
}

Matrix3x3& Matrix3x3::operator+=(const Matrix3x3& b)
{
    return *this = *this + b;
}

Matrix3x3& Matrix3x3::operator-=(const Matrix3x3& b)
{
    return *this = *this - b;
}

Matrix3x3 Matrix3x3::operator*(double s) const
{
    return {m_rows[0] * s, m_rows[1] * s, m_rows[2] * s};
}

Matrix3x3& Matrix3x3::operator*=(double s)
{
    return *this = *this * s;
}

Matrix3x3 Matrix3x3::operator/(double s) const
{
    return {m_rows[0] / s, m_rows[1] / s, m_rows[2] / s};
}

Matrix3x3& Matrix3x3::operator/=(double s)
{
    return *this = *this / s;
}

Matrix3x3 Matrix3x3::operator*(const Matrix3x3& b) const
{
    // Starts as the identity, but each of the nine elements is overwritten.
    Matrix3x3 result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result.m_rows[r][c] = rowTimesColumn(m_rows[r], b.col(c));
    return result;
}

Matrix3x3& Matrix3x3::operator*=(const Matrix3x3& b)
{
    return *this = *this * b;
}

Vector3d Matrix3x3::operator*(const Vector3d& v) const
{
    return {rowTimesColumn(m_rows[0], v), rowTimesColumn(m_rows[1], v),
            rowTimesColumn(m_rows[2], v)};
}

int Matrix3x3::operator==(const Matrix3x3& b) const
{
    return m_rows[0] == b.m_rows[0] && m_rows[1] == b.m_rows[1] && m_rows[2] == b.m_rows[2];
}

double Matrix3x3::determinant() const
{
    const Vector3d* a = m_rows;
    return a[0][0] * a[1][1] * a[2][2] + a[0][1] * a[1][2] * a[2][0] + a[0][2] * a[1][0] * a[2][1]
           - a[0][2] * a[1][1] * a[2][0] - a[0][0] * a[1][2] * a[2][1]
           - a[0][1] * a[1][0] * a[2][2];
}

double Matrix3x3::trace() const
{
    return m_rows[0][0] + m_rows[1][1] + m_rows[2][2];
}

// The constructor takes rows, so passing the columns yields the transpose.
Matrix3x3 Matrix3x3::transpose() const
{
    return {col(0), col(1), col(2)};
}

// Divides the adjugate by the determinant: diagonal 2, 4, 5 has determinant 40 and adjugate
// diagonal 20, 10, 8, giving 0.5, 0.25, 0.2. The determinant is summed from the cofactors, in
// another order than determinant(), so the two may differ by rounding.
bool Matrix3x3::invert()
{
    const double d = krv::algebra::cofactorDeterminant(*this);
    if (d == 0.0)
        return false;
    *this = krv::algebra::adjugate(*this) / d;
    return true;
}

Matrix3x3 Matrix3x3::inverse() const
{
    return krv::algebra::inverted(*this);
}

// Post-multiplying means that a vector is turned about x first and then goes through the former
// matrix; rotateY and rotateZ work alike.
void Matrix3x3::rotateX(double angle)
{
    *this *= makeRotationX(angle);
}

void Matrix3x3::rotateY(double angle)
{
    *this *= makeRotationY(angle);
}

void Matrix3x3::rotateZ(double angle)
{
    *this *= makeRotationZ(angle);
}

// Row 0 keeps its direction, row 1 loses its part along row 0, and row 2 its parts along both. The
// rows must be linearly independent, or a remainder has no length to divide by. A mirrored matrix
// stays mirrored, since row 2 is not rebuilt from a cross product.
void Matrix3x3::orthonormalize()
{
    const Vector3d r0 = m_rows[0] / m_rows[0].length();
    Vector3d r1 = m_rows[1] - (m_rows[1] ^ r0) * r0;
    r1 /= r1.length();
    Vector3d r2 = m_rows[2] - (m_rows[2] ^ r0) * r0 - (m_rows[2] ^ r1) * r1;
    r2 /= r2.length();
    *this = Matrix3x3(r0, r1, r2);
}

// The trace of a rotation is 1 + 2 cos(angle), so a quarter turn has trace 1 and gives acos(0) =
// pi/2. The result lies in 0..pi and carries no sense of turning.
double Matrix3x3::rotAngle() const
{
    return std::acos((m_rows[0][0] + m_rows[1][1] + m_rows[2][2]) * 0.5 - 0.5);
}

Vector3d Matrix3x3::rotDir() const
{
    // The Cayley transform (M - I)(M + I)^-1 of a rotation is skew-symmetric
    // and holds the axis; an exact half turn makes M + I singular.
    Matrix3x3 plus = *this + identity();
    // Without an inverse there is no transform to read, so a default vector is returned.
    if (!plus.invert())
        return {};
    const Matrix3x3 skew = (*this - identity()) * plus;
    // The three elements hold the axis scaled by the tangent of half the angle; normalising
    // removes that factor.
    return Vector3d(skew[1][2], -skew[0][2], skew[0][1]).normalized();
}

// For a quarter turn about +z, rotDir gives (0, 0, -1) and the angle is pi/2; the probe fits the
// reversed turn better, so the result is (0, 0, pi/2).
Vector3d Matrix3x3::rotAxis() const
{
    const Vector3d direction = rotDir();
    const double theta = rotAngle();
    const Vector3d v = theta * direction;
    if (v.zero())
        return v;
    // The sign of the direction is not fixed by rotDir: keep the one whose
    // rotation reproduces this matrix.
    const Vector3d probe = Vector3d::makeAnOrthogonalTo(v);
    // The probe is orthogonal to the axis because a vector along the axis would not move under
    // either sign.
    const Vector3d mapped = *this * probe;
    const Vector3d plus = makeRotation(direction, theta) * probe;
    const Vector3d minus = makeRotation(direction, -theta) * probe;
    if ((plus - mapped).length() > (minus - mapped).length())
        return -v;
    return v;
}

// In Rz.Rx.Ry, element [2][1] is sin(ax); [0][1] and [1][1] hold az, and [2][0] and [2][2] hold
// ay, each scaled by cos(ax). Near the poles that factor vanishes, so the other elements are used
// instead.
void Matrix3x3::getEulerZXY(double& ax, double& ay, double& az) const
{
    // About 1.67e-5 below pi/2: nearer to the pole the decomposition is taken
    // as gimbal-locked.
    constexpr double limit = 1.5707796326794896;
    const Vector3d* a = m_rows;
    ax = std::asin(a[2][1]);
    if (ax < limit && ax > -limit) {
        az = std::atan2(-a[0][1], a[1][1]);
        ay = std::atan2(-a[2][0], a[2][2]);
    } else if (ax <= -limit) {
        // At the lower pole only az - ay can be recovered, so ay is set to 0 and az takes the
        // whole difference.
        az = -std::atan2(a[0][2], a[0][0]);
        ay = 0.0;
    } else {
        // At the upper pole only the sum is fixed: az 0.3 and ay 0.2 come back as az 0.5 and ay 0.
        az = std::atan2(a[0][2], a[0][0]);
        ay = 0.0;
    }
}

Vector3d operator*(const Vector3d& v, const Matrix3x3& m)
{
    return m.transpose() * v;
}

std::ostream& operator<<(std::ostream& out, const Matrix3x3& m)
{
    return out << "[" << m[0] << m[1] << m[2] << "]";
}

std::istream& operator>>(std::istream& in, Matrix3x3& m)
{
    using namespace krv::text;
    Vector3d row0;
    Vector3d row1;
    Vector3d row2;
    // Accepts the three rows with or without an enclosing bracket; a first character that is no
    // bracket goes back to the stream because it belongs to row 0.
    const char c = readChar(in);
    if (isOneOf(c, "[{(")) {
        readTripleBody(in, row0, row1, row2, "]})");
    } else {
        putBack(in, c);
        in >> row0 >> row1 >> row2;
    }
    // A failed read leaves m as it was.
    if (!in.fail())
        m = Matrix3x3(row0, row1, row2);
    return in;
}
